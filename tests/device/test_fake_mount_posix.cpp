// The fake mount that the engine's end-to-end tests stand on: its firmware, its boot loaders'
// YMODEM-1K receiver, restarts and scripted faults. Frames are built here by hand and sent with
// the engine's link operations over the real serial layer.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/mount_rig.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The two-byte answer the boot loader gives to an accepted block 0 and to the first EOT. A single
// ACK answers a data block and the end block, and a single NAK refuses a frame.
const std::string kAckC = std::string(1, static_cast<char>(kAck)) + "C";
const std::string kAckOnly(1, static_cast<char>(kAck));
const std::string kNakOnly(1, static_cast<char>(kNak));

// Returns the first count bytes of rxBuf, zero bytes included. A reply cut short therefore shows
// '\0' where bytes are missing, as in the "zz\0\0" answer below.
std::string RxString(const ProgramState& state, size_t count) {
    return std::string(state.link.rxBuf.begin(),
                       state.link.rxBuf.begin() + static_cast<std::ptrdiff_t>(count));
}

// The sender's side, built by hand.
class Sender {
  public:
    // Writes straight into the rig's txBuf. Each builder overwrites what the previous frame left,
    // and the engine sends from that same buffer.
    explicit Sender(MountRig& rig) : rig_(rig), tx_(rig.state.link.txBuf) {}

    // Sends frameLength bytes from txBuf, then reads replyLength bytes with the second argument
    // true, the same read WaitForC uses.
    std::string Exchange(int32_t frameLength, int32_t replyLength) {
        rig_.engine.SendTxBuffer(frameLength);
        rig_.engine.Receive(replyLength, true);
        return RxString(rig_.state, static_cast<size_t>(replyLength));
    }
    std::string Command(const std::string& text, int32_t replyLength) {
        rig_.engine.SendCommand(text);
        rig_.engine.Receive(replyLength, true);
        return RxString(rig_.state, static_cast<size_t>(replyLength));
    }
    // The header frame is ';' and then 256 fill bytes, 257 in all. A waiting board answers it with
    // the single byte "1".
    std::string Header(uint8_t fill) {
        tx_.fill(0);
        tx_[0] = ';';
        std::fill(tx_.begin() + 1, tx_.begin() + 257, fill);
        return Exchange(257, 1);
    }
    // SOH, block number 0, its complement, 128 data bytes and a two-byte CRC make 133 bytes. The
    // complement comes from block0Complement so a case can spoil it.
    std::string Block0(const std::string& data, int32_t replyLength = 2) {
        tx_.fill(0);
        tx_[0] = kSoh;
        tx_[1] = 0x00;
        tx_[2] = block0Complement;
        std::copy(data.begin(), data.end(), tx_.begin() + 3);
        PutCrc(128);
        return Exchange(133, replyLength);
    }
    // The file name "0" and its terminating zero, then the size in decimal. Block0ForSize(2048)
    // carries "0", '\0', "2048", and the mount records the name as "0".
    std::string Block0ForSize(size_t size, int32_t replyLength = 2) {
        return Block0(std::string("0\0", 2) + std::to_string(size), replyLength);
    }
    // STX, the block number's low byte and 255 minus it. Block 257 goes out as 1 and 254, so
    // numbers wrap after 255. The data is padded to 1024 bytes with 0x1A, and the CRC makes the
    // frame 1029 bytes.
    std::string Data(int block, const uint8_t* bytes, size_t count) {
        tx_[0] = kStx;
        tx_[1] = static_cast<uint8_t>(block & 0xFF);
        tx_[2] = static_cast<uint8_t>(255 - (block & 0xFF));
        std::fill(tx_.begin() + 3, tx_.begin() + 1027, uint8_t{0x1A});
        std::copy(bytes, bytes + count, tx_.begin() + 3);
        PutCrc(1024);
        return Exchange(1029, 1);
    }
    // The default of two answer bytes expects ACK then 'C'. Cases that look for a refusal read one
    // byte.
    std::string Eot(int32_t replyLength = 2) {
        tx_[0] = kEot;
        return Exchange(1, replyLength);
    }
    // 128 zero bytes carry a zero CRC, so the cleared buffer already holds the right CRC and
    // PutCrc is not called.
    std::string EndBlock() {
        tx_.fill(0);
        tx_[0] = kSoh;
        tx_[1] = 0x00;
        tx_[2] = 0xFF;
        return Exchange(133, 1);
    }
    // The whole transfer of `image`; false at the first answer that is not the right one.
    bool SendImage(const std::vector<uint8_t>& image) {
        // Block 0 announces the size, then 1024-byte blocks follow from block 1. An image of
        // 256*1024+5 bytes takes 257 blocks, the last carrying 5 bytes.
        if (Block0ForSize(image.size()) != kAckC) {
            return false;
        }
        for (size_t offset = 0, block = 1; offset < image.size(); offset += 1024, ++block) {
            size_t count = std::min<size_t>(1024, image.size() - offset);
            if (Data(static_cast<int>(block), image.data() + offset, count) != kAckOnly) {
                return false;
            }
        }
        return Eot() == kAckC && EndBlock() == kAckOnly;
    }
    // Computes the CRC over txBuf from byte 3 and stores it high byte first, right after the data.
    // Bit 8 is flipped for one frame only when corruptCrc is set.
    void PutCrc(size_t count) {
        uint16_t crc = XmodemCrc(tx_.data() + 3, count);
        if (corruptCrc) {
            crc ^= 0x0100;
            corruptCrc = false;
        }
        tx_[3 + count] = static_cast<uint8_t>(crc >> 8);
        tx_[4 + count] = static_cast<uint8_t>(crc & 0xFF);
    }

