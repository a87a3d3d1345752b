// The serial link of the engine (open, close, send, receive) against a fake mount on a pty.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "firmware/firmware_files.h"
#include "support/mount_rig.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kUntouched = 0xEE;

std::string RxString(const ProgramState& state, size_t count) {
    return std::string(state.link.rxBuf.begin(),
                       state.link.rxBuf.begin() + static_cast<std::ptrdiff_t>(count));
}

std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

struct Piece {
    int atMs;
    std::string bytes;
};

struct ReceiveCase {
    const char* name;
    std::vector<Piece> device;  // what the device sends, and when
    // What the device sends only once the Receive under test has given up on it.
    std::string tooLate;
    int32_t n;
    bool emptyTimeoutIsOk;
    bool linkErrorBefore;
    std::string expectedRx;  // bytes 0 to n-1 afterwards ("" with untouched: rxBuf unchanged)
    bool untouched;
    bool expectedLinkError;
};
// Test names in the output, not the bytes of the case.
void PrintTo(const ReceiveCase& c, std::ostream* os) {
    *os << c.name;
}

class ReceiveTest : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiveTest, FillsRxBufAndSetsLinkErrorAsTheDeviceAnswers) {
    const ReceiveCase& c = GetParam();
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    rig.state.link.rxBuf.fill(kUntouched);
    rig.state.link.linkError = c.linkErrorBefore;
    for (const Piece& p : c.device) {
        rig.mount.SendRaw(p.bytes, std::chrono::milliseconds(p.atMs));
    }

    rig.engine.Receive(c.n, c.emptyTimeoutIsOk);

    EXPECT_EQ(rig.state.link.linkError, c.expectedLinkError);
    const auto& rx = rig.state.link.rxBuf;
    if (c.untouched) {
        EXPECT_TRUE(std::all_of(rx.begin(), rx.end(), [](uint8_t b) { return b == kUntouched; }));
        return;
    }
    EXPECT_EQ(RxString(rig.state, static_cast<size_t>(c.n)), c.expectedRx);
    // Only the n bytes asked for are cleared.
    EXPECT_EQ(rx[static_cast<size_t>(c.n)], kUntouched);
    if (!c.tooLate.empty()) {
        // Left for the next read, not lost and not mixed into this one.
        rig.mount.SendRaw(c.tooLate);
        rig.engine.Receive(static_cast<int32_t>(c.tooLate.size()), false);
        EXPECT_EQ(RxString(rig.state, c.tooLate.size()), c.tooLate);
    }
}

// Time-outs here come from a device that stays silent; the one case about pieces that come over
// time keeps each gap at half the read time-out.
constexpr int kHalfTimeoutMs = static_cast<int>(SerialPort::kDefaultTimeout.count() / 2);

const ReceiveCase kReceiveCases[] = {
    {"ZeroBytes", {{0, "X"}}, "", 0, false, false, "", true, false},
    {"TooManyBytes", {{0, "X"}}, "", 1031, false, false, "", true, true},
    {"NegativeCount", {{0, "X"}}, "", -1, true, false, "", true, true},
    {"AllowedEmptyTimeout", {}, "", 1, true, false, std::string(1, '\0'), false, false},
    {"EmptyTimeoutIsAnError", {}, "", 1, false, false, std::string(1, '\0'), false, true},
    {"PartialReplyWhenEmptyIsOk",
     {{0, "12345"}},
     "",
     13,
     true,
     false,
     "12345" + std::string(8, '\0'),
     false,
     true},
    {"PartialReply",
     {{0, "12345"}},
     "",
     13,
     false,
     false,
     "12345" + std::string(8, '\0'),
     false,
     true},
    {"ReadsEvenAfterAnEarlierFailure", {{0, "ABC"}}, "", 3, false, true, "ABC", false, true},
    {"FullReplyLeavesLinkErrorAlone", {{0, "ABC"}}, "", 3, false, false, "ABC", false, false},
    // Each piece comes within the time-out of the last; the whole takes longer than one.
    {"ReplyInPieces",
     {{0, "A"}, {kHalfTimeoutMs, "B"}, {2 * kHalfTimeoutMs, "C"}, {3 * kHalfTimeoutMs, "D"}},
     "",
     4,
     false,
     false,
     "ABCD",
     false,
     false},
    {"LastByteTooLate", {{0, "AB"}}, "C", 3, true, false, std::string("AB\0", 3), false, true},
};

