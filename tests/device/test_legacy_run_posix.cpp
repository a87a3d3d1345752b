// The old-file upgrade end to end: old multi-board packages and hand-controller files sent to a
// fake mount with old boot loaders, over the real serial layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "firmware/firmware_files.h"
#include "support/fake_view.h"
#include "support/firmware_fixtures.h"
#include "support/image_pattern.h"
#include "support/mount_rig.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The dates of LegacyPackageSpec's default header, as the device would report them.
constexpr int kFileMain = 210315;
constexpr int kFileRA = 220416;
constexpr int kFileDec = 230517;
constexpr int kFileHC = 240618;

using Lengths = std::array<uint32_t, 6>;
// Small sections of different lengths, none a whole number of blocks.
constexpr Lengths kSmallSections{700, 810, 920, 1030, 1140, 1250};

// Pads an image with 0x1A up to `blocks` whole 1024-byte blocks, which is how ExpectFlashed
// expects the data to arrive; a 1000-byte image with blocks 1 becomes 1024 bytes, 24 of them
// filler.
std::vector<uint8_t> Filled(std::vector<uint8_t> image, size_t blocks) {
    image.resize(blocks * 1024, 0x1A);
    return image;
}

// Status text for a board the tool has to bring into its boot loader by command; expected statuses
// are built by concatenating it with kSent and the per-board success text.
const std::string kEntered =
    "Currently not in upgrading mode.\r\nEntering upgrading mode .... Success.\r\nConnecting .... ";
// Status text once the boot loader has answered and the transfer has begun; the board's success
// line, if any, follows it.
const std::string kSent = "Connected.\r\nInitializing .... Complete.\r\nUpgrading .... ";

// Fixture for every test below; Start must be called before any helper, since State, Status,
// Commands and the expectations all dereference rig.
class LegacyRunTest : public ::testing::Test {
  protected:
    TempDir dir;  // outlives the rig, whose state holds the open firmware file
    // Null until Start; a second Start, as the loops below do, destroys the previous rig and
    // builds a fresh one.
    std::unique_ptr<MountRig> rig;
    // Filled in by Validate; its statusText is what ValidateFile reported and is printed when
    // validation fails.
    FakeValidationView view;
    std::string path;  // of the file validated last
    // Indexed by the section numbers used in BoardCase, PlanCase and ExpectSections, so they must
    // be filled by LoadPackage before those checks.
    std::array<std::vector<uint8_t>, 6> sections;
    std::vector<uint8_t> hcImage;

    // The config is moved into the rig, so a test must finish setting up boards, replies and
    // waiting boards before calling this.
    void Start(FakeMountConfig config) { rig = std::make_unique<MountRig>(std::move(config)); }

    ProgramState& State() { return rig->state; }

    // Writes an old package with patterned sections and validates it as Upgrade does, which
    // leaves the file open.
    void LoadPackage(const Lengths& lengths, uint8_t hcFlag) {
        // Only lengths and hcFlag are set here; every other header field keeps LegacyPackageSpec's
        // default, which kFileMain to kFileHC mirror.
        LegacyPackageSpec layout;
        layout.lengths = lengths;
        layout.hcFlag = hcFlag;
        std::vector<uint8_t> bytes = LegacyPackageHeader(layout);
        // Each section is patterned with its own index, and the sections follow the header back to
        // back in index order.
        for (size_t s = 0; s < sections.size(); ++s) {
            sections[s] = PatternImage(static_cast<int>(s), lengths[s]);
            bytes.insert(bytes.end(), sections[s].begin(), sections[s].end());
        }
        // The size rule wants more than the header.
        bytes.resize(std::max<size_t>(bytes.size(), 1025), 0);
        Validate(bytes);
    }

    void LoadHandControllerFile(size_t imageLength) {
        // The hand-controller image follows the header bytes directly, and it uses pattern 9,
        // which tests later distinguish from the pattern-99 replacement.
        std::vector<uint8_t> bytes = HandControllerBytes({21, 3, 15}, 16);
        hcImage = PatternImage(9, imageLength);
        bytes.insert(bytes.end(), hcImage.begin(), hcImage.end());
        Validate(bytes);
    }

    void Validate(const std::vector<uint8_t>& bytes) {
        // Every validation writes the same file name, so a second Load in one test overwrites the
        // first file; path is kept for ChangeName.
        path = dir.File("old.bin");
        WriteFile(path, bytes);
        view.fileName = path;
        // An ASSERT failure here returns only from Validate; the calling test keeps running and
        // reports its own failures after it.
        ASSERT_TRUE(ValidateFile(State(), view).valid) << view.statusText;
    }

    // Intelligent Select defaults to off so the plan and board tests pick boards only by these
    // four flags.
    void Select(bool main, bool ra, bool dec, bool hc, bool intelligent = false) {
        auto& s = State().selection;
        s.selectMain = main;
        s.selectRA = ra;
        s.selectDec = dec;
        s.selectHC = hc;
        s.selectIntelligent = intelligent;
    }

    // UpgradeWorker runs synchronously on the test thread; running must be set first, because with
    // it false the worker reports a cancel instead, as PortThatCannotBeOpened shows.
    void Run() {
        State().app.running = true;
        State().link.linkError = false;
        rig->engine.UpgradeWorker();
    }

