// Device commands and detection: ":DeviceInfo#", the reply shapes, and the boot loaders' ":U#",
// against a fake mount on a pty.
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <string>
#include <vector>

#include "core/texts.h"
#include "support/mount_rig.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// This is the English text. The sink shows it whenever appliedLanguage is not 1, and the
// undetected-device checks compare the sink's events against it.
const std::string kUndetected = "Unable to detect the type of device!";

// Turns the raw bytes the mount took in into a string, so one EXPECT_EQ can compare them with a
// command.
std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Copies to the start of rxBuf and leaves the bytes after it untouched. Callers that need a clean
// tail fill the buffer first, and the bytes must fit in its 1030.
void PutRx(ProgramState& state, const std::string& bytes) {
    std::copy(bytes.begin(), bytes.end(), state.link.rxBuf.begin());
}

// ---- ":DeviceInfo#" --------------------------------------------------------------------------

struct DetectCase {
    const char* name;
    // Thirteen bytes: twelve digits, then '#'. Of the digits, four give the mount, four the
    // accessory, and four go unread.
    std::string reply;  // what the running firmware answers
    // Zero means nothing supported was found. An accessory comes out as 10000 plus its number, so
    // "0002" gives 10002.
    int32_t expectedModel;
};
// Test names in the output, not the bytes of the case.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

// Each DetectCase runs as its own test, named by the case's name.
class DetectDeviceTypeTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectDeviceTypeTest, KeepsOnlySupportedModels) {
    const DetectCase& c = GetParam();
    FakeMountConfig config;
    config.replies[":DeviceInfo#"] = c.reply;
    MountRig rig(config);
    ASSERT_TRUE(rig.Open());
    // The preset shows that detection overwrites an earlier model, including with 0 when nothing
    // is supported.
    rig.state.device.deviceModel = 77;  // a leftover from an earlier run

    rig.engine.DetectDeviceType();

    EXPECT_EQ(rig.state.device.deviceModel, c.expectedModel);
    // Waits until the mount has taken in one command, then checks that ":DeviceInfo#" was the only
    // thing sent.
    EXPECT_EQ(rig.mount.AwaitReceived(1), std::vector<std::string>{":DeviceInfo#"});
    EXPECT_TRUE(rig.sink.Events().empty()) << "detection reports nothing itself";
}

// The mount field is tried first. "012600980000#" gives 126 and the accessory 98 is never used.
// When the mount is unsupported the accessory is tried: "002400050000#" gives 10000 + 5 = 10005.
// Among these cases the mounts 9, 22, 49, 60, 73, 120, 126, 9998 and 9999 and the accessories 02,
// 05, 98 and 99 are kept. A reply that is not exactly twelve digits and a '#' gives 0.
const DetectCase kDetectCases[] = {
    {"Mount49", "004900000000#", 49},
    {"Mount23IsNoModelAndAccessory00Neither", "002300000000#", 0},
    {"Accessory02", "000000020000#", 10002},
    {"Mount9999", "999900000000#", 9999},
    {"MountTakenBeforeAccessory", "012600980000#", 126},
    {"Accessory99", "000000990000#", 10099},
    {"Accessory01IsNotSupported", "000000010000#", 0},
    {"Mount9", "000900000000#", 9},
    {"Mount8IsNotSupported", "000800000000#", 0},
    {"Mount22", "002200000000#", 22},
    {"Mount24FallsThroughToAccessory05", "002400050000#", 10005},
    {"Mount61FallsThroughToAccessory98", "006100980000#", 10098},
    {"Mount60", "006000000000#", 60},
    {"Mount73", "007300000000#", 73},
    {"Mount74IsNotSupported", "007400000000#", 0},
    {"Mount119IsNotSupported", "011900000000#", 0},
    {"Mount120", "012000000000#", 120},
    {"Mount127IsNotSupported", "012700000000#", 0},
    {"Mount9997IsNotSupported", "999700000000#", 0},
    {"Mount9998", "999800000000#", 9998},
    {"Accessory06IsNotSupported", "000000060000#", 0},
    {"Accessory97IsNotSupported", "000000970000#", 0},
    {"UninterpretedBytesMayHoldAnyDigits", "004998019999#", 49},
    {"TwelveBytesOnly", "004900000000", 0},
    {"LetterAmongTheDigits", "00490000A000#", 0},
    {"NoHashAtTheEnd", "0049000000000", 0},
    {"NoReply", "", 0},
};