    bool corruptCrc = false;  // for the next frame only
    // 0xFF is the right complement of block number 0. Any other value makes block 0 fail its
    // number check.
    uint8_t block0Complement = 0xFF;

  private:
    MountRig& rig_;
    std::array<uint8_t, kLinkBufferSize>& tx_;
};

// A fixed seed gives the same image on every run. Each byte keeps the low eight bits of the
// generator's output.
std::vector<uint8_t> RandomImage(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> image(size);
    for (uint8_t& b : image) {
        b = static_cast<uint8_t>(gen());
    }
    return image;
}

// Replaces the default boards with one per code, in order. waitingAtStart names the board indices
// that start in their boot loaders. With an empty list, the tests below find the running firmware
// at start.
FakeMountConfig Boards(std::vector<int32_t> codes, std::vector<int> waiting) {
    FakeMountConfig config;
    config.boards.clear();
    for (int32_t code : codes) {
        FakeBoard board;
        board.code = code;
        config.boards.push_back(board);
    }
    config.waitingAtStart = std::move(waiting);
    return config;
}

// Polls as the engine does until a "C" comes; bounded.
bool WaitForC(MountRig& rig) {
    // Clears linkError before each of up to 20 reads, so one read that timed out does not spoil
    // the next. Success needs a read that kept the flag clear and got 'C'.
    for (int i = 0; i < 20; ++i) {
        rig.state.link.linkError = false;
        rig.engine.Receive(1, true);
        if (!rig.state.link.linkError && rig.state.link.rxBuf[0] == 'C') {
            return true;
        }
    }
    return false;
}