    std::string Status() const { return rig->sink.StatusText(); }

    // The commands the device received, in order (frames left out).
    std::vector<std::string> Commands() const {
        std::vector<std::string> commands;
        for (const std::string& entry : rig->mount.Received()) {
            if (!entry.empty() && entry[0] == ':') {
                commands.push_back(entry);
            }
        }
        return commands;
    }

    // Matches an entry exactly, so "block0" finds the first data frame but not a longer entry that
    // merely contains it.
    bool DeviceReceived(const std::string& entry) const {
        const auto received = rig->mount.Received();
        return std::find(received.begin(), received.end(), entry) != received.end();
    }

    // A complete transfer of `image` without a part header, the data ending as the old boot
    // loaders expect it.
    void ExpectFlashed(const FlashRecord& flash, const std::vector<uint8_t>& image) {
        EXPECT_TRUE(flash.complete);
        EXPECT_FALSE(flash.hasHeader);
        EXPECT_EQ(flash.fileName, "0");
        EXPECT_EQ(flash.announcedSize, static_cast<int64_t>(image.size()));
        // Always one block more than the whole blocks in the image: 1000 bytes gives 1, 1024 gives
        // 2, so a whole-block image ends with a block of pure filler.
        const size_t blocks = image.size() / 1024 + 1;
        EXPECT_EQ(flash.dataBlocks, static_cast<int>(blocks));
        EXPECT_EQ(flash.data, Filled(image, blocks));
    }

    void ExpectSections(const std::vector<int>& expected) {
        const auto flashes = rig->mount.Flashes();
        // ASSERT so flashes[i] below stays in range when too few or too many transfers happened.
        ASSERT_EQ(flashes.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "flash " << i);
            ExpectFlashed(flashes[i], sections[static_cast<size_t>(expected[i])]);
        }
    }

    void ExpectNoErrorsAtTheDevice() { EXPECT_TRUE(rig->mount.Errors().empty()); }
};

// An old hand controller, which takes a file only while it waits in its boot loader; here it waits
// from the start.
FakeMountConfig WaitingHandController() {
    // Code 4 is the hand controller's code in the cases below, entered with ":U004#" and given
    // section 5.
    FakeBoard hc = OldBoard(4);
    hc.onlyWhileWaiting = true;
    FakeMountConfig config;
    config.boards = {hc};
    // waitingAtStart holds indexes into boards, not board codes; {0} is the only board here.
    config.waitingAtStart = {0};
    return config;
}

// The boards of the newer old packages (hand-controller flag 1, 2 or 255).
FakeMountConfig NewerBoards() {
    FakeMountConfig config;
    // Index 0 to 3 are codes 52, 53, 54 and 4, so waitingAtStart {2, 1} below means the Dec board,
    // then RA.
    config.boards = {OldBoard(52), OldBoard(53), OldBoard(54), OldBoard(4)};
    config.restartNoise = QuickRestartNoise();
    return config;
}

// ---- One board: enter command, section choice, success text ---------------------------------

struct BoardCase {
    const char* name;
    // The code passed to UpgradeLegacyBoard, which may differ from the code the board reports.
    int32_t requested;
    int32_t boardCode;  // what the boot loader reports
    // Configured on the fake board and also expected as the first command the tool sends.
    std::string enterCommand;
    // Index into the package's six sections of the one that must be flashed.
    int section;       // -1: refused
    std::string tail;  // status after "Connecting .... " for a sent board, else after the entry
    // Selects Chinese as the applied language, which changes the expected entry text and tail.
    bool chinese = false;
};
// Test names in the output, not the bytes of the case.
void PrintTo(const BoardCase& c, std::ostream* os) {
    *os << c.name;
}

class LegacyBoardTest : public LegacyRunTest, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(LegacyBoardTest, EntersTheBoardAndSendsItsSectionOrRefusesIt) {
    const BoardCase& c = GetParam();
    // Only one board exists, so whatever answers the ":U#" query is this board.
    FakeBoard board = OldBoard(c.boardCode);
    // Some variants come up behind another board's enter command.
    board.enterCommand = c.enterCommand;
    FakeMountConfig config;
    config.boards = {board};
    Start(config);
    LoadPackage(kSmallSections, 1);
    State().app.appliedLanguage = c.chinese ? kLanguageChinese : kLanguageEnglish;
    // UpgradeLegacyBoard is called directly here, so the port must already be open; Run opens it
    // on its own.
    ASSERT_TRUE(rig->Open());

    const bool flashed = rig->engine.UpgradeLegacyBoard(c.requested);

    // Refused boards also get the enter command and the ":U#" query, so the refusal is decided
    // from the code the board answers with.
    EXPECT_EQ(Commands(), (std::vector<std::string>{c.enterCommand, ":U#"}));
    // A refusal closes the port and reports idle; a sent board leaves the port open and reports no
    // idle, as the run continues with the next board.
    if (c.section < 0) {
        EXPECT_FALSE(flashed);
        EXPECT_TRUE(rig->mount.Flashes().empty());
        EXPECT_FALSE(DeviceReceived("block0"));
        EXPECT_GE(rig->sink.IdleCount(), 1);
        EXPECT_FALSE(rig->port.IsOpen());
    } else {
        EXPECT_TRUE(flashed);
        ExpectSections({c.section});
        EXPECT_EQ(rig->sink.IdleCount(), 0);
    }
    const std::string entered =
        c.chinese ? "当前不在升级模式。\r\n正在进入升级模式...... 成功。\r\n正在连接...... "
                  : kEntered;
    EXPECT_EQ(Status(), entered + c.tail);
    ExpectNoErrorsAtTheDevice();
}