INSTANTIATE_TEST_SUITE_P(Link, ReceiveTest, ::testing::ValuesIn(kReceiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Link, MaximumLengthReceiveFillsTheWholeBuffer) {
    // The table checks the byte after n; here n is the whole buffer.
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    rig.mount.SendRaw(std::string(1030, 'q'));
    rig.engine.Receive(1030, false);
    EXPECT_FALSE(rig.state.link.linkError);
    EXPECT_EQ(RxString(rig.state, 1030), std::string(1030, 'q'));
}

TEST(Link, BytesBeyondTheCountWaitForTheNextReceive) {
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    rig.mount.SendRaw("ABCDE");
    ASSERT_TRUE(rig.mount.WaitForPendingToHost(5, kPatience));
    rig.engine.Receive(3, false);
    EXPECT_EQ(RxString(rig.state, 3), "ABC");
    rig.engine.Receive(2, false);
    EXPECT_EQ(RxString(rig.state, 2), "DE");
    EXPECT_FALSE(rig.state.link.linkError);
}

TEST(Link, SendCommandDropsAWaitingBootLoadersCFirst) {
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    rig.mount.SendRaw("C");
    ASSERT_TRUE(rig.mount.WaitForPendingToHost(1, kPatience));

    rig.engine.SendCommand(":FW1#");
    rig.engine.Receive(13, false);

    EXPECT_FALSE(rig.state.link.linkError);
    EXPECT_EQ(RxString(rig.state, 13), FirmwareDatesReply(210101, -1));
    EXPECT_EQ(Bytes(rig.mount.RawInput()), ":FW1#");
}

TEST(Link, SendTxBufferSendsExactlyTheFirstNBytes) {
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    rig.state.link.txBuf.fill(':');
    const std::string command = ":FW2#";
    std::copy(command.begin(), command.end(), rig.state.link.txBuf.begin());
    rig.mount.SendRaw("stale");
    ASSERT_TRUE(rig.mount.WaitForPendingToHost(5, kPatience));

    rig.engine.SendTxBuffer(5);
    rig.engine.Receive(13, false);

    EXPECT_FALSE(rig.state.link.linkError);
    EXPECT_EQ(RxString(rig.state, 13), FirmwareDatesReply(210101, 210101));
    EXPECT_EQ(Bytes(rig.mount.RawInput()), command);
}

TEST(Link, SendTxBufferRefusesACountOutsideTheBuffer) {
    for (int32_t n : {-1, 1031}) {
        MountRig rig;
        ASSERT_TRUE(rig.Open());
        rig.engine.SendTxBuffer(n);
        EXPECT_TRUE(rig.state.link.linkError) << n;
        // Nothing went out: the next command is the first thing the mount sees.
        rig.engine.SendCommand(":FW1#");
        rig.engine.Receive(13, false);
        EXPECT_EQ(Bytes(rig.mount.RawInput()), ":FW1#") << n;
    }
}

TEST(Link, SendingOnAClosedPortSetsLinkErrorAndWritesNothing) {
    struct Case {
        const char* name;
        void (*send)(UpgradeEngine&);
    } cases[] = {
        {"SendCommand", [](UpgradeEngine& e) { e.SendCommand(":DeviceInfo#"); }},
        {"SendTxBuffer", [](UpgradeEngine& e) { e.SendTxBuffer(133); }},
    };
    for (const Case& c : cases) {
        MountRig rig;
        c.send(rig.engine);
        EXPECT_TRUE(rig.state.link.linkError) << c.name;

        // Once the port is open, the mount has seen nothing before the next command.
        ASSERT_TRUE(rig.Open());
        rig.engine.SendCommand(":FW1#");
        rig.engine.Receive(13, false);
        EXPECT_FALSE(rig.state.link.linkError) << c.name;
        EXPECT_EQ(Bytes(rig.mount.RawInput()), ":FW1#") << c.name;
    }
}

TEST(Link, ReceiveOnAClosedPortSetsLinkError) {
    MountRig rig;
    rig.state.link.rxBuf.fill(kUntouched);
    rig.engine.Receive(1, true);
    EXPECT_TRUE(rig.state.link.linkError);
    EXPECT_EQ(rig.state.link.rxBuf[0], 0);
}

TEST(Link, OpenSelectedPortOpensTheChosenPort) {
    MountRig rig;
    EXPECT_TRUE(rig.engine.OpenSelectedPort());
    EXPECT_TRUE(rig.port.IsOpen());
    EXPECT_EQ(rig.port.PortName(), rig.mount.PortPath());
}

TEST(Link, OpenSelectedPortFailsOnNamesThatNeverOpen) {
    for (const char* name : {"", "/nonexistent/ttyACM7", "/dev/null"}) {
        MountRig rig;
        rig.state.selection.selectedPortName = name;
        EXPECT_FALSE(rig.engine.OpenSelectedPort()) << name;
        EXPECT_FALSE(rig.port.IsOpen()) << name;
    }
}

TEST(Link, OpenSelectedPortRetriesOnceWhenTheFirstOpenFails) {
    // The port object is still open from before: the first open fails, the retry closes it and
    // opens again.
    MountRig rig;
    ASSERT_TRUE(rig.port.SetPortName(rig.mount.PortPath()));
    ASSERT_TRUE(rig.port.Open());
    EXPECT_TRUE(rig.engine.OpenSelectedPort());
    EXPECT_TRUE(rig.port.IsOpen());
    rig.engine.SendCommand(":FW1#");
    rig.engine.Receive(13, false);
    EXPECT_FALSE(rig.state.link.linkError);
}

TEST(Link, OpenSelectedPortFailsWhenAnotherProgramHoldsThePort) {
    MountRig rig;
    SerialPort other;
    ASSERT_TRUE(other.SetPortName(rig.mount.PortPath()));
    ASSERT_TRUE(other.Open());
    EXPECT_FALSE(rig.engine.OpenSelectedPort());
    EXPECT_FALSE(rig.port.IsOpen());
}

TEST(Link, OpenSelectedPortFollowsTheNameChosenForEachRun) {
    MountRig rig;
    FakeMountConfig otherConfig;
    otherConfig.replies[":FW1#"] = FirmwareDatesReply(231224, 231225);
    FakeMount other(otherConfig);

    ASSERT_TRUE(rig.engine.OpenSelectedPort());
    rig.engine.ClosePort();
    rig.state.selection.selectedPortName = other.PortPath();
    ASSERT_TRUE(rig.engine.OpenSelectedPort());
    rig.engine.SendCommand(":FW1#");
    rig.engine.Receive(13, false);
    EXPECT_EQ(RxString(rig.state, 13), FirmwareDatesReply(231224, 231225));
}

TEST(Link, OpenSelectedPortWithoutAPortObjectFails) {
    MountRig rig;
    rig.state.link.serialPort = nullptr;
    EXPECT_FALSE(rig.engine.OpenSelectedPort());
}

TEST(Link, ClosePortTwiceDoesNothingMore) {
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    rig.engine.ClosePort();
    rig.engine.ClosePort();
    EXPECT_FALSE(rig.port.IsOpen());
    EXPECT_FALSE(rig.state.link.linkError);
    rig.engine.SendCommand(":FW1#");
    EXPECT_TRUE(rig.state.link.linkError);
}

// Long enough that a read which is not ended by what the test does would end after it, however
// late a busy machine lets the test's other thread act.
constexpr std::chrono::milliseconds kUnendingRead = kPatience;

TEST(Link, APortThatVanishesDuringAReadSetsLinkError) {
    // A poll that may time out empty: only a failure, not a time-out, sets the flag. (Whether
    // the cable goes before or during the read, the read must fail; the pause makes "during"
    // the usual case.)
    MountRig rig({}, kUnendingRead);
    ASSERT_TRUE(rig.Open());
    std::thread unplug([&] {
        std::this_thread::sleep_for(100ms);
        rig.mount.Unplug();
    });
    rig.engine.Receive(1, true);
    unplug.join();
    EXPECT_TRUE(rig.state.link.linkError);
    EXPECT_EQ(rig.state.link.rxBuf[0], 0);
}

TEST(Link, APortThatVanishedFailsEverySend) {
    // (Whether the name opens again is not asked: the system may give the freed pty's name to
    // another test running at the same time.)
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    rig.mount.Unplug();
    rig.engine.SendCommand(":DeviceInfo#");
    EXPECT_TRUE(rig.state.link.linkError);
    rig.state.link.linkError = false;
    rig.engine.SendTxBuffer(1);
    EXPECT_TRUE(rig.state.link.linkError);
    rig.engine.ClosePort();
    EXPECT_FALSE(rig.port.IsOpen());
}

TEST(Link, UnplugScriptedOnACommandFailsItsReply) {
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    rig.mount.AddFault(Fault::Unplug(":DeviceInfo#"));
    rig.engine.SendCommand(":DeviceInfo#");
    rig.engine.Receive(13, true);
    EXPECT_TRUE(rig.state.link.linkError);
    EXPECT_EQ(rig.mount.Mode(), MountMode::Unplugged);
}

TEST(Link, ClosingThePortFromAnotherThreadEndsAReadPromptly) {
    // The window closes the port while the worker waits in a poll. A read that was not woken
    // would time out empty and leave linkError clear. (The pause makes "while it waits" the
    // usual case; a close before the read fails it as well.)
    MountRig rig({}, kUnendingRead);
    ASSERT_TRUE(rig.Open());
    std::thread worker([&] { rig.engine.Receive(1, true); });
    std::this_thread::sleep_for(100ms);
    rig.engine.ClosePort();
    worker.join();
    EXPECT_TRUE(rig.state.link.linkError);
    EXPECT_FALSE(rig.port.IsOpen());
}

TEST(Link, ClosingThePortFromAnotherThreadDuringAnExchange) {
    // The worker keeps talking while the window closes the port: every step after the close
    // fails and sets linkError; nothing hangs or crashes.
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    std::atomic<bool> stop{false};
    std::atomic<int> exchanges{0};
    std::thread worker([&] {
        while (!stop) {
            rig.engine.SendCommand(":FW1#");
            rig.engine.Receive(13, false);
            ++exchanges;
        }
    });
    auto waitForExchanges = [&](int count) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (exchanges < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return exchanges >= count;
    };
    const bool talking = waitForExchanges(1);
    rig.engine.ClosePort();
    // Two more: the one the close may have cut, and one wholly after it.
    const bool talkedOn = waitForExchanges(exchanges + 2);
    stop = true;
    worker.join();
    EXPECT_TRUE(talking);
    EXPECT_TRUE(talkedOn);
    EXPECT_TRUE(rig.state.link.linkError);
}

TEST(Link, EndUpgradeTwiceClosesFileAndPortAndShowsIdleTwice) {
    MountRig rig;
    ASSERT_TRUE(rig.Open());
    rig.state.file.firmwareFileName = rig.mount.PortPath();
    rig.state.file.firmwareStream = FileReader::Open("/proc/self/exe");
    ASSERT_NE(rig.state.file.firmwareStream, nullptr);

    rig.engine.EndUpgrade();
    EXPECT_EQ(rig.state.file.firmwareStream, nullptr);
    EXPECT_FALSE(rig.port.IsOpen());
    rig.engine.EndUpgrade();

    EXPECT_EQ(rig.sink.Events(), (std::vector<std::string>{"idle", "idle"}));
    EXPECT_FALSE(rig.state.app.running);
    EXPECT_FALSE(rig.port.IsOpen());
    // The port object stays usable for the next run.
    EXPECT_TRUE(rig.engine.OpenSelectedPort());
}

}  // namespace
}  // namespace corvane::test
