// What the window does when the user acts: Browse, Upgrade and Cancel, the board check boxes,
// the port list, and the clicks it refuses while a check or a run is under way.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/texts.h"
#include "support/firmware_fixtures.h"
#include "window_rig.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

const std::string kPackageReport = "Package verified!\r\nPart 1 Version:000007\r\n";

class HandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        packagePath = dir.File("package.bin");
        WriteFile(packagePath, PackageBytes({PackagePart{20, 10240, 7}}));
        invalidPath = dir.File("broken.bin");
        std::vector<uint8_t> broken = PackageBytes({PackagePart{20, 10240, 7}});
        broken.pop_back();  // one byte short of its parts
        WriteFile(invalidPath, broken);
        legacyPath = dir.File("old.bin");
        LegacyPackageSpec spec;
        spec.lengths = {700, 800, 900, 0, 0, 0};
        WriteFile(legacyPath, LegacyPackageBytes(spec));
    }

    MainPanel& Create() {
        MainPanel& panel = rig.Create();
        panel.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
        return panel;
    }
    MainPanel& Panel() { return rig.Panel(); }

    // Browse to `path` and close any message box; returns the box's text ("" when none).
    QString BrowseTo(const std::string& path) {
        rig.picks.push_back(QString::fromStdString(path));
        Panel().buttonBrowse->click();
        QString message;
        WaitUntil([&] { return !Panel().FlowBusy() || OpenMessageBox(&Panel()) != nullptr; });
        if (OpenMessageBox(&Panel()) != nullptr) {
            message = TakeMessageBox(&Panel());
        }
        EXPECT_TRUE(rig.WaitIdle());
        return message;
    }

    void Tick(QCheckBox* box, bool on) { box->setChecked(on); }

    std::string PathOf(const std::string& file) {
        if (file == "package") {
            return packagePath;
        }
        if (file == "invalid") {
            return invalidPath;
        }
        if (file == "legacy") {
            return legacyPath;
        }
        return dir.File("missing.bin");
    }

    TempDir dir;
    std::string packagePath;
    std::string invalidPath;
    std::string legacyPath;
    WindowRig rig;
};

// ---- Browse -----------------------------------------------------------------------------------

TEST_F(HandlerTest, ACancelledPickerChangesNothing) {
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    Panel().textBoxStatus->setPlainText(QStringLiteral("user note"));
    rig.picks.push_back(std::nullopt);
    ASSERT_TRUE(rig.ClickBrowse());
    EXPECT_EQ(rig.pickerCalls, 2);
    EXPECT_EQ(Panel().textBoxFileName->text().toStdString(), packagePath);
    EXPECT_EQ(Panel().StatusText(), QStringLiteral("user note"));
    EXPECT_TRUE(Panel().buttonUpgrade->isEnabled());
}

TEST_F(HandlerTest, APickWithoutALocalPathSaysSoAndChangesNothingElse) {
    Create();
    Panel().textBoxStatus->setPlainText(QStringLiteral("user note"));
    rig.picks.push_back(QString());
    Panel().buttonBrowse->click();
    EXPECT_EQ(TakeMessageBox(&Panel()), QStringLiteral("Cannot open file!"));
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_TRUE(Panel().textBoxFileName->text().isEmpty());
    EXPECT_EQ(Panel().StatusText(), QStringLiteral("user note"));
    EXPECT_FALSE(Panel().buttonUpgrade->isEnabled());
}

struct BrowseCase {
    const char* name;
    const char* file;  // a file of the fixture, or one that does not exist
    const char* message;
    std::string status;
    bool upgradeEnabled;
    bool panelsShown;
};

void PrintTo(const BrowseCase& c, std::ostream* out) {
    *out << c.name;
}

class BrowseTest : public HandlerTest, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(BrowseTest, ShowsTheCheckAndEnablesUpgradeOnlyForAGoodFile) {
    const BrowseCase& c = GetParam();
    Create();
    ASSERT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    Panel().textBoxStatus->setPlainText(QStringLiteral("typed before"));
    const std::string path = PathOf(c.file);