INSTANTIATE_TEST_SUITE_P(Commands, DetectDeviceTypeTest, ::testing::ValuesIn(kDetectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Commands, DetectDeviceTypeStopsWhenTheSendLeftLinkErrorSet) {
    // Whatever set the flag: detection does not read a reply then.
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    // Set after Open, which is where the send's own check would otherwise begin.
    rig.state.link.linkError = true;
    rig.state.device.deviceModel = 49;
    rig.engine.DetectDeviceType();
    // The model is cleared even though no reply was read.
    EXPECT_EQ(rig.state.device.deviceModel, 0);
    // The reply is still waiting, unread.
    EXPECT_TRUE(rig.mount.WaitForPendingToHost(13, kPatience));
}

// The port is never opened here, so the send fails and sets linkError, and detection clears the
// leftover 49.
TEST(Commands, DetectDeviceTypeOnAClosedPortFindsNothing) {
    MountRig rig;
    rig.state.device.deviceModel = 49;
    rig.engine.DetectDeviceType();
    EXPECT_EQ(rig.state.device.deviceModel, 0);
    EXPECT_TRUE(rig.state.link.linkError);
}

// Bytes from the tenth on are held, so the 13-byte read times out with only part of the reply in
// hand.
TEST(Commands, DetectDeviceTypeWithAReplyThatComesTooLate) {
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    // The last three bytes come only after the read has given up on them.
    rig.mount.AddFault(Fault::Hold(":DeviceInfo#", 10));
    rig.engine.DetectDeviceType();
    // Released only after DetectDeviceType has returned, so the late bytes cannot rescue the read.
    // Releasing also leaves the mount with no held output before the rig is destroyed.
    rig.mount.ReleaseHeld();
    EXPECT_EQ(rig.state.device.deviceModel, 0);
    EXPECT_TRUE(rig.state.link.linkError);
}

// ---- Reply shapes ------------------------------------------------------------------------------

TEST(Commands, IsDigitsHashWantsDigitsThenAHash) {
    // n counts the '#': the first n-1 bytes must all be ASCII digits and byte n-1 must be '#'.
    // Bytes past n do not matter, as "123#9" shows. "#" with n 1 passes with no digits at all. n
    // of 0, -1, or 1031 (one past the 1030-byte buffer) is refused.
    struct Case {
        std::string rx;
        int32_t n;
        bool expected;
    } cases[] = {
        {"123#", 4, true},
        {"12a#", 4, false},
        {"1234", 4, false},
        {"#", 1, true},
        {"1#", 1, false},
        {"123#9", 4, true},
        {"0000000000000", 13, false},
        {"#23#", 4, false},
        {"", 0, false},
        {"", 1031, false},
        {"", -1, false},
    };
    ProgramState state;
    RecordingReportSink sink(&state);
    UpgradeEngine engine(state, sink);
    for (const Case& c : cases) {
        // Cleared for each case because PutRx leaves the previous case's longer bytes in place.
        state.link.rxBuf.fill(0);
        PutRx(state, c.rx);
        EXPECT_EQ(engine.IsDigitsHash(c.n), c.expected) << c.rx << " n=" << c.n;
    }
}

// 1030 is the full rxBuf: 1029 digits and the '#' at the last index pass, so the whole buffer is a
// valid n.
TEST(Commands, IsDigitsHashOverTheWholeBuffer) {
    ProgramState state;
    RecordingReportSink sink(&state);
    UpgradeEngine engine(state, sink);
    state.link.rxBuf.fill('7');
    state.link.rxBuf[1029] = '#';
    EXPECT_TRUE(engine.IsDigitsHash(1030));
}

// A valid reply is six digits, then either six 'x' or six digits, then '#'. Six digits in the
// second field mean a second board, as in "210101220202#". A mixed field, an uppercase 'X', a
// letter in the first date, a missing '#' and thirteen zero bytes are all refused.
TEST(Commands, ParseFirmwareDatesReplyChecksTheShapeAndNotesASecondBoard) {
    struct Case {
        std::string rx;
        bool expected;
        bool secondBoard;  // only when expected
    } cases[] = {
        {"210101xxxxxx#", true, false},        {"210101220202#", true, true},
        {"210101xx1234#", false, false},       {"21010122020x#", false, false},
        {"2101012202021", false, false},       {"21010Axxxxxx#", false, false},
        {"210101xxxxx1#", false, false},       {"210101Xxxxxx#", false, false},
        {std::string(13, '\0'), false, false},
    };
    for (const Case& c : cases) {
        // Each case runs with the flag preset both ways. A refused reply must leave either value
        // as it was, and an accepted one must set it from the second field whatever it held
        // before.
        for (bool before : {false, true}) {
            ProgramState state;
            RecordingReportSink sink(&state);
            UpgradeEngine engine(state, sink);
            PutRx(state, c.rx);
            state.device.secondBoardPresent = before;
            EXPECT_EQ(engine.ParseFirmwareDatesReply(13), c.expected) << c.rx;
            EXPECT_EQ(state.device.secondBoardPresent, c.expected ? c.secondBoard : before)
                << c.rx << " before=" << before;
        }
    }
}

// FirmwareDatesReply(230501, 230502) puts digits into both fields, so the parse notes a second
// board. This goes through the real send and receive path rather than PutRx.
TEST(Commands, FirmwareDatesFromTheMountParse) {
    FakeMountConfig config;
    config.replies[":FW1#"] = FirmwareDatesReply(230501, 230502);
    MountRig rig(config);
    ASSERT_TRUE(rig.Open());
    rig.engine.SendCommand(":FW1#");
    rig.engine.Receive(13, false);
    EXPECT_TRUE(rig.engine.ParseFirmwareDatesReply(13));
    EXPECT_TRUE(rig.state.device.secondBoardPresent);
}

// ---- ":U#" to a current boot loader -------------------------------------------------------------

// A board waiting in its boot loader that answers ":U#" with `reply` (nothing at all when it is
// empty) and sends no "C" of its own, so that the only bytes are the scripted ones.
struct WaitingBoardRig : MountRig {
    // Defaults to a board that sends no "C", so the scripted reply is the only thing the query
    // reads.
    explicit WaitingBoardRig(const std::string& reply, bool sendsC = false,
                             std::chrono::milliseconds cInterval = 50ms)
        : MountRig(Config(reply, sendsC, cInterval)) {
        // Without this fault, an empty reply would still let the fake board answer with its own
        // reply. The fault makes the ":U#" go unanswered.
        if (reply.empty()) {
            mount.AddFault(Fault::Silence(":U#", 0));
        }
    }
    // One board, index 0 in waitingAtStart, so the mount starts in that board's boot loader rather
    // than in running firmware.
    static FakeMountConfig Config(const std::string& reply, bool sendsC,
                                  std::chrono::milliseconds cInterval) {
        FakeMountConfig config;
        FakeBoard board;
        board.queryReply = reply;
        board.sendsC = sendsC;
        config.boards = {board};
        config.waitingAtStart = {0};
        config.cInterval = cInterval;
        return config;
    }
};

struct BootCodeCase {
    const char* name;
    std::string reply;
    int32_t expectedCode;
    // Preset true before each query. After the query, true is expected only for code 55, or for a
    // reply that never gave three digits.
    bool code55After;  // code55Seen starts true
};
// Test names in the output, not the bytes of the case.
void PrintTo(const BootCodeCase& c, std::ostream* os) {
    *os << c.name;
}

class QueryBootCodeTest : public ::testing::TestWithParam<BootCodeCase> {};

// Among these cases, valid codes are 4, 20, 55 and 71; 3, 19, 72 and 520 are refused. An optional
// single 'C' is skipped, three digits form the code, and a fourth byte is read but not examined.
// Parsed but refused codes still clear code55Seen. Replies without three digits leave it as it
// was.
TEST_P(QueryBootCodeTest, ReadsTheBoardCode) {
    const BootCodeCase& c = GetParam();
    WaitingBoardRig rig(c.reply);
    ASSERT_TRUE(rig.Open());
    // A valid code must clear linkError even when it was already set before the query.
    rig.state.link.linkError = true;  // a valid code clears it, whatever came before
    rig.state.device.code55Seen = true;

    const int32_t code = rig.engine.QueryBootCode();

    EXPECT_EQ(code, c.expectedCode);
    EXPECT_EQ(rig.state.device.code55Seen, c.code55After);
    EXPECT_EQ(rig.mount.AwaitReceived(1), std::vector<std::string>{":U#"});
    // A failed query ends the run: the undetected text is appended, the sink goes idle, the port
    // is closed and running is cleared.
    if (code == kNoBoardCode) {
        EXPECT_EQ(rig.sink.Events(), (std::vector<std::string>{"append:" + kUndetected, "idle"}));
        EXPECT_FALSE(rig.port.IsOpen()) << "the run's link is ended";
        EXPECT_FALSE(rig.state.app.running);
    } else {
        EXPECT_FALSE(rig.state.link.linkError);
        EXPECT_TRUE(rig.sink.Events().empty());
        EXPECT_TRUE(rig.port.IsOpen());
    }
}

// "0207" gives 20 because its fourth byte is never looked at. "020" gives 20 too: the missing
// fourth byte does not cost the code. "CC020" fails because only one leading 'C' is skipped.
const BootCodeCase kBootCodeCases[] = {
    {"OneCSkipped", "C020x", 20, false},
    {"HandController", "004x", 4, false},
    {"Code55", "055x", 55, true},
    {"Highest", "071x", 71, false},
    {"LastByteNotExamined", "0207", 20, false},
    {"LastByteNeverCame", "020", 20, false},
    {"TwoCs", "CC020", kNoBoardCode, true},
    {"Code19IsInvalid", "019x", kNoBoardCode, false},
    {"Code72IsInvalid", "072x", kNoBoardCode, false},
    {"Code3IsInvalid", "003x", kNoBoardCode, false},
    {"Code520IsInvalid", "520x", kNoBoardCode, false},
    {"NoAnswer", "", kNoBoardCode, true},
    {"FirstByteNoDigit", "A20x", kNoBoardCode, true},
    {"SecondDigitMissing", "0A0x", kNoBoardCode, true},
    {"ThirdDigitMissing", "02Ax", kNoBoardCode, true},
    {"OnlyOneDigit", "0", kNoBoardCode, true},
};

INSTANTIATE_TEST_SUITE_P(Commands, QueryBootCodeTest, ::testing::ValuesIn(kBootCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Commands, QueryBootCodeIgnoresACThatCameBeforeTheQuestion) {
    // A real waiting boot loader keeps sending "C"; the one that came before ":U#" is dropped.
    WaitingBoardRig rig("021x", true, 10000ms);  // one "C" at start, then none for a while
    ASSERT_TRUE(rig.Open());
    ASSERT_TRUE(rig.mount.WaitForPendingToHost(1, kPatience));
    rig.mount.SendRaw("C");  // and one more: a second "C" would not be skipped
    // Both bytes are already waiting at the host before the query. Getting 21 therefore shows that
    // input waiting before ":U#" is dropped. Skipping one 'C' would leave "C021x" and fail, as the
    // TwoCs case does.
    ASSERT_TRUE(rig.mount.WaitForPendingToHost(2, kPatience));
    EXPECT_EQ(rig.engine.QueryBootCode(), 21);
}

// The undetected text goes by appliedLanguage: 1 is Chinese, while 0 and the start value 99 are
// English.
TEST(Commands, QueryBootCodeTextFollowsTheAppliedLanguage) {
    struct Case {
        int32_t language;
        std::string text;
    } cases[] = {{0, kUndetected}, {99, kUndetected}, {1, "无法检测设备类型！"}};
    for (const Case& c : cases) {
        // A first byte that is not a digit fails the query without waiting for more bytes.
        WaitingBoardRig rig("A");  // no digit: the answer tells at once
        ASSERT_TRUE(rig.Open());
        rig.state.app.appliedLanguage = c.language;
        EXPECT_EQ(rig.engine.QueryBootCode(), kNoBoardCode);
        EXPECT_EQ(rig.sink.StatusText(), c.text) << c.language;
    }
}

// Never opened: the query fails and makes the same report as a board that gives no code.
TEST(Commands, QueryBootCodeOnAClosedPortReportsAnUndetectedDevice) {
    MountRig rig;
    EXPECT_EQ(rig.engine.QueryBootCode(), kNoBoardCode);
    EXPECT_EQ(rig.sink.Events(), (std::vector<std::string>{"append:" + kUndetected, "idle"}));
}

// ---- ":U#" to an old boot loader ----------------------------------------------------------------

struct LegacyCodeCase {
    const char* name;
    std::string reply;
    int32_t expectedCode;
    bool reported;   // the undetected text and the end of the run
    // A read that falls short sets linkError, and the query adds nothing of its own to that flag.
    bool readFails;  // a reply cut short: the read sets linkError
};
// Test names in the output, not the bytes of the case.
void PrintTo(const LegacyCodeCase& c, std::ostream* os) {
    *os << c.name;
}

class QueryLegacyBootCodeTest : public ::testing::TestWithParam<LegacyCodeCase> {};

// Each case runs with linkError preset both ways, to show the flag moves only through a failed
// read.
TEST_P(QueryLegacyBootCodeTest, ReadsTheOldBoardCode) {
    const LegacyCodeCase& c = GetParam();
    for (bool linkErrorBefore : {false, true}) {
        WaitingBoardRig rig(c.reply);
        ASSERT_TRUE(rig.Open());
        // 240 is a kind that makes the query ask. The test below shows 0 and 208 ask nothing.
        rig.state.file.legacyKind = 240;
        rig.state.link.linkError = linkErrorBefore;

        const int32_t code = rig.engine.QueryLegacyBootCode();

        EXPECT_EQ(code, c.expectedCode);
        EXPECT_EQ(rig.mount.AwaitReceived(1), std::vector<std::string>{":U#"});
        if (c.reported) {
            EXPECT_EQ(rig.sink.Events(),
                      (std::vector<std::string>{"append:" + kUndetected, "idle"}));
        } else {
            EXPECT_TRUE(rig.sink.Events().empty());
            // The query neither reads nor clears the flag; only a failed read sets it.
            EXPECT_EQ(rig.state.link.linkError, linkErrorBefore || c.readFails);
        }
    }
}

// After a leading '0', two more bytes give 10*(second - '0') + (third - '0'), with no digit check.
// "0ABx" gives 188 and "0\x01\x02" gives 10*(1-48) + (2-48) = -516. A lone "0" reads two zero
// bytes, which gives -528, and the read fails. A first byte of '4', '5' or '6' alone gives 52, 53
// or 54. Here 25 and 188 give kNoBoardCode without a report, while '7', "CC" and silence are
// reported.
const LegacyCodeCase kLegacyCodeCases[] = {
    {"TwoDigits", "012x", 12, false, false},
    {"OneCSkipped", "C012x", 12, false, false},
    {"Zero", "000x", 0, false, false},
    {"Nineteen", "019x", 19, false, false},
    {"MainBoard", "4x", 52, false, false},
    {"RaBoard", "5x", 53, false, false},
    {"DecBoard", "6x", 54, false, false},
    {"TrailingByteNeverCame", "5", 53, false, true},
    {"TwentyFiveIsNoBoardButSilent", "025x", kNoBoardCode, false, false},
    {"ZeroThenNothing", "0", -528, false, true},
    {"LettersTakenAsTheyCome", "0ABx", kNoBoardCode, false, false},  // 10*17 + 18 = 188
    {"ControlBytesTakenAsTheyCome", std::string("0\x01\x02x", 4), -516, false, false},
    {"Seven", "7", kNoBoardCode, true, false},
    {"TwoCs", "CC012", kNoBoardCode, true, false},
    {"NoAnswer", "", kNoBoardCode, true, true},
};

INSTANTIATE_TEST_SUITE_P(Commands, QueryLegacyBootCodeTest, ::testing::ValuesIn(kLegacyCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Kinds 0 and 208 make the query return kNoBoardCode at once, with no report and nothing sent.
TEST(Commands, QueryLegacyBootCodeAsksNothingForAnyOtherFile) {
    for (int32_t kind : {0, 208}) {
        WaitingBoardRig rig("012x");
        ASSERT_TRUE(rig.Open());
        rig.state.file.legacyKind = kind;
        EXPECT_EQ(rig.engine.QueryLegacyBootCode(), kNoBoardCode);
        EXPECT_TRUE(rig.sink.Events().empty());
        // The next command is the first thing the board hears.
        rig.engine.SendCommand(":U#");
        // Waiting for the board's four-byte answer ensures the mount has taken in all that was
        // sent before RawInput is read.
        rig.engine.Receive(4, false);
        EXPECT_EQ(Bytes(rig.mount.RawInput()), ":U#") << kind;
    }
}

// ---- The two standard failure reports
// ------------------------------------------------------------

TEST(Commands, ReportFailedAppendsTheFailedTextOnly) {
    // Languages other than 1 append the English text, which ends in CR LF.
    struct Case {
        int32_t language;
        std::string text;
    } cases[] = {{0, "Failed.\r\n"}, {1, "失败。\r\n"}, {99, "Failed.\r\n"}, {2, "Failed.\r\n"}};
    for (const Case& c : cases) {
        MountRig rig;
        ASSERT_TRUE(rig.Open());
        rig.state.app.appliedLanguage = c.language;
        // ReportFailed only appends its text: the port stays open and running stays set.
        rig.engine.ReportFailed();
        EXPECT_EQ(rig.sink.Events(), std::vector<std::string>{"append:" + c.text}) << c.language;
        EXPECT_TRUE(rig.port.IsOpen());
        EXPECT_TRUE(rig.state.app.running);
    }
}

TEST(Commands, ReportUndetectedDeviceEndsTheRunsLink) {
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    // Returns kNoBoardCode so a query can return this call's result directly. It also closes the
    // port and clears running.
    EXPECT_EQ(rig.engine.ReportUndetectedDevice(), kNoBoardCode);
    EXPECT_EQ(rig.sink.Events(), (std::vector<std::string>{"append:" + kUndetected, "idle"}));
    EXPECT_FALSE(rig.port.IsOpen());
    EXPECT_FALSE(rig.state.app.running);
}

}  // namespace
}  // namespace corvane::test