const std::string kMainDone = kSent + "\r\nMain board has been successfully upgraded!\r\n";
const std::string kRaDone = kSent + "\r\nRA board has been successfully upgraded!\r\n";
const std::string kDecDone = kSent + "\r\nDec board has been successfully upgraded!\r\n";
const std::string kHcDone = kSent + "\r\nHand controller has been successfully upgraded!\r\n";

// A variant code picks its own section: "RaVariant6" is requested as 53 yet gets section 3, and
// the cases asked by their own code or code 4 end at kSent with no success line.
const BoardCase kBoardCases[] = {
    {"Main", 52, 52, ":U4#", 0, kMainDone},
    {"HcCarryingMain", 0, 0, ":U000#", 0, kHcDone},
    {"Ra", 53, 53, ":U5#", 1, kRaDone},
    {"RaVariant5", 53, 5, ":U5#", 1, kRaDone},
    {"RaVariant6", 53, 6, ":U5#", 3, kRaDone},
    {"RaVariant10", 53, 10, ":U5#", 3, kRaDone},
    {"RaVariantAskedByItsOwnCode", 9, 9, ":U5#", 1, kSent},
    {"OldRa", 1, 1, ":U001#", 1, kRaDone},
    {"OldRaVariant3", 1, 3, ":U001#", 3, kRaDone},
    {"OldRaVariant18", 1, 18, ":U001#", 5, kRaDone},
    {"Dec", 54, 54, ":U6#", 2, kDecDone},
    {"DecVariant7", 54, 7, ":U6#", 2, kDecDone},
    {"DecVariant8", 54, 8, ":U6#", 4, kDecDone},
    {"DecVariant12AskedByItsOwnCode", 12, 12, ":U6#", 4, kSent},
    {"DecVariant19", 54, 19, ":U6#", 4, kDecDone},
    {"OldDecVariant19", 2, 19, ":U002#", 4, kDecDone},
    {"OldDec", 2, 2, ":U002#", 2, kDecDone},
    {"HandControllerHasNoText", 4, 4, ":U004#", 5, kSent},
    {"MainChinese", 52, 52, ":U4#", 0,
     "已连接.\r\n正在初始化...... 完成。\r\n正在升级...... \r\n主板已成功升级！\r\n", true},
    {"RaChinese", 53, 53, ":U5#", 1,
     "已连接.\r\n正在初始化...... 完成。\r\n正在升级...... \r\n赤经板已经成功升级！\r\n", true},
    {"DecChinese", 2, 2, ":U002#", 2,
     "已连接.\r\n正在初始化...... 完成。\r\n正在升级...... \r\n赤纬板已经成功升级！\r\n", true},
    {"HcCarryingMainChinese", 0, 0, ":U000#", 0,
     "已连接.\r\n正在初始化...... 完成。\r\n正在升级...... \r\n手柄已成功升级！\r\n", true},
    // Refusals: the board in its boot loader is not one the requested firmware is for.
    {"MainAskedRaAnswers", 52, 53, ":U4#", -1,
     "Failed.\r\nRA board is in upgrading mode.\r\nBut you have selected firmware of Main board to "
     "upgrade.\r\nFailed.\r\n"},
    {"RaAskedMainAnswers", 53, 52, ":U5#", -1,
     "Failed.\r\nMain board is in upgrading mode.\r\nBut you have selected firmware of RA board to "
     "upgrade.\r\nFailed.\r\n"},
    {"HcAskedOldMainAnswers", 4, 0, ":U004#", -1,
     "Failed.\r\nHand Controller is in upgrading mode.\r\nBut you have selected firmware of  to "
     "upgrade.\r\nFailed.\r\n"},
    {"UnnamedBoardAnswers", 52, 5, ":U4#", -1, "Failed.\r\nFailed.\r\n"},
    {"OldMainAskedHandControllerAnswers", 0, 4, ":U000#", -1, "Failed.\r\nFailed.\r\n"},
    {"UndetectedBoardAnswers", 53, 15, ":U5#", -1, "Failed.\r\nFailed.\r\n"},
    {"OldDecAskedRaVariantAnswers", 2, 3, ":U002#", -1,
     "Failed.\r\nRA board is in upgrading mode.\r\nBut you have selected firmware of Dec board to "
     "upgrade.\r\nFailed.\r\n"},
    {"MismatchChinese", 52, 53, ":U4#", -1,
     "失败。\r\n赤经板 在升级模式下。\r\n但是你选择了主板固件进行升级。\r\n失败。\r\n", true},
};

