// A fake telescope mount on a pseudo-terminal, for tests and benchmarks that drive the real
// serial layer. The tool opens PortPath() like any serial port; the mount answers from its own
// thread.
//
// The device is modelled as running firmware plus a list of boards, each with a boot loader:
//
//  * Running firmware answers the commands in `FakeMountConfig::replies` (":DeviceInfo#",
//    ":FW1#", ":FW2#" by default) and a board's enter command (":U020#", or an old board's
//    ":U5#") with "1"; `enterDelay` later that board's boot loader starts. Other commands get
//    no answer.
//  * A boot loader sends "C" every `cInterval` while it waits (the first one at once; any input
//    restarts the interval) and answers ":U#" with the board's `queryReply`. As on a real line,
//    a "C" can cross a command that the tool sends just then; keep `cInterval` below the read
//    time-out (so polls see a "C") and well above the tool's turn-around, or use `sendsC` false
//    where every byte back must be an answer. It accepts the ";"
//    frame with a part's 256-byte header (answers "1"), then YMODEM-1K: block 0 (ACK, "C"),
//    data blocks (ACK each), EOT (ACK, "C"), the end block (ACK). Every frame, block number and
//    CRC-16/XMODEM is checked; a bad frame is answered NAK and noted in Errors(). After the end
//    block the device restarts: silent for `restartDelay`, then the next board of
//    `waitingAtStart` that has not come up yet, or running firmware (which first writes
//    `restartNoise`).
//  * A boot loader left in the middle of a transfer (no input for `idleReset`) drops the partial
//    frame and waits again, sending "C".
//
// Faults are scripted per command or frame with AddFault(); the key of a command is its text
// (":FW1#"), the keys of frames are "header", "block0", "data1", "data2", ... (counting every
// block from 1, not modulo 256), "eot" and "end".
//
// Everything the tool sent is kept: Received() lists the commands and frames in order, Flashes()
// what each boot loader got (header, announced size, image), RawInput() the bytes themselves.
//
// A standalone program (for tests under Wine, where a COM port maps to the pty) can build a
// FakeMount, print PortPath(), and keep it alive until it wants to stop: the mount serves from
// its own thread until Stop() or destruction.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/xmodem_crc.h"

namespace corvane::test {

// How long a test waits for something that is bound to happen: long enough for a machine busy
// with other work to hold any thread back for a while, short of hanging a broken test forever.
inline constexpr std::chrono::seconds kPatience{30};

inline constexpr uint8_t kSoh = 0x01;
inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;

// Restart noise for runs whose tests are not about the restart wait. To the tool's polls a NUL
// is what a poll that times out empty is: these four end the three polls of the restart wait
// and the next board's first poll at once, where a silent board takes four read time-outs.
inline std::string QuickRestartNoise() {
    return std::string(4, '\0');
}

// 13-byte replies of the running firmware.
// ":DeviceInfo#": `mount` in bytes 0 to 3, `accessory` in bytes 6 and 7, other digits 0.
std::string DeviceInfoReply(int mount, int accessory = 0);
// ":FW1#" / ":FW2#": two six-digit versions; a negative `second` gives "xxxxxx" (no second board).
std::string FirmwareDatesReply(int first, int second);

struct FakeBoard {
    int32_t code = 20;
    // Enter command that running firmware answers for this board; empty: ":U" + three digits + "#".
    std::string enterCommand;
    // Reply of the boot loader to ":U#"; empty: three digits + "#".
    std::string queryReply;
    // False: the boot loader never sends its waiting "C" (it still answers everything else).
    bool sendsC = true;
    // True: running firmware ignores this board's enter command and its boot loader leaves ":U#"
    // unanswered; it takes a file only while it already waits (the old hand controller).
    bool onlyWhileWaiting = false;

