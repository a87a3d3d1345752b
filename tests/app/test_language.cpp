// The window's language: the version text, the first refresh, switching between English and
// Simplified Chinese (also during a run), and the refresh stopping when the window closes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/window_texts.h"
#include "core/texts.h"
#include "support/firmware_fixtures.h"
#include "window_rig.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

const char* const kEnglishTitle =
    "Corvane Upgrade Utility 3.40 for KVR/KVT/LMD/RQN/WSB/Lumaroam Series Mount and "
    "qTRM/qBLN/qKSV";
const char* const kChineseTitle =
    "科维升级工具3.40 "
    "(适用于KVR、KVT、LMD、RQN、WSB、Lumaroam系列赤道仪/经纬仪以及qTRM，qBLN，qKSV)";

// The rule itself is the build's (tests/cmake/test_version_text.cmake checks it on more versions).
TEST(ProgramVersion, ThisBuildShowsThreeFourty) {
    EXPECT_EQ(ProgramVersionText(), "3.40");
}

// Each test gets its own rig, and SetUp creates the window before the test body runs, so every
// test starts from a window that has not yet had its first language refresh.
class LanguageTest : public ::testing::Test {
  protected:
    void SetUp() override { rig.Create(); }
    MainPanel& Panel() { return rig.Panel(); }

    // Every text the language refresh sets, read from the window.
    std::vector<std::pair<std::string, QString>> Texts() {
        MainPanel& p = Panel();
        // The order here must match kEnglish and kChinese, because ExpectTexts compares by
        // position and not by the key.
        return {
            {"title", p.windowTitle()},
            {"labelFileName", p.labelFileName->text()},
            {"buttonBrowse", p.buttonBrowse->text()},
            {"labelPort", p.labelPort->text()},
            {"labelFileType", p.labelFileType->text()},
            {"labelManually", p.labelManually->text()},
            {"checkBoxMain", p.checkBoxMain->text()},
            {"checkBoxRA", p.checkBoxRA->text()},
            {"checkBoxDec", p.checkBoxDec->text()},
            {"checkBoxHC", p.checkBoxHC->text()},
            {"checkBoxIntelligent", p.checkBoxIntelligent->text()},
            {"labelStatus", p.labelStatus->text()},
            {"buttonUpgrade", p.buttonUpgrade->text()},
        };
    }

    // The size is asserted first, so a list of the wrong length stops the test before any index
    // runs past the shorter list; each mismatch is reported with the widget's key.
    void ExpectTexts(const std::vector<const char*>& expected) {
        const auto shown = Texts();
        ASSERT_EQ(shown.size(), expected.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].second.toStdString(), expected[i]) << shown[i].first;
        }
    }

    WindowRig rig;
};

// The entries follow the order of Texts(), starting with the window title.
const std::vector<const char*> kEnglish = {
    kEnglishTitle,        "File Name", "Browse",   "Serial / USB Port", "File Type",
    "Manually Select",    "Mainboard", "RA Board", "Dec Board",         "Hand Controller",
    "Intelligent Select", "Status",    "Upgrade",
};
const std::vector<const char*> kChinese = {
    kChineseTitle, "文件名", "浏览", "串口/USB端口", "文件类型", "手动选择", "主板",
    "赤经板",      "赤纬板", "手柄", "智能选择",     "状态",     "开始升级",
};

TEST_F(LanguageTest, TheFirstRefreshShowsEnglishWithTheRealVersion) {
    // Before the first tick nothing has been applied, so that tick always has a change to make
    // even though English is the default.
    EXPECT_EQ(rig.state.app.appliedLanguage, kLanguageNotApplied);
    ASSERT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    ExpectTexts(kEnglish);
}

TEST_F(LanguageTest, ChoosingALanguageSwitchesEveryTextAtTheNextTick) {
    ASSERT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    // Index 1 of the combo box is Chinese and index 0 is English, as the later steps show.
    Panel().comboBoxLanguage->setCurrentIndex(1);
    // The choice is taken at once; the texts follow at the next tick.
    EXPECT_EQ(rig.state.app.selectedLanguage, kLanguageChinese);
    // The label still reads English, which shows that the texts have not yet followed the choice.
    EXPECT_EQ(Panel().labelFileName->text(), QStringLiteral("File Name"));
    ASSERT_TRUE(rig.WaitLanguage(kLanguageChinese));
    ExpectTexts(kChinese);

    Panel().comboBoxLanguage->setCurrentIndex(0);
    ASSERT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    ExpectTexts(kEnglish);
}

TEST_F(LanguageTest, ALanguageAlreadyShownIsNotAppliedAgain) {
    ASSERT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    // The label is overwritten by hand; because the applied language already equals the selected
    // one, the test expects neither the direct call nor the next ticks to rewrite it.
    Panel().labelStatus->setText(QStringLiteral("changed meanwhile"));
    Panel().ApplyLanguage();
    QTest::qWait(250);  // two more ticks
    EXPECT_EQ(Panel().labelStatus->text(), QStringLiteral("changed meanwhile"));
}

TEST_F(LanguageTest, AnIndexOtherThanChineseShowsEnglish) {
    ASSERT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    // 5 is written straight into the state, past the combo box; appliedLanguage takes the raw
    // value while every text falls back to English.
    rig.state.app.selectedLanguage = 5;
    ASSERT_TRUE(rig.WaitLanguage(5));
    ExpectTexts(kEnglish);
}

