// Whole package upgrade runs over the real serial layer into the fake mount: boards waiting in
// their boot loaders first, then the model's plan, last planned board first, and every way a run
// ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/package_rig.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Codes = std::vector<int32_t>;

// The status texts are compared whole, so every space, dot and "\r\n" in them matters; a run's
// status is the concatenation of these pieces in the order the engine shows them.
const std::string kConnecting = "Connecting .... ";
// Shown only for a board that was running rather than waiting in its boot loader; it ends with the
// connecting text again because the board is connected a second time once it has entered upgrading
// mode.
const std::string kEntered =
    "Currently not in upgrading mode.\r\nEntering upgrading mode .... Success.\r\nConnecting .... ";
const std::string kSent = "Connected.\r\nInitializing .... Complete.\r\nUpgrading .... ";
// Appears between boards and after the last one; tests also use it as the moment to act, through
// CancelWhenStatusShows and WhenStatusShows.
const std::string kRestarting = "Device restarting ....\r\n";
const std::string kAllDone = "All Done.\r\n";
const std::string kUpToDate = "Everything is up to date.\r\n";
const std::string kFailed = "Failed.\r\n";
const std::string kCancelled = "\r\nUser cancelled!\r\n";
const std::string kUndetected = "Unable to detect the type of device!";
const std::string kNoVersion = "Unable to detect firmware version!";
// Unlike the detection failures above, this text ends with "\r\n", and the expectations match that
// exactly.
const std::string kNoPort = "Cannot open communication port!\r\n";

// Maps a board code to the line shown after its transfer succeeds; several codes share one text,
// for example 4 and 21 both give the hand controller line.
std::string SuccessText(int32_t code) {
    const std::string ra = "\r\nRA board has been successfully upgraded!\r\n";
    const std::string dec = "\r\nDec board has been successfully upgraded!\r\n";
    const std::string hc = "\r\nHand controller has been successfully upgraded!\r\n";
    const std::map<int32_t, std::string> texts{
        {20, "\r\nMain board has been successfully upgraded!\r\n"},
        {4, hc},
        {21, hc},
        {22, ra},
        {23, ra},
        {26, ra},
        {27, ra},
        {24, dec},
        {25, dec},
        {28, dec},
        {29, dec},
        {52, "\r\nElectronic focuser has been successfully upgraded!\r\n"},
    };
    // Codes not in the map, such as 66, 54 or 55, give an empty string, so their board text ends
    // right after "Upgrading .... ".
    auto it = texts.find(code);
    return it == texts.end() ? "" : it->second;
}

// The status box for one board: the running look, the entry (unless it waited), the transfer.
std::string BoardText(int32_t code, bool entered) {
    // For example, BoardText(21, false) is kConnecting + kSent + the hand controller line, and
    // BoardText(66, true) is kConnecting + kEntered + kSent with nothing after it.
    return kConnecting + (entered ? kEntered : "") + kSent + SuccessText(code);
}

// An empty queryReply keeps the fake board's own answer; one test sets "072#" to give a waiting
// board a code the run cannot use.
FakeBoard Board(int32_t code, std::string queryReply = "") {
    FakeBoard board;
    board.code = code;
    board.queryReply = std::move(queryReply);
    return board;
}

// A device with these boards (none waiting) that reports `mount`/`accessory` and, in ":FW1#",
// a second board or not.
FakeMountConfig Device(const Codes& boards, int mount, int accessory = 0, bool second = false) {
    FakeMountConfig config;
    // Clearing first leaves the device with exactly the listed boards in that order, which is what
    // waitingAtStart indices refer to: index 0 is the first code given.
    config.boards.clear();
    for (int32_t code : boards) {
        config.boards.push_back(Board(code));
    }
    config.replies[":DeviceInfo#"] = DeviceInfoReply(mount, accessory);
    // A second date other than -1 is how ":FW1#" reports a second board; -1 reports none.
    config.replies[":FW1#"] = FirmwareDatesReply(230101, second ? 230202 : -1);
    // ChineseRun clears this again so that the restart wait meets a silent board.
    config.restartNoise = QuickRestartNoise();
    return config;
}