    std::string EnterCommand() const;
    std::string QueryReply() const;
};

// A board with an old boot loader. It answers ":U#" with "0" and two digits plus "#" (codes 0
// to 19), or with "4", "5", "6" plus "#" (codes 52 to 54); it is entered by the one-digit
// command where the old boards use one (":U4#" for 52; ":U5#" for 53 and the RA variants 5, 6,
// 9, 10; ":U6#" for 54 and the Dec variants 7, 8, 11, 12), otherwise by ":U" + three digits.
FakeBoard OldBoard(int32_t code);

struct FakeMountConfig {
    std::vector<FakeBoard> boards{FakeBoard{}};
    // Indexes into `boards` of the boot loaders that come up, in order, before running firmware:
    // the first waits at start, each further one after the previous board's restart.
    std::vector<int> waitingAtStart;
    // Running firmware: command -> reply.
    std::map<std::string, std::string> replies{
        {":DeviceInfo#", DeviceInfoReply(49)},
        {":FW1#", FirmwareDatesReply(210101, -1)},
        {":FW2#", FirmwareDatesReply(210101, 210101)},
    };
    std::chrono::milliseconds cInterval{50};
    std::chrono::milliseconds enterDelay{20};
    std::chrono::milliseconds restartDelay{20};
    // Bytes the running firmware writes as it comes back after a flash (none by default).
    std::string restartNoise;
    // Longer than any quiet wait of the tool inside a transfer (five tries of its two-second
    // read time-out), so that only a tool that has gone away meets it.
    std::chrono::milliseconds idleReset{15000};
    // Answer a frame only after the time its bytes (and the answer's) take at 115200 baud.
    bool linePacing = false;
};

enum class FaultKind {
    Silence,  // the command or frame is lost: no answer, no effect
    Short,    // only the first `keep` bytes of the answer
    Garbage,  // `bytes` instead of the answer (the command still takes effect)
    Nak,      // a frame is refused with NAK and not kept (a command gets NAK as its answer)
    Delay,    // the answer's bytes from `splitAt` on come `delay` late
    Hold,     // the answer's bytes from `splitAt` on wait for ReleaseHeld()
    Unplug,   // the device is unplugged when the command or frame arrives
};

struct Fault {
    FaultKind kind = FaultKind::Silence;
    std::string key;     // ":FW1#", "header", "block0", "data3", "eot", "end", ...
    int occurrence = 1;  // the n-th time `key` is seen (from 1); 0: every time
    size_t keep = 0;
    std::string bytes;
    std::chrono::milliseconds delay{0};
    size_t splitAt = 0;

    static Fault Silence(std::string key, int occurrence = 1);
    static Fault Short(std::string key, size_t keep, int occurrence = 1);
    static Fault Garbage(std::string key, std::string bytes, int occurrence = 1);
    static Fault Nak(std::string key, int occurrence = 1);
    static Fault Delay(std::string key, std::chrono::milliseconds delay, size_t splitAt = 0,
                       int occurrence = 1);
    static Fault Hold(std::string key, size_t splitAt = 0, int occurrence = 1);
    static Fault Unplug(std::string key, int occurrence = 1);
};

// What one boot loader received during one session.
struct FlashRecord {
    int32_t boardCode = 0;
    bool hasHeader = false;
    std::vector<uint8_t> header;  // 256 bytes when hasHeader
    std::string fileName;         // from block 0
    int64_t announcedSize = -1;   // from block 0; -1 before it
    std::vector<uint8_t> data;    // every data block's 1024 bytes, filler included
    int dataBlocks = 0;
    bool complete = false;  // EOT and end block accepted

    // The image as the board keeps it: the data cut to the announced size.
    std::vector<uint8_t> Image() const;
};

enum class MountMode { Running, BootLoader, Restarting, Unplugged };

class FakeMount {
  public:
    explicit FakeMount(FakeMountConfig config = {});
    ~FakeMount();  // Stop()
    FakeMount(const FakeMount&) = delete;
    FakeMount& operator=(const FakeMount&) = delete;

    // Path of the pty's slave side, the "serial port" to open.
    const std::string& PortPath() const { return portPath_; }

    // ---- Scripting (any thread).
    void AddFault(Fault fault);
    void SetReply(const std::string& command, std::string reply);
    void SetLinePacing(bool on);
    // Bytes from the device side, `delay` from now, whatever the mode (not after an unplug).
    void SendRaw(std::string bytes, std::chrono::milliseconds delay = {});
    // Sends now, in order, what Hold faults have kept back, and stops keeping it.
    void ReleaseHeld();
    // Pull the cable: the tool's port reports an error from now on. The pty's name is freed and
    // the system may hand it to another pty (another test running at the same time): do not
    // open PortPath() again after this or after Stop().
    void Unplug();
    // Ends the mount's thread; idempotent.
    void Stop();

