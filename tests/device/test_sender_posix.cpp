// Flashing one board of a package over the real serial layer into the fake mount: the frames on
// the wire, the texts in both languages, the progress reports and every way a board can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/package_rig.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// English texts in the order they pile up in the status window; each ends mid-line, so the next
// step's text carries on from it, e.g. kEntering ends with "Entering upgrading mode .... " and
// kAccepted begins "Success.".
const std::string kEntering = "Currently not in upgrading mode.\r\nEntering upgrading mode .... ";
const std::string kAccepted = "Success.\r\nConnecting .... ";
const std::string kConnected = "Connected.\r\nInitializing .... ";
const std::string kComplete = "Complete.\r\nUpgrading .... ";
// "Failed.\r\n" ends a line; it follows whichever step was in progress, as in kEntering + kFailed.
const std::string kFailed = "Failed.\r\n";
const std::string kCancelled = "\r\nUser cancelled!\r\n";
const std::string kUndetected = "Unable to detect the type of device!";
const std::string kMainDone = "\r\nMain board has been successfully upgraded!\r\n";

// The Chinese counterparts, built from the same pieces and in the same order as the English ones.
const std::string kEnteringZh = "当前不在升级模式。\r\n正在进入升级模式...... ";
const std::string kAcceptedZh = "成功。\r\n正在连接...... ";
const std::string kConnectedZh = "已连接.\r\n正在初始化...... ";
const std::string kCompleteZh = "完成。\r\n正在升级...... ";
const std::string kFailedZh = "失败。\r\n";
const std::string kCancelledZh = "\r\n用户已取消!\r\n";

// A part for no board, ahead of the board's part, so that the sender has to skip it.
constexpr RigPart kFiller{99, 10240};

// The defaults give a board that answers normally and sends its "C"; failure cases pass a
// queryReply such as "021#" or sendsC false to make the board misbehave.
FakeBoard Board(int32_t code, std::string queryReply = "", bool sendsC = true) {
    FakeBoard board;
    board.code = code;
    board.queryReply = std::move(queryReply);
    board.sendsC = sendsC;
    return board;
}

// waitingAtStart = {0} puts board 0 in its boot loader from the start, so the expected frames
// begin with ":U#" and no entry command such as ":U004#".
FakeMountConfig OneBoard(int32_t code, bool waiting) {
    FakeMountConfig config;
    config.boards = {Board(code)};
    if (waiting) {
        config.waitingAtStart = {0};
    }
    return config;
}

// The "value:" and "max:" reports in order.
Strings ProgressEvents(const RecordingReportSink& sink) {
    Strings out;
    for (const std::string& e : sink.Events()) {
        // rfind(prefix, 0) == 0 is a starts-with test; it ignores the "append:", "running" and
        // "idle" events.
        if (e.rfind("value:", 0) == 0 || e.rfind("max:", 0) == 0) {
            out.push_back(e);
        }
    }
    return out;
}

// What a whole transfer of `size` bytes reports: 0, the maximum, every block, the end.
Strings FullProgress(uint32_t size) {
    // Trace for size 2500: value:0, max:2500, value:1024, value:2048, value:2500, then value:2500
    // once more as the final report. For 1024: value:0, max:1024, value:1024, value:1024.
    Strings out{"value:0", "max:" + std::to_string(size)};
    for (uint32_t sent = 0; sent < size;) {
        // std::min clamps the last, partial block to the size, so no value goes past the maximum.
        sent = std::min<uint32_t>(sent + 1024, size);
        out.push_back("value:" + std::to_string(sent));
    }
    out.push_back("value:" + std::to_string(size));
    return out;
}

// Frame names as the fake mount records them; Frames(0) is just the header and block 0.
Strings Frames(int dataBlocks) {
    Strings out{"header", "block0"};
    for (int i = 1; i <= dataBlocks; ++i) {
        out.push_back("data" + std::to_string(i));
    }
    return out;
}