// One part per board, of different lengths, behind a filler that no board asks for.
std::vector<RigPart> PartsFor(const Codes& codes) {
    // Part 0 is a filler of id 99 that no board asks for, so the part for codes[i] is at index i +
    // 1; ExpectImagesOf relies on that offset.
    std::vector<RigPart> parts{{99, 10240}};
    // Lengths grow by 900 per board, so codes {21, 24, 22} get 700, 1600 and 2500 bytes and a
    // board given another board's part shows up as a different image.
    uint32_t length = 700;
    for (int32_t code : codes) {
        // Board codes used in this file are at most 71, so the cast to uint8_t keeps them whole.
        parts.push_back({static_cast<uint8_t>(code), length});
        length += 900;
    }
    return parts;
}

// The commands among the first `atLeast` entries the mount has received (or all of them): a
// command that went unanswered may still be on its way to the mount when the run ends.
Strings Commands(const FakeMount& mount, size_t atLeast = 0) {
    Strings out;
    for (const std::string& r : mount.AwaitReceived(atLeast)) {
        // Only entries starting with ':' are commands; data frames and other bytes the mount
        // received are dropped, so the comparisons see the command sequence alone.
        if (!r.empty() && r[0] == ':') {
            out.push_back(r);
        }
    }
    return out;
}

// Codes in the order the mount recorded the flashes, including a flash that did not complete.
Codes FlashedBoards(const FakeMount& mount) {
    Codes out;
    for (const FlashRecord& f : mount.Flashes()) {
        out.push_back(f.boardCode);
    }
    return out;
}