TEST(FakeMount, CrcIsXmodem) {
    const std::string check = "123456789";
    // 0x31C3 is the check value of the nine digits, the same value the engine's Crc16 gives.
    EXPECT_EQ(XmodemCrc(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x31C3);
    const std::vector<uint8_t> zeros(128, 0);
    EXPECT_EQ(XmodemCrc(zeros.data(), zeros.size()), 0);
}

// DeviceInfoReply fills the mount and accessory fields and zeroes the rest. A date of -1 in
// FirmwareDatesReply becomes six 'x'. A board's enter command and query reply carry its code as
// three digits.
TEST(FakeMount, ReplyHelpersLayOutThirteenBytes) {
    EXPECT_EQ(DeviceInfoReply(49), "004900000000#");
    EXPECT_EQ(DeviceInfoReply(0, 2), "000000020000#");
    EXPECT_EQ(FirmwareDatesReply(210101, -1), "210101xxxxxx#");
    EXPECT_EQ(FirmwareDatesReply(1, 220202), "000001220202#");
    FakeBoard board;
    board.code = 4;
    EXPECT_EQ(board.EnterCommand(), ":U004#");
    EXPECT_EQ(board.QueryReply(), "004#");
}

TEST(FakeMount, RunningFirmwareAnswersItsCommandsAndNothingElse) {
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    Sender s(rig);
    EXPECT_EQ(s.Command(":DeviceInfo#", 13), DeviceInfoReply(49));
    EXPECT_EQ(s.Command(":FW1#", 13), FirmwareDatesReply(210101, -1));
    EXPECT_EQ(s.Command(":FW2#", 13), FirmwareDatesReply(210101, 210101));
    rig.mount.SetReply(":FW1#", FirmwareDatesReply(230101, 230102));
    EXPECT_EQ(s.Command(":FW1#", 13), FirmwareDatesReply(230101, 230102));
    // The running firmware does not answer ":U#" or unknown commands, so the one byte read stays
    // '\0'. Even so, linkError stays clear in the check below.
    EXPECT_EQ(s.Command(":U#", 1), std::string(1, '\0'));
    EXPECT_EQ(s.Command(":Bogus#", 1), std::string(1, '\0'));
    EXPECT_FALSE(rig.state.link.linkError);
    EXPECT_EQ(rig.mount.Mode(), MountMode::Running);
    EXPECT_EQ(
        rig.mount.AwaitReceived(6),
        (std::vector<std::string>{":DeviceInfo#", ":FW1#", ":FW2#", ":FW1#", ":U#", ":Bogus#"}));
}

TEST(FakeMount, EnterCommandStartsThatBoardsBootLoader) {
    FakeMountConfig config = Boards({20, 21, 53}, {});
    // Board 53 is set up as an old board, entered by a one-digit command and answering the query
    // with "5x".
    config.boards[2].enterCommand = ":U5#";
    config.boards[2].queryReply = "5x";
    MountRig rig(config);
    ASSERT_TRUE(rig.Open());
    Sender s(rig);
    // "1" is the firmware's answer to an enter command. After it the chosen board's boot loader
    // starts sending 'C'.
    EXPECT_EQ(s.Command(":U021#", 1), "1");
    EXPECT_TRUE(WaitForC(rig));
    EXPECT_EQ(rig.mount.CurrentBoard(), 21);
    EXPECT_EQ(s.Command(":U#", 4), "021#");
    // A boot loader does not run the firmware's commands: it goes on asking for a transfer.
    EXPECT_EQ(s.Command(":DeviceInfo#", 1), "C");
}

TEST(FakeMount, OldBoardEnteredByItsOneDigitCommand) {
    FakeMountConfig config = Boards({20, 53}, {});
    config.boards[1].enterCommand = ":U5#";
    config.boards[1].queryReply = "5x";
    MountRig rig(config);
    ASSERT_TRUE(rig.Open());
    Sender s(rig);
    EXPECT_EQ(s.Command(":U5#", 1), "1");
    EXPECT_TRUE(WaitForC(rig));
    EXPECT_EQ(s.Command(":U#", 2), "5x");
}

TEST(FakeMount, KeepsAWholeTransferAndRestartsIntoTheNextBoard) {
    // 257 data blocks: the block number wraps, and the last block is short.
    MountRig rig(Boards({20, 4}, {0, 1}));
    ASSERT_TRUE(rig.Open());
    Sender s(rig);
    // 256*1024 + 5 bytes need 257 blocks. This covers the wrap of the block number and a final
    // block that is mostly filler.
    const std::vector<uint8_t> image = RandomImage(256 * 1024 + 5, 1);

    ASSERT_TRUE(WaitForC(rig));
    EXPECT_EQ(s.Command(":U#", 4), "020#");
    EXPECT_EQ(s.Header(0xA5), "1");
    EXPECT_TRUE(s.SendImage(image));

    // The restart into the next board follows a complete flash, so the test waits for the flash
    // before polling for that board's 'C'.
    ASSERT_TRUE(rig.mount.WaitForCompleteFlashes(1, kPatience));
    // The next board comes up after the restart; it gets no header, as a hand controller.
    ASSERT_TRUE(WaitForC(rig));
    EXPECT_EQ(rig.mount.CurrentBoard(), 4);
    const std::vector<uint8_t> small = RandomImage(1, 2);
    EXPECT_TRUE(s.SendImage(small));
    ASSERT_TRUE(rig.mount.WaitForCompleteFlashes(2, kPatience));
    ASSERT_TRUE(rig.mount.WaitForMode(MountMode::Running, kPatience));
    EXPECT_EQ(s.Command(":DeviceInfo#", 13), DeviceInfoReply(49));

    EXPECT_TRUE(rig.mount.Errors().empty());
    const std::vector<FlashRecord> flashes = rig.mount.Flashes();
    ASSERT_EQ(flashes.size(), 2u);
    EXPECT_EQ(flashes[0].boardCode, 20);
    EXPECT_TRUE(flashes[0].hasHeader);
    EXPECT_EQ(flashes[0].header, std::vector<uint8_t>(256, 0xA5));
    EXPECT_EQ(flashes[0].fileName, "0");
    EXPECT_EQ(flashes[0].announcedSize, static_cast<int64_t>(image.size()));
    EXPECT_EQ(flashes[0].dataBlocks, 257);
    EXPECT_EQ(flashes[0].Image(), image);
    EXPECT_TRUE(flashes[0].complete);
    // The filler of the last block is kept as it came.
    EXPECT_EQ(flashes[0].data.back(), 0x1A);

    EXPECT_EQ(flashes[1].boardCode, 4);
    EXPECT_FALSE(flashes[1].hasHeader);
    EXPECT_EQ(flashes[1].Image(), small);
    EXPECT_EQ(flashes[1].dataBlocks, 1);

    // Entries are one per command or frame: ":U#", header, block 0, then data1 to data257 at
    // indices 3 to 259, then "eot" at 260 and "end" at 261.
    const std::vector<std::string> received = rig.mount.Received();
    ASSERT_GE(received.size(), 5u);
    EXPECT_EQ(received[0], ":U#");
    EXPECT_EQ(received[1], "header");
    EXPECT_EQ(received[2], "block0");
    EXPECT_EQ(received[3], "data1");
    EXPECT_EQ(received[259], "data257");
    EXPECT_EQ(received[260], "eot");
    EXPECT_EQ(received[261], "end");
}

struct BadFrameCase {
    const char* name;
    // Brings the board to the point of the bad frame and sends it; returns the answer.
    std::string (*send)(Sender&);
    // Compared as a prefix, since the mount's error may go on after this text.
    std::string error;  // start of the error the mount notes
};
// Test names in the output, not the bytes of the case.
void PrintTo(const BadFrameCase& c, std::ostream* os) {
    *os << c.name;
}

class BadFrameTest : public ::testing::TestWithParam<BadFrameCase> {};

// Each case gets a fresh board that sends no 'C', so the single byte read is the frame's answer.
// Exactly one error must be noted, and no flash may end complete.
TEST_P(BadFrameTest, IsRefusedWithNakAndNoted) {
    const BadFrameCase& c = GetParam();
    FakeMountConfig config = Boards({20}, {0});
    config.boards[0].sendsC = false;
    MountRig rig(config);
    ASSERT_TRUE(rig.Open());
    Sender s(rig);
    EXPECT_EQ(c.send(s), kNakOnly);
    const std::vector<std::string> errors = rig.mount.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
    for (const FlashRecord& r : rig.mount.Flashes()) {
        EXPECT_FALSE(r.complete);
    }
}

// Three data bytes, matching the size that Block0ForSize(3) announces in the cases below.
const uint8_t kSome[3] = {1, 2, 3};

// Frames whose good answer has two bytes are refused with one: only that one is read.
const BadFrameCase kBadFrames[] = {
    {"DataBeforeBlock0", [](Sender& s) { return s.Data(1, kSome, 3); },
     "data1: data block before block 0"},
    {"EotBeforeBlock0", [](Sender& s) { return s.Eot(1); }, "eot before block 0"},
    {"Block0WithoutSize", [](Sender& s) { return s.Block0(std::string("0"), 1); },
     "block0: no file name or size"},
    {"Block0WithBadCrc",
     [](Sender& s) {
         s.corruptCrc = true;
         return s.Block0ForSize(1, 1);
     },
     "block0: bad CRC"},
    {"Block0WithWrongComplement",
     [](Sender& s) {
         s.block0Complement = 0xFE;
         return s.Block0ForSize(1, 1);
     },
     "block0: block number"},
    {"SecondBlock0DuringData",
     [](Sender& s) {
         s.Block0ForSize(1);  // accepted: the board now expects data
         return s.Block0ForSize(1, 1);
     },
     "128-byte block in the middle of the data"},
    {"DataWithWrongNumber",
     [](Sender& s) {
         // Block 0 was accepted, so the board wants block 1. Block 2 fails the number check, and
         // the error names data1.
         s.Block0ForSize(3);
         return s.Data(2, kSome, 3);
     },
     "data1: block number"},
    {"DataWithBadCrc",
     [](Sender& s) {
         s.Block0ForSize(3);
         s.corruptCrc = true;
         return s.Data(1, kSome, 3);
     },
     "data1: bad CRC"},
    {"HeaderAfterBlock0",
     [](Sender& s) {
         s.Block0ForSize(3);
         return s.Header(0);
     },
     "header frame in the middle"},
    {"SecondFileAfterEot",
     [](Sender& s) {
         // After a whole file and its EOT, only the end block is expected. A block 0 that
         // announces another size is refused as a second file.
         s.Block0ForSize(3);
         s.Data(1, kSome, 3);
         s.Eot();
         return s.Block0ForSize(3, 1);
     },
     "end: a second file"},
};

INSTANTIATE_TEST_SUITE_P(FakeMount, BadFrameTest, ::testing::ValuesIn(kBadFrames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FakeMount, ScriptedFaultsChangeOnlyTheirOccurrence) {
    FakeMountConfig config = Boards({20}, {0});
    // With no 'C' from the board, every byte that comes back belongs to the answer of the frame
    // just sent.
    config.boards[0].sendsC = false;  // every byte back is an answer
    MountRig rig(config);
    ASSERT_TRUE(rig.Open());
    Sender s(rig);
    // Each fault changes only the exchange it names. The sequence below shows the first and third
    // ":U#" answered normally around the garbled second one.
    rig.mount.AddFault(Fault::Nak("data2"));
    rig.mount.AddFault(Fault::Garbage(":U#", "zz", 2));
    rig.mount.AddFault(Fault::Short("block0", 1));
    rig.mount.AddFault(Fault::Silence("header"));

    EXPECT_EQ(s.Command(":U#", 4), "020#");
    EXPECT_EQ(s.Command(":U#", 4), std::string("zz\0\0", 4));
    EXPECT_EQ(s.Command(":U#", 4), "020#");
    EXPECT_EQ(s.Header(7), std::string(1, '\0')) << "a lost frame gets no answer";
    // Only the ACK of block 0 arrives, yet the board goes on to take data block 1.
    EXPECT_EQ(s.Block0ForSize(2048), kAckOnly + std::string(1, '\0')) << "cut short after ACK";
    const std::vector<uint8_t> image = RandomImage(2048, 3);
    EXPECT_EQ(s.Data(1, image.data(), 1024), kAckOnly);
    EXPECT_EQ(s.Data(2, image.data() + 1024, 1024), kNakOnly);
    // The refused block was not kept: the board still wants block 2.
    EXPECT_EQ(s.Data(2, image.data() + 1024, 1024), kAckOnly);
    EXPECT_EQ(s.Eot(), kAckC);
    EXPECT_EQ(s.EndBlock(), kAckOnly);

    ASSERT_TRUE(rig.mount.WaitForCompleteFlashes(1, kPatience));
    const FlashRecord record = rig.mount.Flashes().at(0);
    EXPECT_FALSE(record.hasHeader);
    EXPECT_EQ(record.Image(), image);
    EXPECT_TRUE(rig.mount.Errors().empty());
}

TEST(FakeMount, ALateByteComesAfterTheDelay) {
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    Sender s(rig);
    // Well within the read time-out: the reply is whole, and it took the delay.
    rig.mount.AddFault(Fault::Delay(":FW1#", 200ms, 12, 1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Command(":FW1#", 13), FirmwareDatesReply(210101, -1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_FALSE(rig.state.link.linkError);
}

TEST(FakeMount, AHeldByteWaitsForItsRelease) {
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    Sender s(rig);
    rig.mount.AddFault(Fault::Hold(":FW1#", 12));
    // The thirteenth byte is held back. The read ends with twelve bytes and a zero, and it sets
    // linkError.
    EXPECT_EQ(s.Command(":FW1#", 13), "210101xxxxxx" + std::string(1, '\0'));
    EXPECT_TRUE(rig.state.link.linkError);
    rig.mount.ReleaseHeld();
    // Once released, the held '#' is still in the input and is the next byte read.
    rig.engine.Receive(1, false);
    EXPECT_EQ(rig.state.link.rxBuf[0], '#');
    // Only that occurrence is held.
    rig.state.link.linkError = false;
    EXPECT_EQ(s.Command(":FW1#", 13), FirmwareDatesReply(210101, -1));
    EXPECT_FALSE(rig.state.link.linkError);
}

TEST(FakeMount, ABootLoaderLeftMidTransferWaitsAgain) {
    // The test's own turn from the header to block 0 must stay below the idle time, however
    // busy the machine.
    FakeMountConfig config = Boards({20}, {0});
    // After one second without frames, the board drops the transfer it was in.
    config.idleReset = 1000ms;
    MountRig rig(config);
    ASSERT_TRUE(rig.Open());
    Sender s(rig);
    EXPECT_EQ(s.Header(1), "1");
    EXPECT_EQ(s.Block0ForSize(10), kAckC);
    // The tool goes away; the board drops the transfer and asks for a new one.
    EXPECT_TRUE(WaitForC(rig));
    EXPECT_EQ(s.Header(2), "1");
    // The second header starts a second flash record. The first one, left after block 0, is kept
    // even though it is incomplete.
    EXPECT_EQ(rig.mount.Flashes().size(), 2u);
}

TEST(FakeMount, ASilentBootLoaderSendsNoC) {
    FakeMountConfig config = Boards({20}, {0});
    config.boards[0].sendsC = false;
    MountRig rig(config);
    ASSERT_TRUE(rig.Open());
    // A silent board sends no 'C': the one-byte read gets nothing and rxBuf[0] stays 0. The board
    // still answers ":U#".
    rig.engine.Receive(1, true);
    EXPECT_EQ(rig.state.link.rxBuf[0], 0);
    EXPECT_EQ(rig.mount.CsSent(), 0);
    Sender s(rig);
    EXPECT_EQ(s.Command(":U#", 4), "020#");
}

TEST(FakeMount, LinePacingHoldsAnswersForTheLineTime) {
    // 1029 bytes out and one back take 10 * 1030 / 115200 s, about 89 ms: the answer cannot
    // come sooner. (Only a lower bound: a slow machine may take longer.)
    MountRig rig(Boards({20}, {0}));
    ASSERT_TRUE(rig.Open());
    rig.mount.SetLinePacing(true);
    Sender s(rig);
    ASSERT_EQ(s.Block0ForSize(1024), kAckC);
    const std::vector<uint8_t> image = RandomImage(1024, 4);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Data(1, image.data(), 1024), kAckOnly);
    // Timed around the data frame alone, after the paced block 0 exchange has already ended.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 89ms);
}

TEST(FakeMount, StoppingTheMountIsLikePullingTheCable) {
    MountRig rig(Boards({20}, {0}));
    ASSERT_TRUE(rig.Open());
    // Queued with a five-second delay, so these bytes are still waiting when the mount stops and
    // never arrive.
    rig.mount.SendRaw("late", 5s);  // still pending when the mount stops
    // A second Stop on a stopped mount is expected to do nothing more.
    rig.mount.Stop();
    rig.mount.Stop();
    rig.engine.Receive(1, true);
    // With the mount gone, even this read sets linkError. On a live but silent board, the same
    // kind of read leaves the flag clear.
    EXPECT_TRUE(rig.state.link.linkError);
}

}  // namespace
}  // namespace corvane::test