    // ---- Observation (any thread).
    MountMode Mode() const;
    // Code of the board whose boot loader runs (or last ran), 0 when none has.
    int32_t CurrentBoard() const;
    std::vector<std::string> Received() const;
    // Received() once it holds at least `count` entries (or kPatience has passed): a command
    // that went unanswered may still be on its way to the mount when the tool gives up on it.
    std::vector<std::string> AwaitReceived(size_t count) const;
    std::vector<std::string> Errors() const;
    std::vector<FlashRecord> Flashes() const;
    std::vector<uint8_t> RawInput() const;  // everything the tool sent, up to 16 MiB
    int CsSent() const;
    // Bytes written by the device that the tool has not read yet.
    size_t PendingToHost() const;

    // Bounded waits; false when the time ran out.
    bool WaitForReceived(const std::string& entry, std::chrono::milliseconds timeout) const;
    bool WaitForReceivedCount(size_t count, std::chrono::milliseconds timeout) const;
    bool WaitForMode(MountMode mode, std::chrono::milliseconds timeout) const;
    bool WaitForCompleteFlashes(size_t count, std::chrono::milliseconds timeout) const;
    bool WaitForPendingToHost(size_t count, std::chrono::milliseconds timeout) const;

  private:
    using Clock = std::chrono::steady_clock;
    struct Timed {
        Clock::time_point at;
        uint64_t seq;
        std::function<void()> run;
    };
    enum class Stage { Waiting, HeaderDone, Data, EotDone };

    void Loop();
    // Reads and handles everything the tool has sent; true when the master side failed.
    bool TakeInput(std::vector<uint8_t>& buffer);
    void RunDue(Clock::time_point now);
    Clock::time_point NextWake(Clock::time_point now) const;
    void Schedule(Clock::time_point at, std::function<void()> run);
    void WriteNow(const std::string& bytes);
    void UnplugLocked();
    void OnInput(const uint8_t* data, size_t count, Clock::time_point now);
    void OnByte(uint8_t b, Clock::time_point now);
    void OnFrame(Clock::time_point now);
    void OnCommand(const std::string& command, Clock::time_point now);
    void OnBootFrame(const std::vector<uint8_t>& frame, Clock::time_point now);
    // When the answer to `inputSize` bytes goes out (later with line pacing).
    Clock::time_point AnswerTime(size_t inputSize, size_t answerSize, Clock::time_point now) const;
    // Sends `answer` for `key` through the scripted faults; false when the input is to be
    // ignored (lost, or refused with NAK).
    bool Answer(const std::string& key, std::string answer, size_t inputSize,
                Clock::time_point now);
    void WakeLocked();
    void Note(std::string entry);
    void Error(std::string what);
    void EnterBootLoader(int board, Clock::time_point now);
    void EnterRunning();
    void RestartAfterFlash(Clock::time_point now);
    FlashRecord& Session();
    void ResetFrame();

    template <typename Pred>
    bool WaitUntil(Pred pred, std::chrono::milliseconds timeout) const;

    FakeMountConfig config_;
    std::string portPath_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int master_ = -1;
    int slave_ = -1;  // kept open so that the pty lives while the tool's port is closed
    int wake_[2] = {-1, -1};
    bool stop_ = false;
    std::thread thread_;

    std::vector<Timed> timed_;
    uint64_t seq_ = 0;
    std::vector<Fault> faults_;
    std::string held_;
    std::map<std::string, int> seen_;

    MountMode mode_ = MountMode::Running;
    int board_ = -1;  // index into config_.boards while in a boot loader
    int32_t lastBoardCode_ = 0;
    size_t nextWaiting_ = 0;
    uint64_t boot_ = 0;  // counts restarts, so that a stale restart does nothing
    Stage stage_ = Stage::Waiting;
    int nextBlock_ = 1;
    Clock::time_point nextC_{};
    Clock::time_point lastInput_{};
    int csSent_ = 0;

    std::vector<uint8_t> frame_;
    size_t frameLen_ = 0;  // fixed length of the frame being read; 0 for a ":...#" command
    bool inCommand_ = false;
    Clock::time_point frameStart_{};

    std::vector<std::string> received_;
    std::vector<std::string> errors_;
    std::vector<FlashRecord> flashes_;
    bool sessionOpen_ = false;
    std::vector<uint8_t> raw_;
};

}  // namespace corvane::test