INSTANTIATE_TEST_SUITE_P(Boards, LegacyBoardTest, ::testing::ValuesIn(kBoardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The data loop's end, byte for byte --------------------------------------------------------

struct ImageCase {
    const char* name;
    uint32_t length;
    int blocks;  // data blocks the boot loader receives
};
// Test names in the output, not the bytes of the case.
void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

class LegacyImageTest : public LegacyRunTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(LegacyImageTest, SendsTheImageAndEndsWithAShortBlock) {
    const ImageCase& c = GetParam();
    FakeMountConfig config;
    config.boards = {OldBoard(52)};
    Start(config);
    // Only section 0 has data, and the main board at code 52 takes section 0, so the flash holds
    // exactly c.length bytes.
    LoadPackage({c.length, 0, 0, 0, 0, 0}, 1);
    ASSERT_TRUE(rig->Open());

    ASSERT_TRUE(rig->engine.UpgradeLegacyBoard(52));

    const auto flashes = rig->mount.Flashes();
    ASSERT_EQ(flashes.size(), 1u);
    // Compared with the case's own count as well as the count ExpectFlashed computes, so a wrong
    // formula in either shows up.
    EXPECT_EQ(flashes[0].dataBlocks, c.blocks);
    ExpectFlashed(flashes[0], sections[0]);
    ExpectNoErrorsAtTheDevice();
    // The bar runs from 0 to the image's size and ends there.
    const auto events = rig->sink.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "max:" + std::to_string(c.length)),
              events.end());
    std::string lastValue;
    for (const std::string& e : events) {
        // rfind with position 0 tests for a "value:" prefix; the last such event must reach the
        // full length.
        if (e.rfind("value:", 0) == 0) {
            lastValue = e;
        }
    }
    EXPECT_EQ(lastValue, "value:" + std::to_string(c.length));
}

// PastTheBlockNumberWrap is 262144 bytes, 257 whole blocks, so 258 blocks reach the loader, the
// last one all filler.
const ImageCase kImageCases[] = {
    {"OneByte", 1, 1},
    {"ShortBlock", 1000, 1},
    {"OneWholeBlock", 1024, 2},
    {"TwoWholeBlocks", 2048, 3},
    {"OneMoreThanABlock", 1025, 2},
    // Block numbers wrap after 255; the last whole block is followed by filler.
    {"PastTheBlockNumberWrap", 257 * 1024, 258},
};