// a is taken by value so it can be extended and returned without touching the caller's vector.
Strings Concat(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- Images on the wire ----------------------------------------------------------------------

class SenderImageTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SenderImageTest, BoardReceivesHeaderAndImageByteForByte) {
    const uint32_t size = GetParam();
    // Rounds up: 2500 gives 3 blocks, 1024 gives 1, 1 gives 1.
    const int blocks = static_cast<int>((size + 1023) / 1024);
    PackageRig rig;
    // The filler part comes first, so board 20's image is rig.images[1] and its header is
    // RigHeader(1).
    ASSERT_TRUE(rig.LoadPackage({kFiller, {20, size}}));
    FakeMount& mount = rig.StartMount(OneBoard(20, true));
    ASSERT_TRUE(rig.engine.OpenSelectedPort());
    rig.BeginRun();

    ASSERT_TRUE(rig.engine.UpgradeBoard(20));

    const auto flashes = mount.Flashes();
    ASSERT_EQ(flashes.size(), 1u);
    const FlashRecord& got = flashes[0];
    EXPECT_EQ(got.boardCode, 20);
    EXPECT_TRUE(got.complete);
    ASSERT_TRUE(got.hasHeader);
    // The header frame is expected only because the board was already waiting; the hand-controller
    // test below gets none.
    EXPECT_EQ(got.header, RigHeader(1));
    EXPECT_EQ(got.fileName, "0");
    EXPECT_EQ(got.announcedSize, size);
    EXPECT_EQ(got.dataBlocks, blocks);
    EXPECT_EQ(got.data, Padded(rig.images[1]));
    // gtest evaluates the streamed message only when the expectation fails, so front() is called
    // only when Errors() is non-empty.
    EXPECT_TRUE(mount.Errors().empty()) << mount.Errors().front();
    EXPECT_EQ(mount.Received(), Concat(Concat({":U#"}, Frames(blocks)), {"eot", "end"}));

