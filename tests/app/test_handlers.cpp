// What the window does when the user acts: Browse, Upgrade and Cancel, the board check boxes,
// the port list, and the clicks it refuses while a check or a run is under way.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaObject>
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
#include "window_run_checks.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The status report a good browse of the one-part package below leaves in the box. Its
// "Version:000007" goes with the part whose last field is 7.
const std::string kPackageReport = "Package verified!\r\nPart 1 Version:000007\r\n";

class HandlerTest : public ::testing::Test {
  protected:
    // Each test gets three files in its own temporary folder: a valid package, the same package
    // one byte short, and a legacy package. A fourth name from PathOf is never written, so it
    // stays missing.
    void SetUp() override {
        packagePath = dir.File("package.bin");
        WriteFile(packagePath, PackageBytes({PackagePart{20, 10240, 7}}));
        invalidPath = dir.File("broken.bin");
        std::vector<uint8_t> broken = PackageBytes({PackagePart{20, 10240, 7}});
        broken.pop_back();  // one byte short of its parts
        WriteFile(invalidPath, broken);
        legacyPath = dir.File("old.bin");
        LegacyPackageSpec spec;
        // Three parts with data and three empty ones.
        spec.lengths = {700, 800, 900, 0, 0, 0};
        WriteFile(legacyPath, LegacyPackageBytes(spec));
    }

    MainPanel& Create() {
        MainPanel& panel = rig.Create();
        panel.show();
        // EXPECT rather than ASSERT, because this helper returns a reference and cannot use a
        // fatal assertion.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
        return panel;
    }
    MainPanel& Panel() { return rig.Panel(); }

    // Browse to `path` and close any message box; returns the box's text ("" when none).
    QString BrowseTo(const std::string& path) {
        rig.picks.push_back(QString::fromStdString(path));
        Panel().buttonBrowse->click();
        QString message;
        // A message box blocks the flow until it is answered. Waiting only for FlowBusy to clear
        // would therefore never end when the browse shows one, so the wait also stops at an open
        // box, which is then taken.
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
        // Any other name maps to a file that no test creates, for the File not found case.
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
    // A first browse sets a good file, so the cancel below has a file name, a report and an
    // enabled Upgrade to leave alone.
    ASSERT_EQ(BrowseTo(packagePath), QString());
    Panel().textBoxStatus->setPlainText(QStringLiteral("user note"));
    rig.picks.push_back(std::nullopt);
    ASSERT_TRUE(rig.ClickBrowse());
    // Both picker calls count, the good pick and the cancelled one.
    EXPECT_EQ(rig.pickerCalls, 2);
    EXPECT_EQ(Panel().textBoxFileName->text().toStdString(), packagePath);
    EXPECT_EQ(Panel().StatusText(), QStringLiteral("user note"));
    EXPECT_TRUE(Panel().buttonUpgrade->isEnabled());
}

TEST_F(HandlerTest, APickWithoutALocalPathSaysSoAndChangesNothingElse) {
    Create();
    Panel().textBoxStatus->setPlainText(QStringLiteral("user note"));
    // An empty QString stands for a pick that has no local path; std::nullopt stands for a cancel.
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
    // Whether the file-type and board-select panels are shown; of the cases below, only the legacy
    // package shows them.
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
    // Text typed in first proves that a browse clears the status box before the check writes its
    // report.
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

// package: report, Upgrade on. invalid: "Invalid file!" in the box, Upgrade off. missing: a
// message box and an empty status. legacy: a version report and the panels shown.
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
    // holdPicker keeps the picker from answering, so the window can be closed while a pick is
    // still pending.
    rig.holdPicker = true;
    rig.picks.push_back(QString::fromStdString(packagePath));
    Panel().buttonBrowse->click();
    Panel().close();
    rig.holdPicker = false;
    ASSERT_TRUE(WaitUntil([&] { return rig.picks.empty(); }));
    // The short wait lets any result queued from the late answer reach the window before the
    // checks below.
    QTest::qWait(20);
    EXPECT_TRUE(Panel().textBoxFileName->text().isEmpty());
    EXPECT_TRUE(Panel().StatusText().isEmpty());
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
    EXPECT_FALSE(Panel().buttonUpgrade->isEnabled());
}

TEST_F(HandlerTest, AnErrorThatEscapesBrowseIsShownAndTheWindowStaysUsable) {
    Create();
    // A non-empty pickerError makes the picker throw with that text, which the window shows in a
    // message box.
    rig.pickerError = "The file dialog failed.";
    Panel().buttonBrowse->click();
    EXPECT_EQ(TakeMessageBox(&Panel()), QStringLiteral("The file dialog failed."));
    ASSERT_TRUE(rig.WaitIdle());

    // With the error cleared, a normal browse must work, proving the failure left no flow marked
    // busy.
    rig.pickerError.clear();
    EXPECT_EQ(BrowseTo(packagePath), QString());
    EXPECT_TRUE(Panel().buttonUpgrade->isEnabled());
}

// ---- A slow file ------------------------------------------------------------------------------

// A check whose file reads take their time: it reads (the real check) only once the test lets
// it go on.
struct SlowCheck {
    std::atomic<bool> hold{false};
    std::atomic<bool> reading{false};