// Every flash complete and equal to the package's part for that board.
void ExpectImagesOf(const PackageRig& rig, const Codes& partCodes) {
    for (const FlashRecord& f : rig.mount->Flashes()) {
        // A flash for a board without a part in the package fails the test at once, before its
        // image is compared.
        auto it = std::find(partCodes.begin(), partCodes.end(), f.boardCode);
        ASSERT_NE(it, partCodes.end()) << f.boardCode;
        // The +1 skips the filler; with codes {4, 20}, board 20 is checked against rig.images[2].
        const size_t part = 1 + static_cast<size_t>(it - partCodes.begin());
        EXPECT_TRUE(f.complete) << f.boardCode;
        EXPECT_EQ(f.Image(), rig.images[part]) << f.boardCode;
        // Board 4 is flashed without a header; every other board must carry the rig's header for
        // its part index.
        if (f.boardCode == 4) {
            EXPECT_FALSE(f.hasHeader);
        } else {
            EXPECT_EQ(f.header, RigHeader(static_cast<int>(part))) << f.boardCode;
        }
    }
    const Strings errors = rig.mount->Errors();
    // The streamed message is built only when the expectation fails, so front() is reached only
    // when there is at least one error.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Every run ends with the file let go, the port closed and the idle look shown.
void ExpectEnded(const PackageRig& rig) {
    // At least one idle event, not exactly one, so an end path that shows idle more than once
    // still passes.
    EXPECT_GE(rig.recorder.IdleCount(), 1);
    EXPECT_FALSE(rig.state.app.running);
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
    EXPECT_EQ(rig.state.file.validatedFile, nullptr);
    EXPECT_FALSE(rig.port.IsOpen());
}

// ---- The plan of each model ------------------------------------------------------------------

struct PlanCase {
    const char* name;
    int mount;
    int accessory;
    bool second;
    // Used three ways: as the device's boards, as the package's parts and as the expected flash
    // order.
    Codes flashed;  // in the order the boards are flashed
};

void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

// No board waits, so each one is entered from running mode (BoardText with true) and its enter
// command and ":U#" follow detection in flash order.
TEST_P(PlanTest, ModelsBoardsAreFlashedLastPlannedFirst) {
    const PlanCase& c = GetParam();
    PackageRig rig;
    ASSERT_TRUE(rig.LoadPackage(PartsFor(c.flashed)));
    FakeMount& mount = rig.StartMount(Device(c.flashed, c.mount, c.accessory, c.second));
    rig.BeginRun();

    rig.engine.UpgradeWorker();

    // The plan is flashed back to front: model 15 stores {22, 24, 21} and flashes 21, 24, 22;
    // model 10 with a second board plans {20, 4} and flashes 4 first.
    EXPECT_EQ(FlashedBoards(mount), c.flashed);
    ExpectImagesOf(rig, c.flashed);
    Strings commands{":DeviceInfo#", ":FW1#"};
    std::string status;
    for (size_t i = 0; i < c.flashed.size(); ++i) {
        commands.push_back(Board(c.flashed[i]).EnterCommand());
        commands.push_back(":U#");
        // The restart text sits between boards only here; after the last board it comes after the
        // success line, inside the final text check below, so it is not added again.
        status += (i > 0 ? kRestarting : "") + BoardText(c.flashed[i], true);
    }
    EXPECT_EQ(Commands(mount), commands);
    EXPECT_EQ(rig.recorder.StatusText(), status + kAllDone);
    ExpectEnded(rig);
}

// Model 69 plans {49, 50, 54} with no second board even when ":FW1#" shows one; mount 0 with
// accessory 2 flashes {52}, the plan of 10002.
INSTANTIATE_TEST_SUITE_P(
    Models, PlanTest,
    ::testing::Values(PlanCase{"Model9", 9, 0, false, {66}},
                      PlanCase{"Model10WithSecondBoard", 10, 0, true, {4, 20}},
                      PlanCase{"Model11WithoutSecondBoard", 11, 0, false, {20}},
                      PlanCase{"Model15", 15, 0, false, {21, 24, 22}},
                      PlanCase{"Model35", 35, 0, false, {21, 38}},
                      PlanCase{"Model69IgnoresSecondBoard", 69, 0, true, {54, 50, 49}},
                      PlanCase{"Model123WithSecondBoard", 123, 0, true, {55, 60}},
                      PlanCase{"Model123WithoutSecondBoard", 123, 0, false, {60}},
                      PlanCase{"Model125", 125, 0, false, {70, 69, 54}},
                      PlanCase{"Model126", 126, 0, false, {71, 55}},
                      PlanCase{"Model9999", 9999, 0, false, {21}},
                      PlanCase{"Accessory10002", 0, 2, false, {52}},
                      PlanCase{"Accessory10005", 0, 5, false, {68, 67}},
                      PlanCase{"Accessory10099", 0, 99, false, {62}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Boards waiting in their boot loaders ----------------------------------------------------

TEST(PackageRunTest, WaitingBoardsComeFirstAndLeaveThePlan) {
    PackageRig rig;
    const Codes codes{21, 24, 22};
    ASSERT_TRUE(rig.LoadPackage(PartsFor(codes)));
    FakeMountConfig config = Device(codes, 15);
    // Boards 21 and 24 wait; model 15's plan {22, 24, 21} then has only 22 left, the one board
    // entered from running mode.
    config.waitingAtStart = {0, 1};  // the hand controller, then the Dec board after it
    FakeMount& mount = rig.StartMount(config);
    rig.BeginRun();

    rig.engine.UpgradeWorker();

    EXPECT_EQ(FlashedBoards(mount), (Codes{21, 24, 22}));
    // Each waiting board costs two ":U#": one for its code when the run finds it and one before
    // its transfer; detection comes only after both.
    ExpectImagesOf(rig, codes);
    // A waiting board is asked for its code by the run and again before its transfer.
    EXPECT_EQ(Commands(mount),
              (Strings{":U#", ":U#", ":U#", ":U#", ":DeviceInfo#", ":FW1#", ":U022#", ":U#"}));
    EXPECT_EQ(rig.recorder.StatusText(), BoardText(21, false) + kRestarting + BoardText(24, false) +
                                             kRestarting + BoardText(22, true) + kAllDone);
    ExpectEnded(rig);
}

// The waiting board 55 is flashed and the run ends without ":DeviceInfo#" or ":FW1#"; 55 has no
// success line, so restart follows the transfer text directly.
TEST(PackageRunTest, BoardCode55EndsTheRunWithoutAskingTheModel) {
    PackageRig rig;
    ASSERT_TRUE(rig.LoadPackage(PartsFor({55})));
    FakeMountConfig config = Device({55}, 126);
    config.waitingAtStart = {0};
    FakeMount& mount = rig.StartMount(config);
    rig.BeginRun();

    rig.engine.UpgradeWorker();

    EXPECT_EQ(FlashedBoards(mount), (Codes{55}));
    EXPECT_EQ(Commands(mount), (Strings{":U#", ":U#"}));
    EXPECT_EQ(rig.recorder.StatusText(), BoardText(55, false) + kRestarting + kAllDone);
    ExpectEnded(rig);
}

// Model 21 plans only board 21, which was flashed while waiting; with nothing left the run shows
// the up-to-date text before the final one.
TEST(PackageRunTest, EverythingUpToDateWhenThePlanWasFlashedWhileWaiting) {
    PackageRig rig;
    ASSERT_TRUE(rig.LoadPackage(PartsFor({21})));
    FakeMountConfig config = Device({21}, 21);
    config.waitingAtStart = {0};
    FakeMount& mount = rig.StartMount(config);
    rig.BeginRun();

    rig.engine.UpgradeWorker();

    EXPECT_EQ(FlashedBoards(mount), (Codes{21}));
    EXPECT_EQ(Commands(mount), (Strings{":U#", ":U#", ":DeviceInfo#", ":FW1#"}));
    EXPECT_EQ(rig.recorder.StatusText(), BoardText(21, false) + kRestarting + kUpToDate + kAllDone);
    ExpectEnded(rig);
}

TEST(PackageRunTest, EverythingUpToDateInChinese) {
    PackageRig rig;
    ASSERT_TRUE(rig.LoadPackage(PartsFor({21})));
    FakeMountConfig config = Device({21}, 9999);
    config.waitingAtStart = {0};
    rig.StartMount(config);
    rig.BeginRun();
    rig.state.app.appliedLanguage = kLanguageChinese;

    rig.engine.UpgradeWorker();

    const std::string status = rig.recorder.StatusText();
    const std::string tail =
        "\r\n手柄已成功升级！\r\n设备正在重启......\r\n所有固件都已更新。\r\n全部完成。\r\n";
    ASSERT_GE(status.size(), tail.size());
    EXPECT_EQ(status.substr(status.size() - tail.size()), tail);
}

TEST(PackageRunTest, BoardsFlashedWhileWaitingCountOnlyForTheirOwnRun) {
    PackageRig rig;
    ASSERT_TRUE(rig.LoadPackage(PartsFor({21})));
    FakeMountConfig config = Device({21}, 21);
    config.waitingAtStart = {0};
    rig.StartMount(config);
    rig.BeginRun();
    rig.engine.UpgradeWorker();
    ASSERT_EQ(rig.recorder.StatusText(), BoardText(21, false) + kRestarting + kUpToDate + kAllDone);

    // The next run starts with an empty list: the running device gets its board again.
    rig.recorder.Clear();
    // The second mount has no waiting board, so board 21 is entered from running mode again: a
    // board flashed in the first run does not leave the second run's plan.
    ASSERT_TRUE(rig.LoadPackage(PartsFor({21})));
    FakeMount& second = rig.StartMount(Device({21}, 21));
    rig.BeginRun();
    rig.engine.UpgradeWorker();

    EXPECT_EQ(FlashedBoards(second), (Codes{21}));
    EXPECT_EQ(rig.recorder.StatusText(), BoardText(21, true) + kAllDone);
}

TEST(PackageRunTest, TenthWaitingBoardEndsTheRun) {
    PackageRig rig;
    Codes codes;
    // Ten codes, 20 to 29, all waiting at the start.
    for (int32_t code = 20; code < 30; ++code) {
        codes.push_back(code);
    }
    ASSERT_TRUE(rig.LoadPackage(PartsFor(codes)));
    FakeMountConfig config = Device(codes, 15);
    config.cInterval = 10ms;
    for (int i = 0; i < 10; ++i) {
        config.waitingAtStart.push_back(i);
    }
    FakeMount& mount = rig.StartMount(config);
    rig.BeginRun();

    rig.engine.UpgradeWorker();

    // Nine boards are flashed; the tenth waiting board ends the run with kFailed instead of being
    // flashed.
    const Codes nine(codes.begin(), codes.begin() + 9);
    EXPECT_EQ(FlashedBoards(mount), nine);
    ExpectImagesOf(rig, codes);
    // Nineteen ":U#": two for each of the nine flashed boards and one query for the tenth.
    EXPECT_EQ(Commands(mount), Strings(19, ":U#"));
    std::string status;
    for (int32_t code : nine) {
        status += BoardText(code, false) + kRestarting;
    }
    EXPECT_EQ(rig.recorder.StatusText(), status + kFailed);
    ExpectEnded(rig);
}

TEST(PackageRunTest, WaitingBoardWithUnusableCodeIsReportedTwice) {
    PackageRig rig;
    ASSERT_TRUE(rig.LoadPackage(PartsFor({20})));
    FakeMountConfig config = Device({20}, 10);
    // The board answers its code query with 72; the run flashes nothing, sends only that one ":U#"
    // and shows the undetected text twice.
    config.boards[0].queryReply = "072#";
    config.waitingAtStart = {0};
    FakeMount& mount = rig.StartMount(config);
    rig.BeginRun();

    rig.engine.UpgradeWorker();

    EXPECT_TRUE(mount.Flashes().empty());
    EXPECT_EQ(Commands(mount), (Strings{":U#"}));
    EXPECT_EQ(rig.recorder.StatusText(), kUndetected + kUndetected);
    ExpectEnded(rig);
}

// ---- Runs that end before any board ----------------------------------------------------------

struct EarlyEndCase {
    const char* name;
    int mount;
    int accessory;
    // Each listed command gets a Silence fault, so the device never answers it.
    Strings silent;  // commands the device does not answer
    std::string status;
    Strings commands;
    int32_t language = kLanguageEnglish;
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) {
    *os << c.name;
}

class EarlyEndTest : public ::testing::TestWithParam<EarlyEndCase> {};

TEST_P(EarlyEndTest, RunEndsWithItsText) {
    const EarlyEndCase& c = GetParam();
    PackageRig rig;
    // The device has board 20 and the package its part, so the run ends only through detection.
    ASSERT_TRUE(rig.LoadPackage(PartsFor({20})));
    FakeMount& mount = rig.StartMount(Device({20}, c.mount, c.accessory));
    for (const std::string& command : c.silent) {
        mount.AddFault(Fault::Silence(command, 0));
    }
    rig.BeginRun();
    rig.state.app.appliedLanguage = c.language;

    rig.engine.UpgradeWorker();

    EXPECT_TRUE(mount.Flashes().empty());
    // Waiting for as many entries as expected commands covers a command that went unanswered and
    // may still be in flight.
    EXPECT_EQ(Commands(mount, c.commands.size()), c.commands);
    EXPECT_EQ(rig.recorder.StatusText(), c.status);
    ExpectEnded(rig);
}

const Strings kDetection{":DeviceInfo#", ":FW1#"};

// Models 26 and 121 get no plan; mount 23 with accessory 1 matches nothing; with both commands
// silent the missing dates text wins over the model text.
INSTANTIATE_TEST_SUITE_P(
    Paths, EarlyEndTest,
    ::testing::Values(
        EarlyEndCase{"ModelWithoutPlan26", 26, 0, {}, kUndetected, kDetection},
        EarlyEndCase{"ModelWithoutPlan121", 121, 0, {}, kUndetected, kDetection},
        EarlyEndCase{"NoSupportedModel", 23, 1, {}, kUndetected, kDetection},
        EarlyEndCase{"NoModelReply", 10, 0, {":DeviceInfo#"}, kUndetected, kDetection},
        EarlyEndCase{"NoFirmwareDates", 10, 0, {":FW1#"}, kNoVersion, kDetection},
        EarlyEndCase{"SilentDevice", 10, 0, {":DeviceInfo#", ":FW1#"}, kNoVersion, kDetection},
        EarlyEndCase{"ModelWithoutPlanChinese",
                     26,
                     0,
                     {},
                     "无法检测设备类型！",
                     kDetection,
                     kLanguageChinese},
        EarlyEndCase{"NoFirmwareDatesChinese",
                     10,
                     0,
                     {":FW1#"},
                     "无法检测固件版本！",
                     kDetection,
                     kLanguageChinese}),
    [](const auto& info) { return std::string(info.param.name); });

struct PortCase {
    const char* name;
    // False when the run was already cancelled; the cancelled text then replaces the port failure
    // text.
    bool running;
    int32_t language;
    std::string status;
};

void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.name;
}

class PortNotOpenedTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortNotOpenedTest, RunEndsAtOnce) {
    const PortCase& c = GetParam();
    PackageRig rig;
    ASSERT_TRUE(rig.LoadPackage(PartsFor({20})));
    // A path in the rig's directory that does not exist, so opening the selected port fails.
    rig.state.selection.selectedPortName = rig.dir.File("no-such-port");
    rig.BeginRun();
    // Set after BeginRun so that this case's value is the one the worker sees.
    rig.state.app.running = c.running;
    rig.state.app.appliedLanguage = c.language;

    rig.engine.UpgradeWorker();

    EXPECT_EQ(rig.recorder.StatusText(), c.status);
    // Failing to open the port also leaves linkError set.
    EXPECT_TRUE(rig.state.link.linkError);
    ExpectEnded(rig);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PortNotOpenedTest,
    ::testing::Values(PortCase{"English", true, kLanguageEnglish, kNoPort},
                      PortCase{"Chinese", true, kLanguageChinese, "打开通讯端口失败!\r\n"},
                      PortCase{"AlreadyCancelled", false, kLanguageEnglish, kCancelled}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures and stops during the plan ------------------------------------------------------

TEST(PackageRunTest, FailedBoardEndsTheRunAndLaterBoardsAreNotTried) {
    PackageRig rig;
    const Codes codes{21, 24, 22};
    ASSERT_TRUE(rig.LoadPackage(PartsFor(codes)));
    FakeMount& mount = rig.StartMount(Device(codes, 15));
    // The second board's first data block gets a NAK, so board 24's flash stays incomplete and
    // board 22 is never tried.
    mount.AddFault(Fault::Nak("data1", 2));  // the second board's first data block
    rig.BeginRun();

    rig.engine.UpgradeWorker();

    EXPECT_EQ(FlashedBoards(mount), (Codes{21, 24}));
    EXPECT_FALSE(mount.Flashes().back().complete);
    EXPECT_EQ(Commands(mount),
              (Strings{":DeviceInfo#", ":FW1#", ":U021#", ":U#", ":U024#", ":U#"}));
    // The failing board shows its whole running look up to "Upgrading .... " and then the failed
    // text in place of a success line.
    EXPECT_EQ(rig.recorder.StatusText(),
              BoardText(21, true) + kRestarting + kConnecting + kEntered + kSent + kFailed);
    ExpectEnded(rig);
}

struct StopCase {
    const char* name;
    int waitingBoards;  // boards waiting in their boot loaders at the start
    // The user stops when the device has just received this frame, whose answer is held back
    // until the stop has landed inside the wait; or, when empty, as the status shows
    // "Device restarting ....".
    std::string stopAt;
    // With stopAt empty, closePort is not used.
    bool closePort;  // the window closes (the port is closed under the worker)
    std::string status;
    Codes flashed;
    Strings commands;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class RunStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(RunStopTest, RunStopsWithTheCancelledText) {
    const StopCase& c = GetParam();
    PackageRig rig;
    const Codes codes{21, 24, 22};
    ASSERT_TRUE(rig.LoadPackage(PartsFor(codes)));
    FakeMountConfig config = Device(codes, 15);
    for (int i = 0; i < c.waitingBoards; ++i) {
        config.waitingAtStart.push_back(i);
    }
    FakeMount& mount = rig.StartMount(config);
    rig.BeginRun();
    // Without a frame to stop at, the stop comes when the restart text first appears.
    if (c.stopAt.empty()) {
        rig.CancelWhenStatusShows(kRestarting);
    } else {
        // Holding the frame's answer makes sure the stop is inside the wait for it when the
        // canceller acts.
        mount.AddFault(Fault::Hold(c.stopAt));
        rig.CancelWhenReceived(c.stopAt, c.closePort);
    }

    rig.engine.UpgradeWorker();
    // The canceller thread is joined only after the worker returns, so the checks below see both
    // threads finished.
    rig.JoinCanceller();

    EXPECT_EQ(FlashedBoards(mount), c.flashed);
    EXPECT_EQ(Commands(mount), c.commands);
    EXPECT_EQ(rig.recorder.StatusText(), c.status);
    ExpectEnded(rig);
}

// A stop between boards is seen after the next board's connecting text; a stop after a waiting
// board is seen by the poll for more waiting boards, so only its two ":U#" are sent.
INSTANTIATE_TEST_SUITE_P(
    Paths, RunStopTest,
    ::testing::Values(StopCase{"DuringDataBlocks",
                               0,
                               "data1",
                               false,
                               kConnecting + kEntered + kSent + kCancelled,
                               {21},
                               {":DeviceInfo#", ":FW1#", ":U021#", ":U#"}},
                      StopCase{"WindowClosedDuringDataBlocks",
                               0,
                               "data1",
                               true,
                               kConnecting + kEntered + kSent + kCancelled,
                               {21},
                               {":DeviceInfo#", ":FW1#", ":U021#", ":U#"}},
                      // Seen by the next board's first step, after the running look.
                      StopCase{"BetweenPlannedBoards",
                               0,
                               "",
                               false,
                               BoardText(21, true) + kRestarting + kConnecting + kCancelled,
                               {21},
                               {":DeviceInfo#", ":FW1#", ":U021#", ":U#"}},
                      // Seen by the poll for further waiting boards: the model is never asked.
                      StopCase{"AfterAWaitingBoard",
                               1,
                               "",
                               false,
                               BoardText(21, false) + kRestarting + kCancelled,
                               {21},
                               {":U#", ":U#"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The file the Upgrade click validated ----------------------------------------------------

// A package of the same part ids and lengths (or a longer first part) with other images.
std::vector<uint8_t> OtherPackage(const std::vector<RigPart>& parts, NameChange change) {
    std::vector<PackagePart> entries;
    for (const RigPart& p : parts) {
        // Same ids and lengths as the loaded package, so the new file differs from the validated
        // one only in its images and, for one case, the layout below.
        entries.push_back(PackagePart{p.id, p.length, 2});
    }
    if (change == NameChange::RenamedOverOtherLayout) {
        // The first part is the 10240-byte filler; growing it by 1000 shifts every later part's
        // offset in the new file.
        entries[0].length += 1000;
    }
    std::vector<uint8_t> bytes = PackageHeader(entries);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::vector<uint8_t> image =
            PatternImage(static_cast<int>(i) + 100, entries[i].length);
        bytes.insert(bytes.end(), image.begin(), image.end());
    }
    return bytes;
}

class ValidatedFileTest : public ::testing::TestWithParam<NameChangeCase> {};

// Whether the file is changed before the run or between its two boards, both boards must get the
// images that were loaded and validated, and the run must end normally.
TEST_P(ValidatedFileTest, EveryBoardGetsTheImagesThatWereValidated) {
    const NameChangeCase& c = GetParam();
    PackageRig rig;
    const Codes codes{4, 20};
    const std::vector<RigPart> parts = PartsFor(codes);
    ASSERT_TRUE(rig.LoadPackage(parts));
    FakeMount& mount = rig.StartMount(Device(codes, 10, 0, true));
    auto changeName = [&] {
        EXPECT_TRUE(ChangeName(rig.fileName, c.change, OtherPackage(parts, c.change)));
    };
    if (c.betweenBoards) {
        // The change happens when the first restart text appears, after board 4 and before board
        // 20.
        rig.recorder.WhenStatusShows(kRestarting, changeName);
    } else {
        changeName();
    }
    rig.BeginRun();

    rig.engine.UpgradeWorker();

    EXPECT_EQ(FlashedBoards(mount), codes);
    ExpectImagesOf(rig, codes);
    EXPECT_EQ(rig.recorder.StatusText(),
              BoardText(4, true) + kRestarting + BoardText(20, true) + kAllDone);
    ExpectEnded(rig);
}

INSTANTIATE_TEST_SUITE_P(NameChanges, ValidatedFileTest, ::testing::ValuesIn(NameChangeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Language ---------------------------------------------------------------------------------

TEST(PackageRunTest, ChineseRun) {
    PackageRig rig;
    const Codes codes{4, 20};
    ASSERT_TRUE(rig.LoadPackage(PartsFor(codes)));
    FakeMountConfig config = Device(codes, 10, 0, true);
    // With no restart noise the device stays silent during the restart wait.
    config.restartNoise.clear();  // the restart wait as a silent board makes it
    rig.StartMount(config);
    rig.BeginRun();
    rig.state.app.appliedLanguage = kLanguageChinese;

    rig.engine.UpgradeWorker();

    // Neither board waits, so this entered text appears once for each of the two boards.
    const std::string entered =
        "正在连接...... 当前不在升级模式。\r\n正在进入升级模式...... 成功。\r\n正在连接...... "
        "已连接.\r\n正在初始化...... 完成。\r\n正在升级...... ";
    EXPECT_EQ(rig.recorder.StatusText(), entered + "\r\n手柄已成功升级！\r\n" +
                                             "设备正在重启......\r\n" + entered +
                                             "\r\n主板已成功升级！\r\n" + "全部完成。\r\n");
    ExpectEnded(rig);
}

}  // namespace
}  // namespace corvane::test