    // The bytes themselves: ":U#", the header frame, block 0, the data blocks, EOT, end block.
    const std::vector<uint8_t> raw = mount.RawInput();
    // ":U#" (3 bytes), the header frame (257), then block 0 (133 = 3 leading bytes + 128 payload +
    // 2 CRC bytes): data starts at byte 393.
    const size_t dataStart = 3 + 257 + 133;
    // Each data block is 1029 bytes (3 + 1024 + 2), then one EOT byte and a 133-byte end block;
    // for 2500 bytes that is 393 + 3 * 1029 + 134 = 3614.
    ASSERT_EQ(raw.size(), dataStart + 1029 * static_cast<size_t>(blocks) + 1 + 133);
    EXPECT_EQ(raw[3], ';');
    // Block 0's expected payload is the file name "0", a zero byte, then the size in decimal,
    // zero-padded to 128 bytes.
    std::vector<uint8_t> block0(128, 0);
    const std::string digits = std::to_string(size);
    block0[0] = '0';
    std::copy(digits.begin(), digits.end(), block0.begin() + 2);
    const uint8_t* b0 = raw.data() + 3 + 257;
    // Leading bytes 1, block number 0 and its complement 0xFF.
    EXPECT_EQ((std::vector<uint8_t>{b0[0], b0[1], b0[2]}), (std::vector<uint8_t>{1, 0, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(b0 + 3, b0 + 131), block0);
    // The CRC follows the payload, high byte first.
    const uint16_t crc0 = XmodemCrc(block0.data(), 128);
    EXPECT_EQ(b0[131], crc0 >> 8);
    EXPECT_EQ(b0[132], crc0 & 0xFF);
    for (int n = 1; n <= blocks; ++n) {
        const uint8_t* f = raw.data() + dataStart + 1029 * static_cast<size_t>(n - 1);
        ASSERT_EQ(f[0], 0x02) << "block " << n;
        // Block numbers are taken mod 256, so block 256 carries 0x00 and 0xFF and block 257
        // carries 0x01 and 0xFE.
        ASSERT_EQ(f[1], n % 256) << "block " << n;
        ASSERT_EQ(f[2], 255 - n % 256) << "block " << n;
        const uint16_t crc = XmodemCrc(f + 3, 1024);
        ASSERT_EQ((f[1027] << 8) | f[1028], crc) << "block " << n;
    }
    // The last 134 bytes are EOT and the end block, whose payload and both check bytes are
    // expected to be zero.
    const uint8_t* tail = raw.data() + raw.size() - 134;
    EXPECT_EQ(tail[0], 0x04);
    std::vector<uint8_t> endBlock(133, 0);
    endBlock[0] = 0x01;
    endBlock[2] = 0xFF;
    EXPECT_EQ(std::vector<uint8_t>(tail + 1, tail + 134), endBlock);

    // No entering or accepted text appears, because the board was waiting and no entry command was
    // sent.
    EXPECT_EQ(rig.recorder.StatusText(), kConnected + kComplete + kMainDone);
    EXPECT_EQ(ProgressEvents(rig.recorder), FullProgress(size));
    // A flashed board leaves the run going: file and port stay open for the caller.
    EXPECT_EQ(rig.recorder.IdleCount(), 0);
    EXPECT_NE(rig.state.file.firmwareStream, nullptr);
    EXPECT_TRUE(rig.port.IsOpen());
}

// 1 byte (one block, 1023 bytes of filler), an exact multiple of 1024 (no filler, no extra
// block), a partial last block, and more than 255 blocks (numbers wrap to 0x00 0xFF, 0x01 0xFE).
INSTANTIATE_TEST_SUITE_P(Sizes, SenderImageTest,
                         ::testing::Values(1u, 1024u, 3072u, 2500u, 258u * 1024 + 100));

// ---- Boot-loader entry and the hand controller -----------------------------------------------

TEST(SenderEntryTest, HandControllerIsEnteredWithThreeDigitsAndGetsNoHeader) {
    // Board 4 is not waiting, so the expected frames start with a three-digit ":U004#", and it
    // gets block 0 straight after the query, with no header frame.
    PackageRig rig;
    ASSERT_TRUE(rig.LoadPackage({kFiller, {4, 1500}}));
    FakeMount& mount = rig.StartMount(OneBoard(4, false));
    ASSERT_TRUE(rig.engine.OpenSelectedPort());
    rig.BeginRun();

    ASSERT_TRUE(rig.engine.UpgradeBoard(4));

    EXPECT_EQ(mount.Received(),
              (Strings{":U004#", ":U#", "block0", "data1", "data2", "eot", "end"}));
    const auto flashes = mount.Flashes();
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_FALSE(flashes[0].hasHeader);
    EXPECT_EQ(flashes[0].Image(), rig.images[1]);
    EXPECT_EQ(rig.recorder.StatusText(),
              kEntering + kAccepted + kConnected + kComplete +
                  "\r\nHand controller has been successfully upgraded!\r\n");
}

// Two parts for board 20: only the first one, RigHeader(0) and images[0], may reach the board.
TEST(SenderEntryTest, FirstPartForTheBoardIsSent) {
    PackageRig rig;
    ASSERT_TRUE(rig.LoadPackage({{20, 2000}, {20, 10240}}));
    FakeMount& mount = rig.StartMount(OneBoard(20, true));
    ASSERT_TRUE(rig.engine.OpenSelectedPort());
    rig.BeginRun();

    ASSERT_TRUE(rig.engine.UpgradeBoard(20));
    const auto flashes = mount.Flashes();
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0].header, RigHeader(0));
    EXPECT_EQ(flashes[0].Image(), rig.images[0]);
}

// ---- Success texts by board code, in both languages ------------------------------------------

struct SuccessCase {
    int32_t code;
    int32_t language;
    // The line expected after kComplete; an empty text means the board's success adds nothing.
    std::string text;
};

// Lets gtest show a failing parameter by code and language rather than as raw bytes.
void PrintTo(const SuccessCase& c, std::ostream* os) {
    *os << "code " << c.code << " language " << c.language;
}

class SenderSuccessTextTest : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(SenderSuccessTextTest, TextFollowsTheBoardCode) {
    const SuccessCase& c = GetParam();
    PackageRig rig;
    // A 10-byte image is enough here, since only the texts are checked.
    ASSERT_TRUE(rig.LoadPackage({kFiller, {static_cast<uint8_t>(c.code), 10}}));
    rig.StartMount(OneBoard(c.code, true));
    ASSERT_TRUE(rig.engine.OpenSelectedPort());
    rig.BeginRun();
    rig.state.app.appliedLanguage = c.language;

    ASSERT_TRUE(rig.engine.UpgradeBoard(c.code));
    // Every language other than kLanguageChinese is expected in English, e.g. the {4, 99, kHc}
    // case.
    const bool zh = c.language == kLanguageChinese;
    EXPECT_EQ(rig.recorder.StatusText(),
              (zh ? kConnectedZh + kCompleteZh : kConnected + kComplete) + c.text);
}