    FileCheck Check() {
        return [this](ProgramState& state, ValidationView& view) {
            // reading is set before the hold so the test can tell that the check has started. It
            // is cleared only after the real check returns.
            reading = true;
            HoldUntil([this] { return !hold.load(); });
            ValidationOutcome outcome = ValidateFile(state, view);
            reading = false;
            return outcome;
        };
    }
};

struct SlowCheckCase {
    const char* name;
    bool upgrade;  // the check of an Upgrade click, else of a Browse
    std::string statusAfter;
    int workerStarts;
};

void PrintTo(const SlowCheckCase& c, std::ostream* out) {
    *out << c.name;
}

class SlowCheckTest : public HandlerTest, public ::testing::WithParamInterface<SlowCheckCase> {};

TEST_P(SlowCheckTest, TheWindowGoesOnWhileTheFileIsReadAndTakesNoOtherFlow) {
    const SlowCheckCase& c = GetParam();
    SlowCheck slow;
    rig.fileCheck = slow.Check();
    Create();
    MainPanel& p = Panel();
    // Browsing a good file first turns Upgrade on, so either click can be made below.
    ASSERT_EQ(BrowseTo(packagePath), QString());

    slow.hold = true;
    if (c.upgrade) {
        p.buttonUpgrade->click();
    } else {
        rig.picks.push_back(QString::fromStdString(packagePath));
        p.buttonBrowse->click();
    }
    ASSERT_TRUE(p.FlowBusy());
    ASSERT_TRUE(WaitUntil([&] { return slow.reading.load(); }));

    // The event loop handles what is posted to it while the file is still being read.
    bool handled = false;
    // A queued call runs only if the event loop turns while the check is held, which shows the
    // check is not run on the GUI thread's stack.
    QMetaObject::invokeMethod(
        &p, [&] { handled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitUntil([&] { return handled; }));
    EXPECT_TRUE(slow.reading);

    // One flow at a time, and the controls say so.
    for (QWidget* input :
         {static_cast<QWidget*>(p.buttonBrowse), static_cast<QWidget*>(p.buttonUpgrade)}) {
        EXPECT_FALSE(input->isEnabled()) << input->objectName().toStdString();
    }
    const int pickerCalls = rig.pickerCalls;
    const int portCalls = rig.portCalls;
    // The slots are called directly, past the disabled buttons, so the window's own refusal is
    // tested. The unchanged picker and port counts show it returned before doing any work.
    p.buttonBrowse_Click();
    p.buttonUpgrade_Click();
    EXPECT_EQ(rig.pickerCalls, pickerCalls);
    EXPECT_EQ(rig.portCalls, portCalls);
    EXPECT_EQ(rig.workerStarts, 0);

    slow.hold = false;
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_EQ(p.StatusText(), Shown(c.statusAfter));
    EXPECT_EQ(rig.workerStarts, c.workerStarts);
    EXPECT_TRUE(p.buttonUpgrade->isEnabled());
    EXPECT_TRUE(p.buttonBrowse->isEnabled());
}

// Browse only re-runs the check. Upgrade checks again, then starts the rig's worker once, which
// adds its own line after the report.
INSTANTIATE_TEST_SUITE_P(Clicks, SlowCheckTest,
                         ::testing::Values(SlowCheckCase{"browse", false, kPackageReport, 0},
                                           SlowCheckCase{"upgrade", true,
                                                         kPackageReport + "Connecting .... run\r\n",
                                                         1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlerTest, ClosingWhileAFileIsReadWaitsForTheReadAndShowsNothingOfIt) {
    std::atomic<bool> checkEnded{false};
    // The check is held until appActive drops, which happens only when the window begins closing.
    rig.fileCheck = [&](ProgramState& state, ValidationView& view) {
        // Reads that end only once the window is closing.
        HoldUntil([&] { return !state.app.appActive.load(); });
        ValidationOutcome outcome = ValidateFile(state, view);
        checkEnded = true;
        return outcome;
    };
    Create();
    MainPanel& p = Panel();
    rig.picks.push_back(QString::fromStdString(packagePath));
    p.buttonBrowse->click();
    ASSERT_TRUE(p.FlowBusy());

    // close returns only after the check has ended: checkEnded is already true on the next line,
    // so the window waits for the check's thread. Nothing of its result may then reach the box,
    // the panels or a message box.
    p.close();
    // Nothing of the check is left running, open or shown.
    EXPECT_TRUE(checkEnded);
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
    EXPECT_TRUE(p.StatusText().isEmpty());
    EXPECT_TRUE(p.panelFileType->isHidden());
    QTest::qWait(20);
    EXPECT_EQ(OpenMessageBox(&p), nullptr);
    EXPECT_FALSE(p.buttonUpgrade->isEnabled());
}

// ---- Check-box rules --------------------------------------------------------------------------

TEST_F(HandlerTest, TickingABoardDisablesIntelligentSelectUntilTheLastIsUnticked) {
    Create();
    MainPanel& p = Panel();
    // RA is ticked, then HC. Unticking RA leaves HC ticked, so Intelligent stays disabled; only
    // unticking the last board enables it again.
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
    // Whether the hand-controller box is enabled again once Intelligent is unticked. With flag 0
    // it stays disabled; 1 and 255 show that any non-zero flag enables it.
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
    // The flag is set straight in the shared state, as a file check would leave it, before
    // Intelligent is ticked.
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
    // SetCheckBoxChecked is the path a file check uses to tick boxes; it must run the same enable
    // rules as a user's click.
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
    // Index chosen before the refresh; expectIndex is the one the refreshed list must show.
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
    // The refresh keeps the chosen name if it is still listed, at its new index. Otherwise it
    // falls to index 0, or -1 when the list is empty.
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
    // The worker records what the run sees at its start: the chosen port, an open firmware stream
    // and the running flag. It then writes one line and ends the run.
    rig.worker = [&](UpgradeEngine& engine) {
        portSeen = engine.State().selection.selectedPortName;
        fileOpenForWorker = engine.State().file.firmwareStream != nullptr;
        runningForWorker = engine.State().app.running;
        engine.UiBeginUpgrade();
        engine.AppendStatus("run\r\n");
        engine.EndUpgrade();
    };
    Create();
    // Index 1 of the two ports is chosen, so the worker must see "/dev/ttyS1".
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
    // One port listing when the window was built and one more for the click; the stream is closed
    // again once the run ends.
    EXPECT_EQ(rig.portCalls, 2);  // built, then refreshed by the click
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
}

TEST_F(HandlerTest, AFileThatFailsItsSecondCheckStartsNothing) {
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    // Deleting the file after a good browse makes the second check, done by the Upgrade click,
    // fail.
    std::filesystem::remove(PathFromUtf8(packagePath));
    Panel().buttonUpgrade->click();
    EXPECT_EQ(TakeMessageBox(&Panel()), QStringLiteral("File not found!"));
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_EQ(rig.workerStarts, 0);
    // The failed check marks the link as failed and starts no worker, but Upgrade stays on so the
    // user can try again.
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
    // Clicking twice shows that the first refusal left no flow busy and no state behind that would
    // change the second.
    for (int click = 0; click < 2; ++click) {
        Panel().buttonUpgrade->click();
        EXPECT_EQ(TakeMessageBox(&Panel()).toStdString(), GetParam().message);
        ASSERT_TRUE(rig.WaitIdle());
        // The click refreshed the port list, which is now empty, so no port is chosen.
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
    // The worker only records the selection the run was handed, then ends the run at once.
    rig.worker = [&](UpgradeEngine& engine) {
        const UpgradeSelection& s = engine.State().selection;
        seen = {s.selectMain, s.selectRA, s.selectDec, s.selectHC, s.selectIntelligent};
        engine.EndUpgrade();
    };
    Create();
    MainPanel& p = Panel();
    ASSERT_EQ(BrowseTo(legacyPath), QString());
    // Intelligent is set first. The board ticks are set through setChecked, so they still take
    // effect on boxes it has just disabled.
    Tick(p.checkBoxIntelligent, c.intelligent);
    Tick(p.checkBoxMain, c.main);
    Tick(p.checkBoxRA, c.ra);
    Tick(p.checkBoxDec, c.dec);
    Tick(p.checkBoxHC, c.hc);

    // The second check of a legacy package sets the boxes itself. The window must put back the
    // user's ticks afterwards and hand those to the run.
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
    // Unlike a legacy package, a package's check leaves the boxes alone, so this tick reaches the
    // worker unchanged.
    Tick(Panel().checkBoxMain, true);
    ASSERT_TRUE(rig.ClickUpgrade());
    // A package's check does not touch the boxes: the tick is simply handed on.
    EXPECT_TRUE(Panel().checkBoxMain->isChecked());
    EXPECT_TRUE(seenMain);
}

// ---- Cancel and refused clicks ----------------------------------------------------------------

// A run that shows one board and then waits, as a transfer would, until it is stopped.
WorkerBody WaitingRun(std::atomic<bool>& stopSeen) {
    // The hold ends on either a cleared running flag or a link error. stopSeen is true only when
    // both hold, which is what Cancel sets. The last line appended is Failed when the run still
    // counts as running, else Cancelled.
    return [&stopSeen](UpgradeEngine& engine) {
        ProgramState& s = engine.State();
        engine.UiBeginUpgrade();
        HoldUntil([&] { return !s.app.running || s.link.linkError; });
        stopSeen = !s.app.running && s.link.linkError;
        engine.AppendStatus(std::string(
            Tr(s.app.running ? TextId::Failed : TextId::Cancelled, s.app.appliedLanguage)));
        engine.EndUpgrade();
    };
}

// A run that waits, as the port, the device or a transfer make it wait, until `release`; with
// `showBoard` it shows its first board before.
WorkerBody HeldRun(std::atomic<bool>& release, bool showBoard) {
    // Unlike WaitingRun, this ignores Cancel and the running flag; only the test's release ends
    // it.
    return [&release, showBoard](UpgradeEngine& engine) {
        if (showBoard) {
            engine.UiBeginUpgrade();
        }
        HoldUntil([&] { return release.load(); });
        engine.EndUpgrade();
    };
}

// The four controls that start a flow or feed one.
std::vector<QWidget*> Inputs(MainPanel& p) {
    // Browse, the file name, the port list and Upgrade: while any flow is under way, all four must
    // be disabled.
    return {p.buttonBrowse, p.textBoxFileName, p.comboBoxCOM, p.buttonUpgrade};
}

TEST_F(HandlerTest, CancelStopsTheRunAndTheButtonComesBackAsUpgrade) {
    std::atomic<bool> stopSeen{false};
    rig.worker = WaitingRun(stopSeen);
    Create();
    ASSERT_TRUE(rig.WaitLanguage(kLanguageEnglish));
    ASSERT_EQ(BrowseTo(packagePath), QString());
    MainPanel& p = Panel();
    p.buttonUpgrade->click();
    // Upgrade is enabled again only once the worker has shown its running look, with the button
    // reading Cancel.
    ASSERT_TRUE(WaitUntil([&] { return p.buttonUpgrade->isEnabled(); }));
    EXPECT_EQ(p.buttonUpgrade->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(p.buttonBrowse->isEnabled());
    EXPECT_FALSE(p.comboBoxCOM->isEnabled());
    EXPECT_FALSE(p.textBoxFileName->isEnabled());

    // This second click is Cancel. It disables the button at once and flags the run to stop by
    // clearing running and setting linkError.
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
    // The end of the status shows the run's start line followed by the cancel text the worker
    // appended.
    EXPECT_TRUE(p.StatusText().endsWith(QStringLiteral("Connecting .... \nUser cancelled!\n")));
    EXPECT_EQ(rig.workerStarts, 1);
}

// Until the worker shows its first board (port, boot-loader poll and device detection can take
// seconds), the run has started but the running look has not come yet.
TEST_F(HandlerTest, ControlsThatWouldRefuseAClickLookDisabledFromTheUpgradeClickOn) {
    std::atomic<bool> release{false};
    rig.worker = HeldRun(release, false);
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    MainPanel& p = Panel();
    // Right at the click, before the worker has started, every input is already disabled.
    p.buttonUpgrade->click();
    for (QWidget* input : Inputs(p)) {
        EXPECT_FALSE(input->isEnabled()) << "at the click: " << input->objectName().toStdString();
    }
    ASSERT_TRUE(WaitUntil([&] { return p.WorkerActive(); }));
    for (QWidget* input : Inputs(p)) {
        EXPECT_FALSE(input->isEnabled()) << "while starting: " << input->objectName().toStdString();
    }
    // Refused, and the file the run reads stays as it was.
    rig.picks.push_back(QString::fromStdString(invalidPath));
    // The refused browse leaves the picker count at 1 (from BrowseTo) and keeps the run's file
    // name and open stream.
    p.buttonBrowse_Click();
    EXPECT_EQ(rig.pickerCalls, 1);
    EXPECT_EQ(p.textBoxFileName->text().toStdString(), packagePath);
    EXPECT_NE(rig.state.file.firmwareStream, nullptr);

    release = true;
    ASSERT_TRUE(rig.WaitIdle());
    for (QWidget* input : Inputs(p)) {
        EXPECT_TRUE(input->isEnabled()) << "idle: " << input->objectName().toStdString();
    }
    EXPECT_EQ(p.buttonUpgrade->text(), QStringLiteral("Upgrade"));
}

TEST_F(HandlerTest, ClicksWhileTheFileIsBeingPickedAreRefused) {
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    rig.holdPicker = true;
    // The first browse used up one picker call, and this held one is the second. The invalid pick
    // is answered only once holdPicker is cleared.
    rig.picks.push_back(QString::fromStdString(invalidPath));
    Panel().buttonBrowse->click();
    ASSERT_TRUE(Panel().FlowBusy());
    for (QWidget* input : Inputs(Panel())) {
        EXPECT_FALSE(input->isEnabled()) << input->objectName().toStdString();
    }

    // A second Browse and an Upgrade in the meantime do nothing.
    Panel().buttonBrowse_Click();
    Panel().buttonUpgrade_Click();
    QTest::qWait(50);
    EXPECT_EQ(rig.pickerCalls, 2);
    // Only the port listing from building the window; the refused Upgrade did not list ports.
    EXPECT_EQ(rig.portCalls, 1);
    EXPECT_EQ(rig.workerStarts, 0);

    rig.holdPicker = false;
    ASSERT_TRUE(rig.WaitIdle());
    // Once released, the held pick lands: the invalid file's report shows and Upgrade goes off.
    EXPECT_EQ(Panel().StatusText(), QStringLiteral("Invalid file!"));
    EXPECT_FALSE(Panel().buttonUpgrade->isEnabled());
    EXPECT_TRUE(Panel().buttonBrowse->isEnabled());
}

TEST_F(HandlerTest, AStartIsRefusedWhileACancelledWorkerIsStillFinishing) {
    std::atomic<bool> release{false};
    // showBoard makes the run show its running look first, so Upgrade becomes the enabled Cancel
    // button.
    rig.worker = HeldRun(release, true);
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    MainPanel& p = Panel();
    p.buttonUpgrade->click();
    ASSERT_TRUE(WaitUntil([&] { return p.buttonUpgrade->isEnabled(); }));
    p.buttonUpgrade->click();  // Cancel: `running` is clear from now on
    ASSERT_FALSE(rig.state.app.running);

    // A late running look of the same run does not offer a start the window would refuse.
    p.ShowUpgradeRunningUi();
    EXPECT_FALSE(p.buttonUpgrade->isEnabled());
    p.buttonUpgrade_Click();
    QTest::qWait(50);
    EXPECT_EQ(rig.workerStarts, 1);
    EXPECT_FALSE(rig.state.app.running);

    release = true;
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_EQ(rig.workerStarts, 1);
    EXPECT_TRUE(p.buttonUpgrade->isEnabled());
}

// A run's end (its idle look) can reach the window before the worker thread has returned.
TEST_F(HandlerTest, TheInputsComeBackOnlyOnceTheWorkerHasEnded) {
    std::atomic<bool> release{false};
    // The run's idle look comes before the worker returns: the hold is placed after EndUpgrade.
    rig.worker = [&](UpgradeEngine& engine) {
        engine.UiBeginUpgrade();
        engine.EndUpgrade();
        HoldUntil([&] { return release.load(); });
    };
    Create();
    ASSERT_EQ(BrowseTo(packagePath), QString());
    MainPanel& p = Panel();
    p.buttonUpgrade->click();
    // The run's idle look has cleared `running`; the worker has not returned yet.
    ASSERT_TRUE(WaitUntil([&] { return p.WorkerActive() && !rig.state.app.running; }));
    EXPECT_EQ(p.buttonUpgrade->text(), QStringLiteral("Upgrade"));
    for (QWidget* input : Inputs(p)) {
        EXPECT_FALSE(input->isEnabled()) << input->objectName().toStdString();
    }
    // A direct Upgrade in the gap is refused, so the start count stays at 1.
    p.buttonUpgrade_Click();
    EXPECT_EQ(rig.workerStarts, 1);

    release = true;
    ASSERT_TRUE(rig.WaitIdle());
    for (QWidget* input : Inputs(p)) {
        EXPECT_TRUE(input->isEnabled()) << input->objectName().toStdString();
    }
    // And a start is taken again.
    p.buttonUpgrade->click();
    // After the worker ended, a click starts a second run, proving the gap left nothing blocked.
    ASSERT_TRUE(WaitUntil([&] { return rig.workerStarts == 2; }));
    ASSERT_TRUE(rig.WaitIdle());
}

TEST_F(HandlerTest, AWorkerThatThrowsEndsItsRunAndTheErrorIsShown) {
    rig.worker = [](UpgradeEngine& engine) {
        engine.UiBeginUpgrade();
        // The exception leaves the worker after the running look is shown. Its text must reach a
        // message box, and the window must end the run itself.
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

    // Closing mid-run drives the worker's stop path: running is cleared and linkError set, which
    // WaitingRun's stopSeen records.
    p.close();
    // Nothing is left running or open once the window has closed.
    ExpectClosedDuringRun(rig);
    EXPECT_TRUE(stopSeen);
    EXPECT_TRUE(rig.state.link.linkError);
}

}  // namespace
}  // namespace corvane::test