INSTANTIATE_TEST_SUITE_P(Images, LegacyImageTest, ::testing::ValuesIn(kImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Section 0 has length 0 while the main board is selected; the board is entered and connected, yet
// initialization fails before any block.
TEST_F(LegacyRunTest, EmptySectionFailsBeforeAnythingIsSent) {
    Start(NewerBoards());
    LoadPackage({0, 810, 920, 0, 0, 0}, 1);
    Select(true, false, false, false);

    Run();

    EXPECT_EQ(Status(),
              "Connecting .... " + kEntered + "Connected.\r\nInitializing .... Failed.\r\n");
    EXPECT_FALSE(DeviceReceived("block0"));
    EXPECT_TRUE(rig->mount.Flashes().empty());
    EXPECT_FALSE(State().app.running);
}

// ---- The plan ----------------------------------------------------------------------------------

struct PlanCase {
    const char* name;
    // Chooses which boards the package's sections are planned for, as the cases below show.
    uint8_t hcFlag;
    // Index order of the four Select flags, in the order Select takes them.
    std::array<bool, 4> ticked;  // main, RA, Dec, hand controller
    std::vector<std::string> commands;
    // Expected section index for each flash, in the order the flashes happen.
    std::vector<int> sections;  // in the order flashed
};
// Test names in the output, not the bytes of the case.
void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

class LegacyPlanTest : public LegacyRunTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(LegacyPlanTest, FlashesTheTickedBoardsMainFirst) {
    const PlanCase& c = GetParam();
    FakeMountConfig config = NewerBoards();
    // Codes 0, 1 and 2 are added so the plans for flag 0 and unknown flags find a board to answer.
    for (int32_t code : {0, 1, 2}) {
        config.boards.push_back(OldBoard(code));
    }
    Start(config);
    LoadPackage(kSmallSections, c.hcFlag);
    Select(c.ticked[0], c.ticked[1], c.ticked[2], c.ticked[3]);

    Run();

    EXPECT_EQ(Commands(), c.commands);
    ExpectSections(c.sections);
    const std::string status = Status();
    EXPECT_THAT(status, ::testing::EndsWith("All Done.\r\n"));
    // Counts every occurrence of the restart line; at + 1 moves past the one just found.
    size_t restarts = 0;
    for (size_t at = status.find("Device restarting ....\r\n"); at != std::string::npos;
         at = status.find("Device restarting ....\r\n", at + 1)) {
        ++restarts;
    }
    // A restart is printed between two boards but not after the last: four flashes in
    // AllFourInOrder give three restarts.
    EXPECT_EQ(restarts, c.sections.size() - 1);
    EXPECT_FALSE(State().app.running);
    ExpectNoErrorsAtTheDevice();
}

// The hand controller is always flashed last with section 5 when it is ticked, after main, RA and
// Dec in that order.
const PlanCase kPlanCases[] = {
    {"MainAndDec", 1, {true, false, true, false}, {":U4#", ":U#", ":U6#", ":U#"}, {0, 2}},
    {"AllFourInOrder",
     2,
     {true, true, true, true},
     {":U4#", ":U#", ":U5#", ":U#", ":U6#", ":U#", ":U004#", ":U#"},
     {0, 1, 2, 5}},
    {"HandControllerOnly", 255, {false, false, false, true}, {":U004#", ":U#"}, {5}},
    // With flag 0 the hand controller carries the main firmware as code 0.
    {"OldBoards",
     0,
     {true, true, true, false},
     {":U000#", ":U#", ":U001#", ":U#", ":U002#", ":U#"},
     {0, 1, 2}},
    // Any other flag leaves every planned slot at code 0.
    {"UnknownFlag", 3, {true, true, false, false}, {":U000#", ":U#", ":U000#", ":U#"}, {0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Plans, LegacyPlanTest, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LegacyRunTest, NothingSelectedNeverOpensThePort) {
    Start(NewerBoards());
    LoadPackage(kSmallSections, 1);
    Select(false, false, false, false, false);

    Run();

    // Exactly these two events: nothing else is reported and the bar is never set.
    EXPECT_EQ(rig->sink.Events(),
              (std::vector<std::string>{"append:Nothing has been selected!\r\n", "idle"}));
    EXPECT_TRUE(rig->mount.RawInput().empty());
    EXPECT_FALSE(rig->port.IsOpen());
    // The file that validation left open is closed even though nothing was sent.
    EXPECT_FALSE(State().file.firmwareStream);
    EXPECT_FALSE(State().app.running);
}

TEST_F(LegacyRunTest, PortThatCannotBeOpened) {
    // Start is called each pass, so both passes begin from a fresh rig and fresh file.
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "running");
        Start(NewerBoards());
        LoadPackage(kSmallSections, 1);
        Select(true, false, false, false);
        State().selection.selectedPortName = dir.File("no-such-port");
        // UpgradeWorker is called directly instead of Run so that running can be left false for
        // the cancelled pass.
        State().app.running = !cancelled;
        State().link.linkError = false;

        rig->engine.UpgradeWorker();

        // When running is false, the cancel message replaces the port error.
        EXPECT_EQ(Status(),
                  cancelled ? "\r\nUser cancelled!\r\n" : "Cannot open communication port!\r\n");
        EXPECT_EQ(rig->sink.IdleCount(), 1);
        EXPECT_TRUE(rig->mount.RawInput().empty());
    }
}

// ---- Boards already waiting in their boot loaders ----------------------------------------------

TEST_F(LegacyRunTest, WaitingMainBoardIsFlashedAndNotPlannedAgain) {
    FakeMountConfig config = NewerBoards();
    // Board 52 answers the first query already in its boot loader, so no kEntered text appears in
    // the status.
    config.waitingAtStart = {0};  // board 52
    Start(config);
    LoadPackage(kSmallSections, 1);
    Select(true, false, false, false);

    Run();

    // Asked for its code by the run and again before the transfer, never entered by command.
    EXPECT_EQ(Commands(), (std::vector<std::string>{":U#", ":U#"}));
    ExpectSections({0});
    EXPECT_EQ(Status(), "Connecting .... " + kMainDone +
                            "Device restarting ....\r\nEverything is up to date. All Done.\r\n");
    ExpectNoErrorsAtTheDevice();
}

TEST_F(LegacyRunTest, BoardsWaitingOneAfterAnotherAreFlashedInTheOrderTheyAnswer) {
    FakeMountConfig config = NewerBoards();
    // Neither Dec nor main is selected, yet the waiting Dec board is flashed first because it
    // answers first.
    config.waitingAtStart = {2, 1};  // Dec, then RA
    Start(config);
    LoadPackage(kSmallSections, 1);
    Select(false, true, false, false);

    Run();

    // Each waiting board is queried twice, as with the main board above, and neither is entered by
    // command.
    EXPECT_EQ(Commands(), (std::vector<std::string>(4, ":U#")));
    ExpectSections({2, 1});
    EXPECT_EQ(Status(), "Connecting .... " + kDecDone + "Device restarting ....\r\n" +
                            "Connecting .... " + kRaDone +
                            "Device restarting ....\r\nEverything is up to date. All Done.\r\n");
}

TEST_F(LegacyRunTest, WaitingBoardOfUnknownTypeEndsTheRun) {
    FakeMountConfig config;
    // Code 15 is a code no case above names, so the board cannot be matched to any section.
    config.boards = {OldBoard(15)};
    config.waitingAtStart = {0};
    Start(config);
    LoadPackage(kSmallSections, 1);
    // Even with every box ticked, including Intelligent Select, the unknown waiting board ends the
    // run before any plan.
    Select(true, true, true, true, true);

    Run();

    EXPECT_EQ(Status(), "Unable to detect the type of device!");
    // No version is asked and nothing is sent.
    EXPECT_EQ(Commands(), (std::vector<std::string>{":U#"}));
    EXPECT_TRUE(rig->mount.Flashes().empty());
    EXPECT_FALSE(State().app.running);
}

// ---- Intelligent Select ------------------------------------------------------------------------

struct IntelligentCase {
    const char* name;
    uint8_t hcFlag;
    // Reply to ":FW1#", built from the main and hand-controller dates.
    std::string fw1;
    // Reply to ":FW2#", built from the RA and Dec dates.
    std::string fw2;
    // Expected start of the status, the version report printed before any board is entered.
    std::string report;
    std::vector<std::string> enterCommands;  // the boards planned, in the order flashed
};
// Test names in the output, not the bytes of the case.
void PrintTo(const IntelligentCase& c, std::ostream* os) {
    *os << c.name;
}

class LegacyIntelligentTest : public LegacyRunTest,
                              public ::testing::WithParamInterface<IntelligentCase> {};

TEST_P(LegacyIntelligentTest, ComparesTheDeviceVersionsWithTheFile) {
    const IntelligentCase& c = GetParam();
    FakeMountConfig config = NewerBoards();
    // Code 0 is added so flag 0 plans have a board that answers ":U000#".
    config.boards.push_back(OldBoard(0));
    config.replies[":FW1#"] = c.fw1;
    config.replies[":FW2#"] = c.fw2;
    Start(config);
    LoadPackage(kSmallSections, c.hcFlag);
    Select(false, false, false, false, true);

    Run();

    // Both versions are always asked first, then each planned board is entered and queried.
    std::vector<std::string> expected{":FW1#", ":FW2#"};
    for (const std::string& enter : c.enterCommands) {
        expected.push_back(enter);
        expected.push_back(":U#");
    }
    EXPECT_EQ(Commands(), expected);
    const std::string status = Status();
    EXPECT_THAT(status, ::testing::StartsWith(c.report));
    // When nothing differs, the report is followed directly by the up-to-date line and no board is
    // entered.
    if (c.enterCommands.empty()) {
        EXPECT_EQ(status, c.report + "Everything is up to date. All Done.\r\n");
    } else {
        EXPECT_THAT(status, ::testing::EndsWith("All Done.\r\n"));
        EXPECT_EQ(rig->mount.Flashes().size(), c.enterCommands.size());
    }
    ExpectNoErrorsAtTheDevice();
}

// Builds the version report in the order main, RA, Dec, then the optional hand-controller line,
// which is left empty for flag 0.
std::string Report(const std::string& main, const std::string& ra, const std::string& dec,
                   const std::string& hcLine = "") {
    return "Mainboard version of the device:" + main + "\r\nRA Version of the device:" + ra +
           "\r\nDec Version of the device:" + dec + "\r\n" + hcLine;
}

// A hand-controller date above 600000 is reported less 400000 under the 6155 label: kFileHC +
// 400000 is 640618 and shows as 240618, equal to the file, so it is not planned.
const IntelligentCase kIntelligentCases[] = {
    {"AllEqual",
     1,
     FirmwareDatesReply(kFileMain, kFileHC),
     FirmwareDatesReply(kFileRA, kFileDec),
     Report("210315", "220416", "230517", "6152 HC Version of the device:240618\r\n"),
     {}},
    {"NewTypeHandControllerEqual",
     1,
     FirmwareDatesReply(kFileMain, kFileHC + 400000),
     FirmwareDatesReply(kFileRA, kFileDec),
     Report("210315", "220416", "230517", "6155 HC Version of the device:240618\r\n"),
     {}},
    // 600000 is still the old type, which Intelligent Select leaves alone.
    {"OldTypeAtTheBoundary",
     1,
     FirmwareDatesReply(kFileMain, 600000),
     FirmwareDatesReply(kFileRA, kFileDec),
     Report("210315", "220416", "230517", "6152 HC Version of the device:600000\r\n"),
     {}},
    {"NewTypeJustAboveTheBoundary",
     1,
     FirmwareDatesReply(kFileMain, 600001),
     FirmwareDatesReply(kFileRA, kFileDec),
     Report("210315", "220416", "230517", "6155 HC Version of the device:200001\r\n"),
     {":U004#"}},
    {"RaAndMainDiffer",
     2,
     FirmwareDatesReply(210101, kFileHC),
     FirmwareDatesReply(220101, kFileDec),
     Report("210101", "220101", "230517", "6152 HC Version of the device:240618\r\n"),
     {":U4#", ":U5#"}},
    // Flag 0: no hand-controller line; a differing new-type hand controller and main board both
    // plan code 0, flashed once for each.
    {"OldBoardsFlashCodeZeroTwice",
     0,
     FirmwareDatesReply(210101, 640101),
     FirmwareDatesReply(kFileRA, kFileDec),
     Report("210101", "220416", "230517"),
     {":U000#", ":U000#"}},
    // Fields are read leniently: blanks around the digits, a sign, trailing NULs; anything else,
    // or nothing, reads as 0.
    {"BlanksSignAndNul",
     1,
     FirmwareDatesReply(kFileMain, kFileHC),
     std::string(" 2204\0-00017#", 13),
     Report("210315", "002204", "-000017", "6152 HC Version of the device:240618\r\n"),
     {":U5#", ":U6#"}},
    {"PlusSignAndBlankInside",
     1,
     FirmwareDatesReply(kFileMain, kFileHC),
     "+22041 2 5 1#",
     Report("210315", "022041", "000000", "6152 HC Version of the device:240618\r\n"),
     {":U5#", ":U6#"}},
    {"LetterAndOnlyNuls",
     1,
     FirmwareDatesReply(kFileMain, kFileHC),
     std::string("22a416\0\0\0\0\0\0#", 13),
     Report("210315", "000000", "000000", "6152 HC Version of the device:240618\r\n"),
     {":U5#", ":U6#"}},
};

INSTANTIATE_TEST_SUITE_P(Intelligent, LegacyIntelligentTest, ::testing::ValuesIn(kIntelligentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LegacyRunTest, IntelligentSelectWithoutAnAnswerToFw1) {
    FakeMountConfig config = NewerBoards();
    config.replies[":FW2#"] = FirmwareDatesReply(kFileRA, kFileDec);
    Start(config);
    LoadPackage(kSmallSections, 1);
    Select(false, false, false, false, true);
    // The device never answers ":FW1#", so the tool goes on with ":FW2#" and treats the missing
    // reply as all zeros.
    rig->mount.AddFault(Fault::Silence(":FW1#", 0));

    Run();

    // Every field of the missing reply reads 0: the main board differs, the hand controller
    // counts as the old type and is left alone.
    EXPECT_EQ(Commands(), (std::vector<std::string>{":FW1#", ":FW2#", ":U4#", ":U#"}));
    ExpectSections({0});
    EXPECT_EQ(Status(),
              Report("000000", "220416", "230517", "6152 HC Version of the device:000000\r\n") +
                  "Connecting .... " + kEntered + kMainDone + "All Done.\r\n");
    // A zero hand-controller date is not above the boundary, so the hand controller is flagged as
    // the old type.
    EXPECT_FALSE(State().device.hcIsNewType);
}

TEST_F(LegacyRunTest, VersionReportInChinese) {
    FakeMountConfig config = NewerBoards();
    // A new-type hand controller with an equal date, so the Chinese report ends with the
    // up-to-date line and no board is entered.
    config.replies[":FW1#"] = FirmwareDatesReply(kFileMain, kFileHC + 400000);
    config.replies[":FW2#"] = FirmwareDatesReply(kFileRA, kFileDec);
    Start(config);
    LoadPackage(kSmallSections, 1);
    Select(false, false, false, false, true);
    State().app.appliedLanguage = kLanguageChinese;

    Run();

    EXPECT_EQ(Status(),
              "设备的主板版本:210315\r\n设备的赤经板版本:220416\r\n设备的赤纬板版本:230517\r\n"
              "设备的6155手柄版本:240618\r\n所有固件都已更新。全部完成。\r\n");
}

// ---- Hand-controller file ----------------------------------------------------------------------

struct HandControllerCase {
    const char* name;
    bool chinese;
    std::string success;
};
// Test names in the output, not the bytes of the case.
void PrintTo(const HandControllerCase& c, std::ostream* os) {
    *os << c.name;
}

class LegacyHandControllerTest : public LegacyRunTest,
                                 public ::testing::WithParamInterface<HandControllerCase> {};

// The validated file is a hand-controller file and the board already waits, so not one command is
// sent before the data.
TEST_P(LegacyHandControllerTest, WaitingHandControllerGetsTheFileWithoutBeingAsked) {
    const HandControllerCase& c = GetParam();
    Start(WaitingHandController());
    // 3000 bytes is two whole blocks plus 952, so three data blocks are expected.
    LoadHandControllerFile(3000);
    State().app.appliedLanguage = c.chinese ? kLanguageChinese : kLanguageEnglish;

    Run();

    EXPECT_TRUE(Commands().empty());
    const auto flashes = rig->mount.Flashes();
    ASSERT_EQ(flashes.size(), 1u);
    ExpectFlashed(flashes[0], hcImage);
    EXPECT_THAT(Status(), ::testing::EndsWith(c.success));
    ExpectNoErrorsAtTheDevice();
}

const HandControllerCase kHandControllerCases[] = {
    {"English", false,
     "Upgrading .... \r\nHand controller has been successfully upgraded!\r\nAll Done.\r\n"},
    {"Chinese", true, "正在升级...... \r\n手柄已经成功升级！\r\n全部完成。\r\n"},
};

INSTANTIATE_TEST_SUITE_P(HandController, LegacyHandControllerTest,
                         ::testing::ValuesIn(kHandControllerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LegacyRunTest, HandControllerFileNeedsABoardThatAlreadyWaits) {
    FakeMountConfig config = WaitingHandController();
    // Same hand controller, but it is not in its boot loader, so the run has nothing it is allowed
    // to send to.
    config.waitingAtStart.clear();
    Start(config);
    LoadHandControllerFile(3000);

    Run();

    EXPECT_EQ(Status(), "Connecting .... Failed.\r\n");
    // Nothing is sent to bring the board into its boot loader.
    EXPECT_TRUE(rig->mount.RawInput().empty());
    EXPECT_TRUE(rig->mount.Flashes().empty());
    EXPECT_FALSE(State().app.running);
    // The file opened by validation is closed on this failure as well.
    EXPECT_FALSE(State().file.firmwareStream);
}

// ---- The file the Upgrade click validated ------------------------------------------------------

class LegacyValidatedFileTest : public LegacyRunTest,
                                public ::testing::WithParamInterface<NameChangeCase> {
  protected:
    // A package of the same layout (or a longer first section) with other sections.
    static std::vector<uint8_t> OtherPackage(NameChange change) {
        // Same header fields as LoadPackage's, so only the section contents, or the first length,
        // differ.
        LegacyPackageSpec layout;
        layout.lengths = kSmallSections;
        layout.hcFlag = 1;
        if (change == NameChange::RenamedOverOtherLayout) {
            layout.lengths[0] += 100;
        }
        std::vector<uint8_t> bytes = LegacyPackageHeader(layout);
        for (size_t s = 0; s < layout.lengths.size(); ++s) {
            // Patterned from s + 100 instead of s, so data taken from this package would not equal
            // the validated sections.
            const std::vector<uint8_t> section =
                PatternImage(static_cast<int>(s) + 100, layout.lengths[s]);
            bytes.insert(bytes.end(), section.begin(), section.end());
        }
        return bytes;
    }
};

TEST_P(LegacyValidatedFileTest, EveryBoardGetsTheSectionThatWasValidated) {
    const NameChangeCase& c = GetParam();
    Start(NewerBoards());
    LoadPackage(kSmallSections, 1);
    Select(true, false, true, false);
    // EXPECT rather than ASSERT, since this lambda may run inside the worker's status callback and
    // must not return early from the test.
    auto changeName = [&] { EXPECT_TRUE(ChangeName(path, c.change, OtherPackage(c.change))); };
    // The file is changed either before the run or at the first restart, between the main and Dec
    // boards.
    if (c.betweenBoards) {
        rig->sink.WhenStatusShows("Device restarting ....\r\n", changeName);
    } else {
        changeName();
    }

    Run();

    // Main and Dec are entered by command and each gets its section from the package that was
    // validated.
    EXPECT_EQ(Commands(), (std::vector<std::string>{":U4#", ":U#", ":U6#", ":U#"}));
    ExpectSections({0, 2});
    EXPECT_EQ(Status(), "Connecting .... " + kEntered + kMainDone + "Device restarting ....\r\n" +
                            "Connecting .... " + kEntered + kDecDone + "All Done.\r\n");
    EXPECT_FALSE(State().file.firmwareStream);
    // Both the stream and the validated file are released when the run ends.
    EXPECT_FALSE(State().file.validatedFile);
    ExpectNoErrorsAtTheDevice();
}

INSTANTIATE_TEST_SUITE_P(NameChanges, LegacyValidatedFileTest,
                         ::testing::ValuesIn(NameChangeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LegacyRunTest, HandControllerFileIsSentFromTheValidatedFileToo) {
    for (const NameChange change : {NameChange::RenamedOver, NameChange::Deleted}) {
        SCOPED_TRACE(static_cast<int>(change));
        Start(WaitingHandController());
        LoadHandControllerFile(3000);
        // A hand-controller file with the same header but pattern 99, put in place of the
        // validated file.
        std::vector<uint8_t> other = HandControllerBytes({21, 3, 15}, 16);
        const std::vector<uint8_t> otherImage = PatternImage(99, 3000);
        other.insert(other.end(), otherImage.begin(), otherImage.end());
        ASSERT_TRUE(ChangeName(path, change, other));

        Run();

        const auto flashes = rig->mount.Flashes();
        ASSERT_EQ(flashes.size(), 1u);
        // The flashed data is still the pattern-9 image that was validated.
        ExpectFlashed(flashes[0], hcImage);
        EXPECT_THAT(Status(), ::testing::EndsWith("All Done.\r\n"));
        EXPECT_FALSE(State().file.validatedFile);
    }
}

// ---- Cancel ------------------------------------------------------------------------------------

TEST_F(LegacyRunTest, CancelWhileSendingStopsAfterTheCurrentBlock) {
    FakeMountConfig config = NewerBoards();
    Start(config);
    // 32 KiB gives 33 blocks, so the transfer is still in progress when the third data block is
    // held.
    LoadPackage({32 * 1024, 810, 920, 1030, 1140, 1250}, 1);
    Select(true, true, false, false);
    // The third block's answer waits until the stop has landed, while the tool waits for it.
    rig->mount.AddFault(Fault::Hold("data3"));
    State().app.running = true;
    State().link.linkError = false;

    // Run would block the test thread, so the worker runs on its own thread while the test stops
    // it.
    std::thread worker([this] { rig->engine.UpgradeWorker(); });
    const bool reachedData3 = rig->mount.WaitForReceived("data3", kPatience);
    // StopRun must come before ReleaseHeld; released first, the worker could go on to further
    // blocks before it sees the stop.
    State().StopRun();
    rig->mount.ReleaseHeld();
    worker.join();

    // Checked only after join, so a failure here never leaves a joinable std::thread behind, which
    // would call std::terminate.
    ASSERT_TRUE(reachedData3);
    const std::string status = Status();
    EXPECT_THAT(status, ::testing::EndsWith("\r\nUser cancelled!\r\n"));
    EXPECT_EQ(status.find("Failed."), std::string::npos);
    EXPECT_EQ(status.find("All Done."), std::string::npos);
    // The transfer is left without its end frame, and the record below stays incomplete.
    EXPECT_FALSE(DeviceReceived("eot"));
    // The RA board after it is never started.
    EXPECT_EQ(Commands(), (std::vector<std::string>{":U4#", ":U#"}));
    const auto flashes = rig->mount.Flashes();
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_FALSE(flashes[0].complete);
    EXPECT_FALSE(State().app.running);
    EXPECT_FALSE(rig->port.IsOpen());
}

}  // namespace
}  // namespace corvane::test