const std::string kRa = "\r\nRA board has been successfully upgraded!\r\n";
const std::string kDec = "\r\nDec board has been successfully upgraded!\r\n";
const std::string kHc = "\r\nHand controller has been successfully upgraded!\r\n";

// Codes 4 and 21 share the hand controller text, 22–23, 26–27 and 30–31 the RA text, 24–25, 28–29
// and 32–33 the Dec text; codes 34, 55, 71 and 40 expect no success line at all.
INSTANTIATE_TEST_SUITE_P(
    Codes, SenderSuccessTextTest,
    ::testing::Values(SuccessCase{20, 0, kMainDone}, SuccessCase{4, 99, kHc},
                      SuccessCase{21, 0, kHc}, SuccessCase{22, 0, kRa}, SuccessCase{23, 0, kRa},
                      SuccessCase{26, 0, kRa}, SuccessCase{27, 0, kRa}, SuccessCase{30, 0, kRa},
                      SuccessCase{31, 0, kRa}, SuccessCase{24, 0, kDec}, SuccessCase{25, 0, kDec},
                      SuccessCase{28, 0, kDec}, SuccessCase{29, 0, kDec}, SuccessCase{32, 0, kDec},
                      SuccessCase{33, 0, kDec},
                      SuccessCase{52, 0,
                                  "\r\nElectronic focuser has been successfully upgraded!\r\n"},
                      SuccessCase{34, 0, ""}, SuccessCase{55, 0, ""}, SuccessCase{71, 0, ""},
                      SuccessCase{20, 1, "\r\n主板已成功升级！\r\n"},
                      SuccessCase{21, 1, "\r\n手柄已成功升级！\r\n"},
                      SuccessCase{22, 1, "\r\n赤经版已成功升级！\r\n"},
                      SuccessCase{33, 1, "\r\n赤纬版已成功升级！\r\n"},
                      SuccessCase{52, 1, "\r\n电调焦已成功升级！\r\n"}, SuccessCase{40, 1, ""}));

// ---- Every way a board ends early ------------------------------------------------------------

struct FailureCase {
    const char* name;
    // By default a board answers normally and is already waiting, so "received" usually starts at
    // ":U#".
    FakeBoard board = Board(20);
    bool waiting = true;
    std::vector<Fault> faults{};
    // The code handed to UpgradeBoard; it can differ from the mounted board's, as in
    // NoPartForTheBoard.
    int32_t flash = 20;
    // false means the run was stopped before UpgradeBoard is called.
    bool running = true;
    bool linkErrorBefore = false;
    int64_t cutFileTo = -1;     // shorten the package after it was validated
    std::string cancelAt{};     // stop the run from another thread when this arrives
    bool closePortToo = false;  // the window's closing rather than Cancel
    // Release what a Hold fault kept back of this frame's answer once a wait for it failed.
    std::string lateAnswerTo{};
    int32_t language = kLanguageEnglish;
    // Expected return value of UpgradeBoard; only the cases that reach the success text expect
    // true.
    bool result = false;
    std::string status{};
    bool endedHere = true;  // EndUpgrade ran inside the board
    // Whether the firmware stream is expected to be still open afterwards.
    bool fileOpen = false;
    // Frames the mount is expected to have received, in order.
    Strings received{};
    // The "value:" and "max:" reports expected, as picked out by ProgressEvents.
    Strings progress{};
};

// Three data blocks of image 20, behind the filler part.
constexpr uint32_t kImage = 3000;
// Cutting the package at kImageStart + 1500 leaves the image only 1500 of its 3000 bytes: data1
// goes out and the test expects nothing after it.
constexpr int64_t kImageStart = 6144 + 10240;

// Adds the ":U#" query in front of a waiting board's frames.
Strings AfterQuery(const Strings& frames) {
    return Concat({":U#"}, frames);
}

// The first two progress reports for the 3000-byte image.
Strings Started() {
    return {"value:0", "max:3000"};
}

// Stands in for the tries that go unanswered while a board erases or restarts: one NUL per try,
// which the tool reads as it reads a try that timed out empty. So the test knows which try the
// answer meets, however slow the machine.
std::string Noise(int tries) {
    return std::string(static_cast<size_t>(tries), '\0');
}