// name labels the case in test output, before is put on the button, language is the combo index to
// switch to, and after is the label expected once that language is applied.
struct ButtonCase {
    const char* name;
    const char* before;
    int32_t language;
    const char* after;
};

// Lets gtest print the case name instead of the struct's raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* out) {
    *out << c.name;
}

class ButtonRelabelTest : public LanguageTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonRelabelTest, TheButtonKeepsItsRoleInTheNewLanguage) {
    const ButtonCase& c = GetParam();
    ASSERT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    // An English target would be no change from the first refresh, so the window is moved to
    // Chinese first and the switch back is a real one.
    if (c.language == kLanguageEnglish) {
        Panel().comboBoxLanguage->setCurrentIndex(1);
        ASSERT_TRUE(rig.WaitLanguage(kLanguageChinese));
    }
    // The text is set only after the starting language is applied, so that refresh cannot
    // overwrite it before the switch under test.
    Panel().buttonUpgrade->setText(QString::fromUtf8(c.before));
    Panel().comboBoxLanguage->setCurrentIndex(c.language);
    ASSERT_TRUE(rig.WaitLanguage(c.language));
    EXPECT_EQ(Panel().buttonUpgrade->text().toStdString(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, ButtonRelabelTest,
    ::testing::Values(ButtonCase{"upgrade_to_chinese", "Upgrade", 1, "开始升级"},
                      ButtonCase{"cancel_to_chinese", "Cancel", 1, "取消升级"},
                      ButtonCase{"upgrade_to_english", "开始升级", 0, "Upgrade"},
                      ButtonCase{"cancel_to_english", "取消升级", 0, "Cancel"},
                      // Chinese to Chinese is no change at all; other contents stay.
                      ButtonCase{"other_case_stays", "upgrade", 1, "upgrade"},
                      ButtonCase{"other_text_stays", "Wait", 1, "Wait"},
                      ButtonCase{"empty_stays", "", 0, ""}));

TEST_F(LanguageTest, SwitchingDuringARunKeepsWhatTheStatusBoxAlreadyShows) {
    // A run that shows one board, says something, then waits for the test before it goes on.
    std::atomic<bool> goOn{false};
    // goOn is atomic because the worker polls it while the test thread sets it; each message takes
    // the language applied at the moment it is appended.
    rig.worker = [&](UpgradeEngine& engine) {
        engine.UiBeginUpgrade();
        engine.AppendStatus(std::string(Tr(TextId::Connected, engine.State().app.appliedLanguage)));
        HoldUntil([&] { return goOn.load(); });
        engine.AppendStatus(std::string(Tr(TextId::Complete, engine.State().app.appliedLanguage)));
        engine.EndUpgrade();
    };
    ASSERT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    TempDir dir;
    const std::string path = dir.File("p.bin");
    // A single part with version 7 is what later appears as "Part 1 Version:000007" in the status
    // box.
    WriteFile(path, PackageBytes({PackagePart{20, 10240, 7}}));
    MainPanel& p = Panel();
    p.textBoxFileName->setText(QString::fromStdString(path));
    p.buttonUpgrade->setEnabled(true);
    p.buttonUpgrade->click();
    // The button reading Cancel marks the run as started.
    ASSERT_TRUE(WaitUntil([&] { return p.buttonUpgrade->text() == QStringLiteral("Cancel"); }));
    ASSERT_TRUE(WaitUntil(
        [&] { return p.StatusText().endsWith(Shown(std::string(Tr(TextId::Connected, 0)))); }));

    p.comboBoxLanguage->setCurrentIndex(1);
    ASSERT_TRUE(rig.WaitLanguage(kLanguageChinese));
    EXPECT_EQ(p.buttonUpgrade->text(), QStringLiteral("取消升级"));
    EXPECT_EQ(p.labelStatus->text(), QStringLiteral("状态"));
    const QString before = p.StatusText();
    // Lines already shown stay in English after the switch; only text appended later follows the
    // new language.
    EXPECT_EQ(before, Shown("Package verified!\r\nPart 1 Version:000007\r\nConnecting .... "
                            "Connected.\r\nInitializing .... "));

    goOn = true;
    ASSERT_TRUE(rig.WaitIdle());
    // Complete was appended after the switch, so it arrives in Chinese directly after the earlier
    // text.
    EXPECT_EQ(p.StatusText(), before + Shown(std::string(Tr(TextId::Complete, kLanguageChinese))));
    // Ending the run puts back the Upgrade label in the language now applied.
    EXPECT_EQ(p.buttonUpgrade->text(), QStringLiteral("开始升级"));
}

TEST_F(LanguageTest, ClosingStopsTheRefresh) {
    ASSERT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    Panel().close();
    // Closing the window clears appActive at once.
    EXPECT_FALSE(rig.state.app.appActive);
    Panel().comboBoxLanguage->setCurrentIndex(1);
    QTest::qWait(300);
    // With the refresh stopped, the choice made after closing is never applied, so both the state
    // and the label stay English.
    EXPECT_EQ(rig.state.app.appliedLanguage, kLanguageEnglish);
    EXPECT_EQ(Panel().labelFileName->text(), QStringLiteral("File Name"));
}

}  // namespace
}  // namespace corvane::test