    EXPECT_EQ(BrowseTo(path), QString::fromUtf8(c.message));
    EXPECT_EQ(Panel().textBoxFileName->text().toStdString(), path);
    // The box was cleared first, so only the check's own report shows (if any).
    EXPECT_EQ(Panel().StatusText(), Shown(c.status));
    EXPECT_EQ(Panel().buttonUpgrade->isEnabled(), c.upgradeEnabled);
    EXPECT_EQ(!Panel().panelFileType->isHidden(), c.panelsShown);
    EXPECT_EQ(!Panel().panelSelect->isHidden(), c.panelsShown);
    // Browse never leaves the file open.
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrowseTest,
    ::testing::Values(BrowseCase{"package", "package", "", kPackageReport, true, false},
                      BrowseCase{"invalid", "invalid", "", "Invalid file!", false, false},
                      BrowseCase{"missing", "missing", "File not found!", "", false, false},
                      BrowseCase{
                          "legacy", "legacy", "",
                          "Package verified!\r\nVersion of mainboard in the package:210315\r\n"
                          "Version of RA board in the package:220416\r\n"
                          "Version of Dec board in the package:230517\r\n"
                          "Version of 6155 HC in the package:240618\r\n",
                          true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlerTest, APickAnsweredAfterTheWindowClosedChangesNothing) {
    Create();
    rig.holdPicker = true;
    rig.picks.push_back(QString::fromStdString(packagePath));
    Panel().buttonBrowse->click();
    Panel().close();
    rig.holdPicker = false;
    ASSERT_TRUE(WaitUntil([&] { return rig.picks.empty(); }));
    QTest::qWait(20);
    EXPECT_TRUE(Panel().textBoxFileName->text().isEmpty());
    EXPECT_TRUE(Panel().StatusText().isEmpty());
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
    EXPECT_FALSE(Panel().buttonUpgrade->isEnabled());
}

TEST_F(HandlerTest, AnErrorThatEscapesBrowseIsShownAndTheWindowStaysUsable) {
    Create();
    rig.pickerError = "The file dialog failed.";
    Panel().buttonBrowse->click();
    EXPECT_EQ(TakeMessageBox(&Panel()), QStringLiteral("The file dialog failed."));
    ASSERT_TRUE(rig.WaitIdle());

    rig.pickerError.clear();
    EXPECT_EQ(BrowseTo(packagePath), QString());
    EXPECT_TRUE(Panel().buttonUpgrade->isEnabled());
}

// ---- Check-box rules --------------------------------------------------------------------------

TEST_F(HandlerTest, TickingABoardDisablesIntelligentSelectUntilTheLastIsUnticked) {
    Create();
    MainPanel& p = Panel();
    Tick(p.checkBoxRA, true);
    EXPECT_FALSE(p.checkBoxIntelligent->isEnabled());
    Tick(p.checkBoxHC, true);
    Tick(p.checkBoxRA, false);
    EXPECT_FALSE(p.checkBoxIntelligent->isEnabled());
    Tick(p.checkBoxHC, false);
    EXPECT_TRUE(p.checkBoxIntelligent->isEnabled());
    // Only enabled states change, never a tick.
    EXPECT_FALSE(p.checkBoxIntelligent->isChecked());
}

struct IntelligentCase {
    int32_t hcFlag;
    bool hcEnabledAfterUntick;
};

void PrintTo(const IntelligentCase& c, std::ostream* out) {
    *out << "hcFlag " << c.hcFlag;
}

class IntelligentRuleTest : public HandlerTest,
                            public ::testing::WithParamInterface<IntelligentCase> {};

TEST_P(IntelligentRuleTest, IntelligentSelectLocksTheBoardsAndTheFlagDecidesTheHandController) {
    Create();
    MainPanel& p = Panel();
    rig.state.file.hcFlag = GetParam().hcFlag;
    Tick(p.checkBoxIntelligent, true);
    for (QCheckBox* box : {p.checkBoxMain, p.checkBoxRA, p.checkBoxDec, p.checkBoxHC}) {
        EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
    }
    Tick(p.checkBoxIntelligent, false);
    for (QCheckBox* box : {p.checkBoxMain, p.checkBoxRA, p.checkBoxDec}) {
        EXPECT_TRUE(box->isEnabled()) << box->objectName().toStdString();
    }
    EXPECT_EQ(p.checkBoxHC->isEnabled(), GetParam().hcEnabledAfterUntick);
}

INSTANTIATE_TEST_SUITE_P(Flags, IntelligentRuleTest,
                         ::testing::Values(IntelligentCase{0, false}, IntelligentCase{1, true},
                                           IntelligentCase{255, true}));

TEST_F(HandlerTest, TheValidatorsTicksRunTheRulesAsAClickWould) {
    Create();
    Panel().SetCheckBoxChecked(CheckBoxId::Main, true);
    EXPECT_FALSE(Panel().checkBoxIntelligent->isEnabled());
    Panel().SetCheckBoxChecked(CheckBoxId::Main, false);
    EXPECT_TRUE(Panel().checkBoxIntelligent->isEnabled());
    Panel().SetCheckBoxChecked(CheckBoxId::Intelligent, true);
    EXPECT_FALSE(Panel().checkBoxDec->isEnabled());
}

// ---- Port list --------------------------------------------------------------------------------

struct PortCase {
    const char* name;
    std::vector<std::string> before;
    int selectBefore;
    std::vector<std::string> after;
    int expectIndex;
};

void PrintTo(const PortCase& c, std::ostream* out) {
    *out << c.name;
}

class PortListTest : public HandlerTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortListTest, TheChosenPortStaysChosenWhileItIsListed) {
    const PortCase& c = GetParam();
    rig.ports = c.before;
    Create();
    Panel().comboBoxCOM->setCurrentIndex(c.selectBefore);
    rig.ports = c.after;
    Panel().RefreshPortList();
    ASSERT_EQ(Panel().comboBoxCOM->count(), static_cast<int>(c.after.size()));
    for (size_t i = 0; i < c.after.size(); ++i) {
        EXPECT_EQ(Panel().comboBoxCOM->itemText(static_cast<int>(i)).toStdString(), c.after[i]);
    }
    EXPECT_EQ(Panel().comboBoxCOM->currentIndex(), c.expectIndex);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PortListTest,
    ::testing::Values(
        PortCase{"kept_where_it_moved", {"COM1", "COM3"}, 1, {"COM2", "COM5", "COM3"}, 2},
        PortCase{"vanished_takes_first", {"COM1", "COM3"}, 1, {"COM4", "COM1"}, 0},
        PortCase{"case_counts", {"COM1", "com3"}, 1, {"COM1", "COM3"}, 0},
        PortCase{"none_left", {"COM1"}, 0, {}, -1},
        PortCase{"none_before_takes_first", {}, -1, {"COM7", "COM8"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Upgrade ----------------------------------------------------------------------------------

TEST_F(HandlerTest, UpgradeHandsTheChoicesToTheWorkerAndComesBackIdle) {
    rig.ports = {"/dev/ttyS0", "/dev/ttyS1"};
    std::string portSeen;
    bool fileOpenForWorker = false;
    bool runningForWorker = false;
    rig.worker = [&](UpgradeEngine& engine) {
        portSeen = engine.State().selection.selectedPortName;
        fileOpenForWorker = engine.State().file.firmwareStream != nullptr;
        runningForWorker = engine.State().app.running;
        engine.UiBeginUpgrade();
        engine.AppendStatus("run\r\n");
        engine.EndUpgrade();
    };
    Create();
    Panel().comboBoxCOM->setCurrentIndex(1);
    ASSERT_EQ(BrowseTo(packagePath), QString());
    Panel().textBoxStatus->appendPlainText(QStringLiteral("typed"));

    Panel().buttonUpgrade->click();
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_EQ(rig.workerStarts, 1);
    EXPECT_EQ(portSeen, "/dev/ttyS1");
    EXPECT_TRUE(fileOpenForWorker);
    EXPECT_TRUE(runningForWorker);
    // The box was cleared, then validated again, then the run wrote after it.
    EXPECT_EQ(Panel().StatusText(), Shown(kPackageReport + "Connecting .... run\r\n"));
    EXPECT_EQ(Panel().buttonUpgrade->text(), QStringLiteral("Upgrade"));
    EXPECT_TRUE(Panel().buttonUpgrade->isEnabled());
    EXPECT_EQ(rig.portCalls, 2);  // built, then refreshed by the click
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
}

TEST_F(HandlerTest, AFileThatFailsItsSecondCheckStartsNothing) {
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    std::filesystem::remove(PathFromUtf8(packagePath));
    Panel().buttonUpgrade->click();
    EXPECT_EQ(TakeMessageBox(&Panel()), QStringLiteral("File not found!"));
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_EQ(rig.workerStarts, 0);
    EXPECT_TRUE(rig.state.link.linkError);
    EXPECT_FALSE(rig.state.app.running);
    EXPECT_TRUE(Panel().buttonUpgrade->isEnabled());
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
}

struct NoPortCase {
    int language;
    const char* message;
};

void PrintTo(const NoPortCase& c, std::ostream* out) {
    *out << "language " << c.language;
}

class NoPortTest : public HandlerTest, public ::testing::WithParamInterface<NoPortCase> {};

TEST_P(NoPortTest, AnEmptyPortListSaysSoInTheChosenLanguageAndStartsNothing) {
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    rig.ports.clear();
    // The message follows the choice at once, before the window's texts do.
    Panel().comboBoxLanguage->setCurrentIndex(GetParam().language);
    for (int click = 0; click < 2; ++click) {
        Panel().buttonUpgrade->click();
        EXPECT_EQ(TakeMessageBox(&Panel()).toStdString(), GetParam().message);
        ASSERT_TRUE(rig.WaitIdle());
        EXPECT_EQ(Panel().comboBoxCOM->currentIndex(), -1);
        EXPECT_EQ(rig.workerStarts, 0);
        EXPECT_FALSE(rig.state.app.running);
        EXPECT_TRUE(Panel().buttonUpgrade->isEnabled());
        EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, NoPortTest,
                         ::testing::Values(NoPortCase{0, "No serial / USB ports are available!"},
                                           NoPortCase{1, "没有可用的串口 / USB 端口！"}));

struct RestoreCase {
    const char* name;
    bool main, ra, dec, hc, intelligent;
};

void PrintTo(const RestoreCase& c, std::ostream* out) {
    *out << c.name;
}

class RestoreTest : public HandlerTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, AnOldPackageGetsTheUsersTicksBackAfterItsSecondCheck) {
    const RestoreCase& c = GetParam();
    std::array<bool, 5> seen{};
    rig.worker = [&](UpgradeEngine& engine) {
        const UpgradeSelection& s = engine.State().selection;
        seen = {s.selectMain, s.selectRA, s.selectDec, s.selectHC, s.selectIntelligent};
        engine.EndUpgrade();
    };
    Create();
    MainPanel& p = Panel();
    ASSERT_EQ(BrowseTo(legacyPath), QString());
    Tick(p.checkBoxIntelligent, c.intelligent);
    Tick(p.checkBoxMain, c.main);
    Tick(p.checkBoxRA, c.ra);
    Tick(p.checkBoxDec, c.dec);
    Tick(p.checkBoxHC, c.hc);

    ASSERT_TRUE(rig.ClickUpgrade());
    ASSERT_EQ(rig.workerStarts, 1);
    const std::array<bool, 5> wanted{c.main, c.ra, c.dec, c.hc, c.intelligent};
    EXPECT_EQ(seen, wanted);
    const std::array<bool, 5> ticks{p.checkBoxMain->isChecked(), p.checkBoxRA->isChecked(),
                                    p.checkBoxDec->isChecked(), p.checkBoxHC->isChecked(),
                                    p.checkBoxIntelligent->isChecked()};
    EXPECT_EQ(ticks, wanted);
    // The rules ran for every restored tick.
    const bool anyBoard = c.main || c.ra || c.dec || c.hc;
    EXPECT_EQ(p.checkBoxIntelligent->isEnabled(), !anyBoard);
    for (QCheckBox* box : {p.checkBoxMain, p.checkBoxRA, p.checkBoxDec, p.checkBoxHC}) {
        EXPECT_EQ(box->isEnabled(), !c.intelligent) << box->objectName().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, RestoreTest,
    ::testing::Values(RestoreCase{"main_and_dec", true, false, true, false, false},
                      RestoreCase{"intelligent", false, false, false, false, true},
                      RestoreCase{"none", false, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlerTest, APackageKeepsTheTicksItsCheckLeft) {
    bool seenMain = true;
    rig.worker = [&](UpgradeEngine& engine) {
        seenMain = engine.State().selection.selectMain;
        engine.EndUpgrade();
    };
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    Tick(Panel().checkBoxMain, true);
    ASSERT_TRUE(rig.ClickUpgrade());
    // A package's check does not touch the boxes: the tick is simply handed on.
    EXPECT_TRUE(Panel().checkBoxMain->isChecked());
    EXPECT_TRUE(seenMain);
}

// ---- Cancel and refused clicks ----------------------------------------------------------------

// A run that shows one board and then waits, as a transfer would, until it is stopped.
WorkerBody WaitingRun(std::atomic<bool>& stopSeen) {
    return [&stopSeen](UpgradeEngine& engine) {
        ProgramState& s = engine.State();
        engine.UiBeginUpgrade();
        for (int i = 0; i < 500 && s.app.running && !s.link.linkError; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        stopSeen = !s.app.running && s.link.linkError;
        engine.AppendStatus(std::string(
            Tr(s.app.running ? TextId::Failed : TextId::Cancelled, s.app.appliedLanguage)));
        engine.EndUpgrade();
    };
}

TEST_F(HandlerTest, CancelStopsTheRunAndTheButtonComesBackAsUpgrade) {
    std::atomic<bool> stopSeen{false};
    rig.worker = WaitingRun(stopSeen);
    Create();
    ASSERT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    ASSERT_EQ(BrowseTo(packagePath), QString());
    MainPanel& p = Panel();
    p.buttonUpgrade->click();
    ASSERT_TRUE(WaitUntil([&] { return p.buttonUpgrade->isEnabled(); }));
    EXPECT_EQ(p.buttonUpgrade->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(p.buttonBrowse->isEnabled());
    EXPECT_FALSE(p.comboBoxCOM->isEnabled());
    EXPECT_FALSE(p.textBoxFileName->isEnabled());

    p.buttonUpgrade->click();
    // At once: disabled, still saying Cancel, the run flagged to stop.
    EXPECT_FALSE(p.buttonUpgrade->isEnabled());
    EXPECT_EQ(p.buttonUpgrade->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(rig.state.app.running);
    EXPECT_TRUE(rig.state.link.linkError);

    ASSERT_TRUE(rig.WaitIdle());
    ASSERT_TRUE(WaitUntil([&] { return p.buttonUpgrade->isEnabled(); }));
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(p.buttonUpgrade->text(), QStringLiteral("Upgrade"));
    EXPECT_TRUE(p.buttonBrowse->isEnabled());
    EXPECT_TRUE(p.StatusText().endsWith(QStringLiteral("Connecting .... \nUser cancelled!\n")));
    EXPECT_EQ(rig.workerStarts, 1);
}

TEST_F(HandlerTest, BrowseIsRefusedWhileARunIsUnderWay) {
    rig.worker = [&](UpgradeEngine& engine) {
        // Long enough before the first board for a click to land.
        for (int i = 0; i < 500 && engine.State().app.running; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        engine.EndUpgrade();
    };
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    MainPanel& p = Panel();
    p.buttonUpgrade->click();
    ASSERT_TRUE(WaitUntil([&] { return p.WorkerActive(); }));
    // The running look has not disabled Browse yet, but the file must not change now.
    ASSERT_TRUE(p.buttonBrowse->isEnabled());
    rig.picks.push_back(QString::fromStdString(invalidPath));
    p.buttonBrowse->click();
    QTest::qWait(50);
    EXPECT_EQ(rig.pickerCalls, 1);
    EXPECT_EQ(p.textBoxFileName->text().toStdString(), packagePath);
    EXPECT_NE(rig.state.file.firmwareStream, nullptr);

    rig.state.StopRun();
    ASSERT_TRUE(rig.WaitIdle());
}

TEST_F(HandlerTest, ClicksWhileTheFileIsBeingPickedAreRefused) {
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    rig.holdPicker = true;
    rig.picks.push_back(QString::fromStdString(invalidPath));
    Panel().buttonBrowse->click();
    ASSERT_TRUE(Panel().FlowBusy());

    // A second Browse and an Upgrade in the meantime do nothing.
    Panel().buttonBrowse->click();
    Panel().buttonUpgrade->click();
    QTest::qWait(50);
    EXPECT_EQ(rig.pickerCalls, 2);
    EXPECT_EQ(rig.portCalls, 1);
    EXPECT_EQ(rig.workerStarts, 0);

    rig.holdPicker = false;
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_EQ(Panel().StatusText(), QStringLiteral("Invalid file!"));
    EXPECT_FALSE(Panel().buttonUpgrade->isEnabled());
}

TEST_F(HandlerTest, AStartIsRefusedWhileACancelledWorkerIsStillFinishing) {
    std::atomic<bool> release{false};
    rig.worker = [&](UpgradeEngine& engine) {
        engine.UiBeginUpgrade();
        for (int i = 0; i < 500 && !release; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        engine.EndUpgrade();
    };
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    MainPanel& p = Panel();
    p.buttonUpgrade->click();
    ASSERT_TRUE(WaitUntil([&] { return p.buttonUpgrade->isEnabled(); }));
    p.buttonUpgrade->click();  // Cancel: `running` is clear from now on
    ASSERT_FALSE(rig.state.app.running);

    // A late running look of the same run would show the button enabled again.
    p.ShowUpgradeRunningUi();
    p.buttonUpgrade->click();
    QTest::qWait(50);
    EXPECT_EQ(rig.workerStarts, 1);
    EXPECT_FALSE(rig.state.app.running);

    release = true;
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_EQ(rig.workerStarts, 1);
}

TEST_F(HandlerTest, AWorkerThatThrowsEndsItsRunAndTheErrorIsShown) {
    rig.worker = [](UpgradeEngine& engine) {
        engine.UiBeginUpgrade();
        throw std::runtime_error("The run broke down.");
    };
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    Panel().buttonUpgrade->click();
    EXPECT_EQ(TakeMessageBox(&Panel()), QStringLiteral("The run broke down."));
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_EQ(Panel().buttonUpgrade->text(), QStringLiteral("Upgrade"));
    EXPECT_TRUE(Panel().buttonUpgrade->isEnabled());
    EXPECT_TRUE(Panel().buttonBrowse->isEnabled());
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
}

TEST_F(HandlerTest, ClosingDuringARunStopsTheWorkerAndWaitsForIt) {
    std::atomic<bool> stopSeen{false};
    rig.worker = WaitingRun(stopSeen);
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    MainPanel& p = Panel();
    p.buttonUpgrade->click();
    ASSERT_TRUE(WaitUntil([&] { return p.buttonUpgrade->isEnabled(); }));
    ASSERT_TRUE(p.WorkerActive());

    p.close();
    // Nothing is left running or open once the window has closed.
    EXPECT_FALSE(p.WorkerActive());
    EXPECT_TRUE(stopSeen);
    EXPECT_FALSE(rig.state.app.appActive);
    EXPECT_FALSE(rig.state.app.running);
    EXPECT_TRUE(rig.state.link.linkError);
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
    EXPECT_EQ(rig.state.link.serialPort, nullptr);
}

}  // namespace
}  // namespace corvane::test