// Block 0's answer.
const std::string kAckThenC = {static_cast<char>(kAck), 'C'};

// Each case sets only what differs from FailureCase's defaults; `all` is the full frame sequence
// for the 3000-byte image.
std::vector<FailureCase> FailureCases() {
    const Strings all = Concat(Frames(3), {"eot", "end"});
    std::vector<FailureCase> cases;
    auto add = [&](FailureCase c) { cases.push_back(std::move(c)); };

    // Already stopped: nothing reaches the mount and only the cancelled text is shown.
    add({.name = "CancelledBeforeTheBoard", .running = false, .status = kCancelled});
    // A link error from before makes the tool send the entry command even though the board is
    // waiting, and the test expects the board to fail there.
    add({.name = "WaitingCWithLinkErrorStillEnters",
         .linkErrorBefore = true,
         .status = kEntering + kFailed,
         .received = {":U020#"}});
    // Answering the entry command with "0" counts as a refusal; the Chinese case below uses
    // silence instead.
    add({.name = "EnterCommandRefused",
         .waiting = false,
         .faults = {Fault::Garbage(":U020#", "0")},
         .status = kEntering + kFailed,
         .received = {":U020#"}});
    add({.name = "EnterCommandRefusedChinese",
         .waiting = false,
         .faults = {Fault::Silence(":U020#")},
         .language = kLanguageChinese,
         .status = kEnteringZh + kFailedZh,
         .received = {":U020#"}});
    // The entry command is accepted, but the boot loader never sends its "C".
    add({.name = "BootLoaderNeverCalls",
         .board = Board(20, "", false),
         .waiting = false,
         .status = kEntering + kAccepted + kFailed,
         .received = {":U020#"}});
    // Five tries for the boot loader's first "C": the last one still counts.
    add({.name = "BootLoaderCallsOnTheFifthTry",
         .waiting = false,
         .faults = {Fault::Garbage(":U020#", "1" + Noise(4))},
         .result = true,
         .status = kEntering + kAccepted + kConnected + kComplete + kMainDone,
         .endedHere = false,
         .fileOpen = true,
         .received = Concat({":U020#"}, AfterQuery(all)),
         .progress = FullProgress(kImage)});
    // "1" accepts the entry, then five empty tries use up every wait, so the "C" never arrives.
    add({.name = "BootLoaderSilentForFiveTries",
         .waiting = false,
         .faults = {Fault::Garbage(":U020#", "1" + Noise(5))},
         .status = kEntering + kAccepted + kFailed,
         .received = {":U020#"}});
    // The cancel arrives while the tool waits for the boot loader's "C".
    add({.name = "CancelWhileBootLoaderAwaited",
         .board = Board(20, "", false),
         .waiting = false,
         .cancelAt = ":U020#",
         .status = kEntering + kAccepted + kCancelled,
         .received = {":U020#"}});
    add({.name = "CancelWhileBootLoaderAwaitedChinese",
         .board = Board(20, "", false),
         .waiting = false,
         .cancelAt = ":U020#",
         .language = kLanguageChinese,
         .status = kEnteringZh + kAcceptedZh + kCancelledZh,
         .received = {":U020#"}});
    // The waiting board answers the query as code 21: the board fails but the run is not ended
    // here, so the port stays open for the caller.
    add({.name = "OtherBoardWaiting",
         .board = Board(20, "021#"),
         .status = kFailed,
         .endedHere = false,
         .received = {":U#"}});
    // Code 19 is not recognised, so the undetected text comes before "Failed." and the run is
    // ended here.
    add({.name = "UnknownBoardWaiting",
         .board = Board(20, "019#"),
         .status = kUndetected + kFailed,
         .received = {":U#"}});
    // The package has no part for board 21, so nothing follows the query.
    add({.name = "NoPartForTheBoard",
         .board = Board(21),
         .flash = 21,
         .status = kFailed,
         .endedHere = false,
         .received = {":U#"}});
    // The cut lands before kImageStart: the part cannot be read, and the file is expected to be
    // closed while the run goes on.
    add({.name = "PackageCutBeforeThePart",
         .cutFileTo = 6144 + 5000,
         .status = kFailed,
         .endedHere = false,
         .received = {":U#"}});
    // The header is refused with "0"; from here on the file is expected to stay open.
    add({.name = "HeaderRefused",
         .faults = {Fault::Garbage("header", "0")},
         .status = kFailed,
         .endedHere = false,
         .fileOpen = true,
         .received = {":U#", "header"}});
    // A waiting boot loader's "C" may still be on the line after the tool flushed its input.
    add({.name = "CsBeforeTheHeaderAnswerAreSkipped",
         .faults = {Fault::Garbage("header", "CC1")},
         .result = true,
         .status = kConnected + kComplete + kMainDone,
         .endedHere = false,
         .fileOpen = true,
         .received = AfterQuery(all),
         .progress = FullProgress(kImage)});
    // Two "C"s are skipped but the real answer is "0", so the header still fails.
    add({.name = "HeaderAnsweredByCsAndThenNoOne",
         .faults = {Fault::Garbage("header", "CC0")},
         .status = kFailed,
         .endedHere = false,
         .fileOpen = true,
         .received = {":U#", "header"}});
    // The header is lost and the boot loader goes on calling: the wait still ends.
    add({.name = "HeaderLostWhileTheBootLoaderKeepsCalling",
         .faults = {Fault::Silence("header")},
         .status = kFailed,
         .endedHere = false,
         .fileOpen = true,
         .received = {":U#", "header"}});
    // A NAK for block 0 ends the board; block 0 appears only once in the received frames.
    add({.name = "Block0RefusedIsNotSentAgain",
         .faults = {Fault::Nak("block0")},
         .status = kConnected + kFailed,
         .received = AfterQuery(Frames(0)),
         .progress = Started()});
    // The held answer to block 0 is released after one wait has failed, and the transfer still
    // completes.
    add({.name = "Block0AnsweredOnALaterTry",
         .faults = {Fault::Hold("block0")},
         .lateAnswerTo = "block0",
         .result = true,
         .status = kConnected + kComplete + kMainDone,
         .endedHere = false,
         .fileOpen = true,
         .received = AfterQuery(all),
         .progress = FullProgress(kImage)});
    // Five tries for block 0's answer: the last one still counts.
    add({.name = "Block0AnsweredOnTheFifthTry",
         .faults = {Fault::Garbage("block0", Noise(4) + kAckThenC)},
         .result = true,
         .status = kConnected + kComplete + kMainDone,
         .endedHere = false,
         .fileOpen = true,
         .received = AfterQuery(all),
         .progress = FullProgress(kImage)});
    // The answer only follows a fifth empty try, one too many, so the board fails after block 0.
    add({.name = "Block0UnansweredForFiveTries",
         .faults = {Fault::Garbage("block0", Noise(5) + kAckThenC)},
         .status = kConnected + kFailed,
         .received = AfterQuery(Frames(0)),
         .progress = Started()});
    // Block 0 gets no answer and the cancel arrives while the tool waits for one.
    add({.name = "CancelWhileBlock0Awaited",
         .faults = {Fault::Silence("block0")},
         .cancelAt = "block0",
         .status = kConnected + kCancelled,
         .received = AfterQuery(Frames(0)),
         .progress = Started()});
    // The image is shorter than its announced 3000 bytes, so the test expects data2 never to be
    // sent.
    add({.name = "ImageCutShort",
         .cutFileTo = kImageStart + 1500,
         .status = kConnected + kComplete + kFailed,
         .received = AfterQuery(Frames(1)),
         .progress = Concat(Started(), {"value:1024"})});
    // A NAK for data2 is expected to end the board rather than send the block again.
    add({.name = "DataBlockRefused",
         .faults = {Fault::Nak("data2")},
         .status = kConnected + kComplete + kFailed,
         .received = AfterQuery(Frames(2)),
         .progress = Concat(Started(), {"value:1024"})});
    add({.name = "DataBlockUnanswered",
         .faults = {Fault::Silence("data2")},
         .status = kConnected + kComplete + kFailed,
         .received = AfterQuery(Frames(2)),
         .progress = Concat(Started(), {"value:1024"})});
    // Short("eot", 1) lets only one byte of the EOT's answer through, which is expected to fail
    // the board after all data blocks.
    add({.name = "EndOfTransferWithoutC",
         .faults = {Fault::Short("eot", 1)},
         .status = kConnected + kComplete + kFailed,
         .received = AfterQuery(Concat(Frames(3), {"eot"})),
         .progress = Concat(Started(), {"value:1024", "value:2048", "value:3000"})});
    // Every frame went out, and progress reached 3000, yet the refused end block fails the board.
    add({.name = "EndBlockRefused",
         .faults = {Fault::Nak("end")},
         .status = kConnected + kComplete + kFailed,
         .received = AfterQuery(all),
         .progress = Concat(Started(), {"value:1024", "value:2048", "value:3000"})});
    // The block's ACK arrives, yet the stop is honoured right after it.
    add({.name = "CancelDuringDataBlocks",
         .faults = {Fault::Hold("data2")},
         .cancelAt = "data2",
         .status = kConnected + kComplete + kCancelled,
         .received = AfterQuery(Frames(2)),
         .progress = Concat(Started(), {"value:1024"})});
    // The canceller closes the port as well, so the port is expected closed although the board's
    // own cleanup would leave it open.
    add({.name = "PortClosedUnderTheSender",
         .faults = {Fault::Hold("data2")},
         .cancelAt = "data2",
         .closePortToo = true,
         .status = kConnected + kComplete + kCancelled,
         .received = AfterQuery(Frames(2)),
         .progress = Concat(Started(), {"value:1024"})});
    // Unplugging is reported as a failure, not as a cancel.
    add({.name = "DeviceUnpluggedDuringDataBlocks",
         .faults = {Fault::Unplug("data2")},
         .status = kConnected + kComplete + kFailed,
         .received = AfterQuery(Frames(2)),
         .progress = Concat(Started(), {"value:1024"})});
    return cases;
}

