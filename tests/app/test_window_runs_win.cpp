// Whole upgrades through the window on Windows, as the user makes them: Browse, Upgrade, then the
// status box and the progress bar, over the real Win32 serial layer. The Wine stage
// (scripts/test.d/40-windows.sh) maps one fake mount per test to a COM port and names it in
// CORVANE_TEST_COM_<ROLE>; each mount is used once. Without them these tests skip.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <ostream>
#include <string>

#include "support/firmware_fixtures.h"
#include "window_rig.h"
#include "window_run_checks.h"

namespace corvane::test {
namespace {

constexpr uint32_t kImageSize = 40000;  // 40 blocks, the last one short
constexpr int kRunMs = 60000;           // a whole run at the product's own time-outs, under Wine

class WindowRunWinTest : public ::testing::Test {
  protected:
    // Builds the window over the mount named by `variable`; false (and the test skips) when the
    // stage mapped none.
    bool Start(const char* variable) {
        const char* port = std::getenv(variable);
        if (port == nullptr || *port == '\0') {
            return false;
        }
        packagePath = dir.File("main.bin");
        WriteFile(packagePath, PackageBytes({PackagePart{20, kImageSize, 230101}}));
        rig.ports = {port};
        rig.worker = [](UpgradeEngine& engine) { engine.UpgradeWorker(); };
        MainPanel& panel = rig.Create();
        panel.show();
        return QTest::qWaitForWindowExposed(&panel) && rig.WaitLanguage(kLanguageEnglish);
    }

    MainPanel& Panel() { return rig.Panel(); }

    void Browse() {
        rig.picks.push_back(QString::fromStdString(packagePath));
        ASSERT_TRUE(rig.ClickBrowse());
        ASSERT_TRUE(Panel().buttonUpgrade->isEnabled()) << Panel().StatusText().toStdString();
        // The path as Windows writes it.
        EXPECT_EQ(Panel().textBoxFileName->text().toStdString(), packagePath);
    }

    // Upgrade, then wait until the transfer has moved the progress bar past a few blocks.
    void UpgradeUntilSending() {
        Panel().buttonUpgrade->click();
        ASSERT_TRUE(
            WaitUntil([&] { return Panel().progressBarUpgrade->value() >= 3 * 1024; }, kRunMs));
    }

    TempDir dir;
    std::string packagePath;
    WindowRig rig;
};

struct LanguageCase {
    const char* variable;
    int32_t language;
    const char* name;
};

void PrintTo(const LanguageCase& c, std::ostream* out) {
    *out << c.name << " over " << c.variable;
}

class WholeRunWinTest : public WindowRunWinTest,
                        public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(WholeRunWinTest, BrowseThenUpgradeFlashesTheBoardAndTellsTheUserEveryStep) {
    const LanguageCase param = GetParam();
    if (!Start(param.variable)) {
        GTEST_SKIP() << param.variable << " names no port mapped to a fake mount";
    }
    Panel().comboBoxLanguage->setCurrentIndex(param.language);
    ASSERT_TRUE(rig.WaitLanguage(param.language));
    Browse();
    const QString report = Panel().StatusText();

    Panel().buttonUpgrade->click();
    ASSERT_TRUE(rig.WaitIdle(kRunMs));

    ExpectFinishedRun(rig, report, MainBoardRunShown(param.language), param.language, kImageSize);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, WholeRunWinTest,
    ::testing::Values(LanguageCase{"CORVANE_TEST_COM_RUN_EN", kLanguageEnglish, "English"},
                      LanguageCase{"CORVANE_TEST_COM_RUN_ZH", kLanguageChinese, "Chinese"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowRunWinTest, CancelMidTransferStopsTheRunAndSaysSo) {
    if (!Start("CORVANE_TEST_COM_CANCEL")) {
        GTEST_SKIP() << "CORVANE_TEST_COM_CANCEL names no port mapped to a fake mount";
    }
    Browse();
    UpgradeUntilSending();

    Panel().buttonUpgrade->click();
    EXPECT_FALSE(Panel().buttonUpgrade->isEnabled());
    ASSERT_TRUE(rig.WaitIdle(kRunMs));

    ExpectCancelledRun(rig, kImageSize);
}

TEST_F(WindowRunWinTest, ClosingMidTransferStopsTheWorkerBeforeTheWindowIsGone) {
    if (!Start("CORVANE_TEST_COM_CLOSE")) {
        GTEST_SKIP() << "CORVANE_TEST_COM_CLOSE names no port mapped to a fake mount";
    }
    Browse();
    UpgradeUntilSending();
    ASSERT_TRUE(Panel().WorkerActive());

    Panel().close();
    ExpectClosedDuringRun(rig);
}

}  // namespace
}  // namespace corvane::test