// The case name is printed for a failing parameter.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SenderFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Loads the package, optionally shortens it, starts the mount with the case's faults, runs one
// board and compares every outcome field.
TEST_P(SenderFailureTest, BoardEndsWithItsTextAndCleanUp) {
    const FailureCase& c = GetParam();
    PackageRig rig;
    ASSERT_TRUE(rig.LoadPackage({kFiller, {20, kImage}}));
    // The file is shortened after LoadPackage, so the package was checked at its full length.
    if (c.cutFileTo >= 0) {
        std::filesystem::resize_file(PathFromUtf8(rig.fileName),
                                     static_cast<uintmax_t>(c.cutFileTo));
    }
    FakeMountConfig config;
    config.boards = {c.board};
    if (c.waiting) {
        config.waitingAtStart = {0};
    }
    FakeMount& mount = rig.StartMount(config);
    for (const Fault& f : c.faults) {
        mount.AddFault(f);
    }
    ASSERT_TRUE(rig.engine.OpenSelectedPort());
    rig.BeginRun();
    // These are set after BeginRun and before UpgradeBoard, so the board sees the case's values.
    rig.state.app.running = c.running;
    rig.state.link.linkError = c.linkErrorBefore;
    rig.state.app.appliedLanguage = c.language;
    // No case sets both; cancelAt is used if it does.
    if (!c.cancelAt.empty()) {
        rig.CancelWhenReceived(c.cancelAt, c.closePortToo);
    } else if (!c.lateAnswerTo.empty()) {
        rig.ReleaseHeldAfterAFailedWait(c.lateAnswerTo);
    }

    const bool result = rig.engine.UpgradeBoard(c.flash);
    // The canceller thread is joined before any check, so its cancel or close has finished.
    rig.JoinCanceller();

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(rig.recorder.StatusText(), c.status);
    // The idle look is expected exactly once when the board ends the run itself, and never
    // otherwise.
    EXPECT_EQ(rig.recorder.IdleCount(), c.endedHere ? 1 : 0);
    EXPECT_EQ(rig.state.file.firmwareStream != nullptr, c.fileOpen);
    // The port stays open only when the board left the run going and the canceller did not close
    // it.
    EXPECT_EQ(rig.port.IsOpen(), !c.endedHere && !c.closePortToo);
    EXPECT_EQ(mount.AwaitReceived(c.received.size()), c.received);
    EXPECT_EQ(ProgressEvents(rig.recorder), c.progress);
    const Strings errors = mount.Errors();
    // front() is streamed only when the expectation fails, that is, when there are errors.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The case name becomes the test name, so each name must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, SenderFailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::test
