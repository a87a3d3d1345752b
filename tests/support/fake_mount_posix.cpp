/*
 * Simulates a serial-attached mount on a pseudo-terminal for tests. The tool opens the slave path,
 * and a background thread reads the master side. In running mode the thread parses colon-to-hash
 * commands; in boot-loader mode it also parses header frames, 128- and 1024-byte CRC blocks and
 * EOT, and writes scripted answers back. Every answer passes through Answer, which can pace it to
 * the line speed and apply the first matching Fault, and every write leaves through a timed queue
 * run in (time, sequence) order. One mutex guards all state: scripting calls queue work and wake
 * the thread through a pipe, while observers copy state or wait on a condition variable the loop
 * notifies each pass.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "support/fake_mount.h"

namespace corvane::test {

namespace {

// Caps the copy of everything the tool sent at 16 MiB (16 << 20 bytes); bytes past it are still
// parsed but no longer kept.
constexpr size_t kRawInputCap = size_t{16} << 20;
// At most this many error strings are kept; later ones are dropped without notice.
constexpr size_t kErrorCap = 1000;
// A command may hold up to this many bytes before its '#'; one more byte that is not '#' is
// reported as overlong and the frame is dropped.
constexpr size_t kMaxCommand = 64;

// Formats a byte for error messages, e.g. 10 gives "0x0A".
std::string Hex(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// Keeps only the last three decimal digits, zero-padded: 5 gives "005", 1234 gives "234".
std::string ThreeDigits(int32_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", static_cast<int>(code % 1000));
    return text;
}

// Time the bytes take on the line at 115200 baud, 10 bits a byte.
std::chrono::microseconds LineTime(size_t bytes) {
    // Integer microseconds, rounded down: 15 bytes give 15*10*1000000/115200 = 1302 µs.
    return std::chrono::microseconds(static_cast<int64_t>(bytes) * 10 * 1000000 / 115200);
}

// Non-blocking I/O lets the loop drain the master until EAGAIN and lets writes fail instead of
// stalling the thread while it holds the mutex.
void SetNonBlockingCloexec(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Sets the descriptor to -1 after closing, so Stop and UnplugLocked can both run over the same
// descriptors.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

// Builds a fixed-width reply: mount 12 and accessory 3 give "001200030000#"; each value keeps only
// its low 4 or 2 decimal digits.
std::string DeviceInfoReply(int mount, int accessory) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d00%02d0000#", mount % 10000, accessory % 100);
    return text;
}

// A negative second value fills its six places with 'x': FirmwareDatesReply(123, -1) gives
// "000123xxxxxx#".
std::string FirmwareDatesReply(int first, int second) {
    char text[32];
    if (second < 0) {
        std::snprintf(text, sizeof text, "%06dxxxxxx#", first % 1000000);
    } else {
        std::snprintf(text, sizeof text, "%06d%06d#", first % 1000000, second % 1000000);
    }
    return text;
}

// Falls back to ":U" plus the three-digit code when no explicit command is set, so code 20 is
// entered with ":U020#".
std::string FakeBoard::EnterCommand() const {
    return enterCommand.empty() ? ":U" + ThreeDigits(code) + "#" : enterCommand;
}

// The boot loader's answer to ":U#" likewise defaults to the three-digit code followed by '#'.
std::string FakeBoard::QueryReply() const {
    return queryReply.empty() ? ThreeDigits(code) + "#" : queryReply;
}

// Sets explicit commands only for the listed codes; every other code keeps the defaults that
// EnterCommand and QueryReply generate.
FakeBoard OldBoard(int32_t code) {
    FakeBoard board;
    board.code = code;
    switch (code) {
        case 52:
        case 53:
        case 54:
            // Codes 52 to 54 use the code minus 48, so 52 is entered with ":U4#" and answers "4#".
            board.enterCommand = ":U" + std::to_string(code - 48) + "#";
            board.queryReply = std::to_string(code - 48) + "#";
            break;
        case 5:
        case 6:
        case 9:
        case 10:
            // These codes share one enter command, so in OnCommand the first configured board with
            // that command is the one entered.
            board.enterCommand = ":U5#";
            break;
        case 7:
        case 8:
        case 11:
        case 12:
            board.enterCommand = ":U6#";
            break;
        default:
            break;
    }
    return board;
}

// Each factory fills only the fields its kind uses; in Answer an occurrence of 0 matches every use
// of the key, while n matches only the n-th use.
Fault Fault::Silence(std::string key, int occurrence) {
    return Fault{FaultKind::Silence, std::move(key), occurrence, 0, {}, {}, 0};
}

// Answer cuts the reply to keep bytes; a keep longer than the reply leaves it whole.
Fault Fault::Short(std::string key, size_t keep, int occurrence) {
    return Fault{FaultKind::Short, std::move(key), occurrence, keep, {}, {}, 0};
}

// Replaces the reply entirely with these bytes, and Answer still reports success.
Fault Fault::Garbage(std::string key, std::string bytes, int occurrence) {
    return Fault{FaultKind::Garbage, std::move(key), occurrence, 0, std::move(bytes), {}, 0};
}

// Writes one NAK in place of the reply, and Answer reports failure, so the step it answers does
// not take effect.
Fault Fault::Nak(std::string key, int occurrence) {
    return Fault{FaultKind::Nak, std::move(key), occurrence, 0, {}, {}, 0};
}

// The reply is split at splitAt: the head goes out at the normal time, the tail delay later; a
// splitAt past the end sends all of it on time.
Fault Fault::Delay(std::string key, std::chrono::milliseconds delay, size_t splitAt,
                   int occurrence) {
    return Fault{FaultKind::Delay, std::move(key), occurrence, 0, {}, delay, splitAt};
}

// Like Delay, but the tail waits in held_ until ReleaseHeld.
Fault Fault::Hold(std::string key, size_t splitAt, int occurrence) {
    return Fault{FaultKind::Hold, std::move(key), occurrence, 0, {}, {}, splitAt};
}

// Closes both pty sides inline on the mount's thread when the keyed reply would be sent, and the
// step does not take effect.
Fault Fault::Unplug(std::string key, int occurrence) {
    return Fault{FaultKind::Unplug, std::move(key), occurrence, 0, {}, {}, 0};
}

// Cuts the received data to the size announced in block 0: 1500 announced over two 1024-byte
// blocks gives 1500 bytes; a negative size gives none, and a size past the data gives all of it.
std::vector<uint8_t> FlashRecord::Image() const {
    size_t size = announcedSize < 0 ? 0 : static_cast<size_t>(announcedSize);
    return std::vector<uint8_t>(data.begin(), data.begin() + std::min(size, data.size()));
}

FakeMount::FakeMount(FakeMountConfig config) : config_(std::move(config)) {
    termios raw{};
    ::cfmakeraw(&raw);
    // CLOCAL makes the line ignore modem control lines, and CREAD enables the receiver.
    raw.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&raw, B115200);
    ::cfsetospeed(&raw, B115200);
    // Raw from the start: a cooked pty would echo the mount's own bytes back to it.
    if (::openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    // ttyname_r yields the slave path the tool opens; the pipe's read end is polled so other
    // threads can wake the loop.
    char name[256] = {};
    if (::ttyname_r(slave_, name, sizeof name) != 0 || ::pipe(wake_) != 0) {
        // Cleanup happens here because a destructor never runs when its constructor throws.
        CloseFd(master_);
        CloseFd(slave_);
        throw std::runtime_error("cannot set up the pty");
    }
    portPath_ = name;
    // The master is non-blocking for the loop; the slave stays blocking and is only marked
    // close-on-exec, because this process keeps it open just for FIONREAD and so that the master
    // does not see a hangup when the tool closes the port.
    SetNonBlockingCloexec(master_);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    SetNonBlockingCloexec(wake_[0]);
    SetNonBlockingCloexec(wake_[1]);

    const Clock::time_point now = Clock::now();
    lastInput_ = now;
    if (!config_.waitingAtStart.empty()) {
        // Entry 0 is used now; RestartAfterFlash takes the following entries in turn.
        nextWaiting_ = 1;
        EnterBootLoader(config_.waitingAtStart[0], now);
    }
    // The thread starts last, after every field it reads has been set, and runs until Stop.
    thread_ = std::thread([this] { Loop(); });
}

FakeMount::~FakeMount() {
    Stop();
}

// Needs mutex_ held; one byte in the pipe makes the loop's poll return early, and because the end
// is non-blocking a full pipe drops the byte instead of blocking while the earlier bytes still
// wake the loop.
void FakeMount::WakeLocked() {
    const char b = 1;
    if (wake_[1] >= 0) {
        [[maybe_unused]] ssize_t w = ::write(wake_[1], &b, 1);
    }
}

// Can run twice, once from the destructor: the join is skipped once it has happened, and CloseFd
// ignores descriptors that are already closed.
void FakeMount::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        WakeLocked();
    }
    // Joined outside the lock because the loop must take mutex_ again to see stop_ and leave.
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    CloseFd(master_);
    CloseFd(slave_);
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
    // Wakes waiters so that they check their predicate again instead of sleeping out their
    // timeout.
    changed_.notify_all();
}

// ---- Scripting -------------------------------------------------------------------------------

void FakeMount::AddFault(Fault fault) {
    // Faults are never removed; Answer uses the first matching one in insertion order, so an
    // earlier fault for a key hides later ones for the same use.
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

void FakeMount::SetReply(const std::string& command, std::string reply) {
    std::lock_guard lock(mutex_);
    // Running mode checks this map before board enter commands; boot-loader mode never reads it.
    config_.replies[command] = std::move(reply);
}

void FakeMount::SetLinePacing(bool on) {
    std::lock_guard lock(mutex_);
    // Applies to answers computed after this call; writes already scheduled keep their time.
    config_.linePacing = on;
}

void FakeMount::SendRaw(std::string bytes, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    // Neither pacing nor faults apply here; the bytes go out once the delay passes, behind
    // anything scheduled earlier for the same instant.
    Schedule(Clock::now() + delay, [this, bytes = std::move(bytes)] { WriteNow(bytes); });
    WakeLocked();
}

void FakeMount::ReleaseHeld() {
    std::lock_guard lock(mutex_);
    if (held_.empty()) {
        return;
    }
    // The bytes move into the write and the buffer is cleared, so later Hold faults start from
    // empty.
    Schedule(Clock::now(), [this, bytes = std::move(held_)] { WriteNow(bytes); });
    held_.clear();
    WakeLocked();
}

// Blocks for up to five seconds until the thread has run UnplugLocked; after Stop it returns at
// once.
void FakeMount::Unplug() {
    {
        std::lock_guard lock(mutex_);
        if (stop_) {
            return;
        }
        // Only the mount's thread closes the master side: it may be polling it right now.
        Schedule(Clock::now(), [this] { UnplugLocked(); });
        WakeLocked();
    }
    WaitForMode(MountMode::Unplugged, std::chrono::seconds(5));
}

// ---- Observation -----------------------------------------------------------------------------

MountMode FakeMount::Mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

// Holds the code of the last board whose boot loader was entered; leaving the boot loader does not
// reset it.
int32_t FakeMount::CurrentBoard() const {
    std::lock_guard lock(mutex_);
    return lastBoardCode_;
}

std::vector<std::string> FakeMount::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// Waits at most kPatience and then returns whatever has arrived, which may be fewer than count
// entries.
std::vector<std::string> FakeMount::AwaitReceived(size_t count) const {
    WaitForReceivedCount(count, kPatience);
    return Received();
}

std::vector<std::string> FakeMount::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

std::vector<FlashRecord> FakeMount::Flashes() const {
    std::lock_guard lock(mutex_);
    return flashes_;
}

std::vector<uint8_t> FakeMount::RawInput() const {
    std::lock_guard lock(mutex_);
    return raw_;
}

int FakeMount::CsSent() const {
    std::lock_guard lock(mutex_);
    return csSent_;
}

// FIONREAD on the slave counts bytes the mount wrote that the tool has not read yet; returns 0
// after an unplug or when the ioctl fails.
size_t FakeMount::PendingToHost() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &n) != 0 || n < 0) {
        return 0;
    }
    return static_cast<size_t>(n);
}

template <typename Pred>
bool FakeMount::WaitUntil(Pred pred, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, pred);
}

// Matches whole entries only: a command including its ':' and '#', or a boot frame name such as
// "block0" or "data3".
bool FakeMount::WaitForReceived(const std::string& entry, std::chrono::milliseconds timeout) const {
    return WaitUntil(
        [&] { return std::find(received_.begin(), received_.end(), entry) != received_.end(); },
        timeout);
}

bool FakeMount::WaitForReceivedCount(size_t count, std::chrono::milliseconds timeout) const {
    return WaitUntil([&] { return received_.size() >= count; }, timeout);
}

bool FakeMount::WaitForMode(MountMode mode, std::chrono::milliseconds timeout) const {
    return WaitUntil([&] { return mode_ == mode; }, timeout);
}

// Counts only records whose end block was acknowledged; sessions cut short by an idle reset stay
// incomplete.
bool FakeMount::WaitForCompleteFlashes(size_t count, std::chrono::milliseconds timeout) const {
    return WaitUntil(
        [&] {
            return static_cast<size_t>(
                       std::count_if(flashes_.begin(), flashes_.end(),
                                     [](const FlashRecord& r) { return r.complete; })) >= count;
        },
        timeout);
}

bool FakeMount::WaitForPendingToHost(size_t count, std::chrono::milliseconds timeout) const {
    // The kernel's queue has no notification: look every millisecond, within the bound.
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (PendingToHost() >= count) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- The mount's thread ----------------------------------------------------------------------

void FakeMount::Loop() {
    // Holds mutex_ at all times except inside poll, so each pass sees state that other threads
    // change only between passes.
    std::unique_lock lock(mutex_);
    std::vector<uint8_t> buffer(4096);
    while (!stop_) {
        // Input first: a command that is already here must stop the next "C" from going out
        // after the tool has flushed its input.
        const bool hungUp = TakeInput(buffer);
        Clock::time_point now = Clock::now();
        // With pacing off, an answer is scheduled at its input's arrival time, which is already
        // due, so it goes out in this same pass.
        RunDue(now);
        const bool inBootLoader = mode_ == MountMode::BootLoader;
        // Idle reset fires once no byte has arrived for idleReset; the open flash record is left
        // incomplete and the next frame starts a new session.
        if (inBootLoader && (!frame_.empty() || stage_ != Stage::Waiting) &&
            now - lastInput_ >= config_.idleReset) {
            // The tool went away mid-transfer: drop what came and wait again, like a receiver.
            ResetFrame();
            stage_ = Stage::Waiting;
            sessionOpen_ = false;
            // A board that sends C asks again in this same pass.
            nextC_ = now;
        } else if (!inBootLoader && !frame_.empty() && now - lastInput_ >= config_.idleReset) {
            ResetFrame();
        }
        if (inBootLoader && stage_ == Stage::Waiting && frame_.empty() &&
            config_.boards[static_cast<size_t>(board_)].sendsC && now >= nextC_) {
            WriteNow("C");
            ++csSent_;
            nextC_ = now + config_.cInterval;
        }
        // Wakes every WaitUntil caller once per pass, after input, timers and C have been handled.
        changed_.notify_all();

        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(NextWake(now) - now);
        const int timeoutMs =
            hungUp ? 10 : static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 1000));
        const int master = hungUp ? -1 : master_;
        lock.unlock();
        // Only this thread closes the master side, so it stays valid while unlocked here.
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master, POLLIN, 0}};
        // Only the wake pipe is drained here; master input is read by TakeInput on the next pass.
        if (::poll(fds, master >= 0 ? 2 : 1, timeoutMs) > 0 && (fds[0].revents & POLLIN) != 0) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        lock.lock();
    }
}

// Reads until the master is empty, feeding each chunk to OnInput; returns true only on end-of-file
// or an error other than EAGAIN, and false once the master is closed, which UnplugLocked can do
// mid-read.
bool FakeMount::TakeInput(std::vector<uint8_t>& buffer) {
    while (master_ >= 0) {
        const ssize_t got = ::read(master_, buffer.data(), buffer.size());
        if (got > 0) {
            OnInput(buffer.data(), static_cast<size_t>(got), Clock::now());
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN: all taken. Anything else cannot happen while the mount holds its own slave
        // side; the caller then waits a little instead of spinning.
        return !(got < 0 && errno == EAGAIN);
    }
    return false;
}

// seq_ orders actions due at the same instant by the order in which they were scheduled.
void FakeMount::Schedule(Clock::time_point at, std::function<void()> run) {
    timed_.push_back(Timed{at, seq_++, std::move(run)});
}

// Runs due actions one at a time, earliest first; each is moved out and erased before it runs
// because it may schedule more or clear the queue, and any already-due action it adds runs in this
// same call.
void FakeMount::RunDue(Clock::time_point now) {
    for (;;) {
        auto next =
            std::min_element(timed_.begin(), timed_.end(), [](const Timed& a, const Timed& b) {
                return a.at != b.at ? a.at < b.at : a.seq < b.seq;
            });
        if (next == timed_.end() || next->at > now) {
            return;
        }
        std::function<void()> run = std::move(next->run);
        timed_.erase(next);
        run();
    }
}

// Mirrors the checks in Loop so that poll wakes for each timer, the next C and the idle reset;
// with none pending it still wakes within a second.
FakeMount::Clock::time_point FakeMount::NextWake(Clock::time_point now) const {
    Clock::time_point next = now + std::chrono::seconds(1);
    for (const Timed& t : timed_) {
        next = std::min(next, t.at);
    }
    if (mode_ == MountMode::BootLoader) {
        if (stage_ == Stage::Waiting && frame_.empty() &&
            config_.boards[static_cast<size_t>(board_)].sendsC) {
            next = std::min(next, nextC_);
        }
        if (!frame_.empty() || stage_ != Stage::Waiting) {
            next = std::min(next, lastInput_ + config_.idleReset);
        }
    } else if (!frame_.empty()) {
        next = std::min(next, lastInput_ + config_.idleReset);
    }
    return next;
}

// Retries partial writes; if the pty buffer is full because the tool is not reading, the rest is
// dropped with an error instead of blocking the thread, and after an unplug nothing is written.
void FakeMount::WriteNow(const std::string& bytes) {
    size_t done = 0;
    while (master_ >= 0 && done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            Error("the tool does not read: " + std::to_string(bytes.size() - done) + " bytes lost");
            return;
        }
    }
}

// Needs mutex_ and must run on the mount's thread; clearing the queue drops pending answers and
// restarts, so nothing more is written.
void FakeMount::UnplugLocked() {
    CloseFd(master_);
    CloseFd(slave_);
    mode_ = MountMode::Unplugged;
    ResetFrame();
    timed_.clear();
}

void FakeMount::Note(std::string entry) {
    received_.push_back(std::move(entry));
}

void FakeMount::Error(std::string what) {
    if (errors_.size() < kErrorCap) {
        errors_.push_back(std::move(what));
    }
}

// Clears only the partial frame; stage_ and the flash session are kept.
void FakeMount::ResetFrame() {
    frame_.clear();
    frameLen_ = 0;
    inCommand_ = false;
}

// An index outside boards is recorded as an error, and the mount runs its firmware instead.
void FakeMount::EnterBootLoader(int board, Clock::time_point now) {
    if (board < 0 || static_cast<size_t>(board) >= config_.boards.size()) {
        Error("no board " + std::to_string(board));
        EnterRunning();
        return;
    }
    mode_ = MountMode::BootLoader;
    board_ = board;
    lastBoardCode_ = config_.boards[static_cast<size_t>(board)].code;
    stage_ = Stage::Waiting;
    sessionOpen_ = false;
    ResetFrame();
    // The first "C" goes out at once, so that a board waiting at start has asked before the
    // tool opens the port (not at whatever moment the mount's thread first runs).
    if (config_.boards[static_cast<size_t>(board)].sendsC) {
        WriteNow("C");
        ++csSent_;
    }
    // Later C's follow every cInterval from here while the board waits.
    nextC_ = now + config_.cInterval;
}

void FakeMount::EnterRunning() {
    mode_ = MountMode::Running;
    board_ = -1;
    ResetFrame();
}

// boot_ acts as a generation number: the scheduled restart proceeds only if no later restart or
// boot-loader entry replaced it and the mount was not unplugged.
void FakeMount::RestartAfterFlash(Clock::time_point at) {
    mode_ = MountMode::Restarting;
    ResetFrame();
    const uint64_t boot = ++boot_;
    Schedule(at + config_.restartDelay, [this, boot] {
        if (boot_ != boot || mode_ == MountMode::Unplugged) {
            return;
        }
        // Each flash uses up the next board in waitingAtStart; after the last one, the firmware
        // runs and writes restartNoise, which writes nothing if empty.
        if (nextWaiting_ < config_.waitingAtStart.size()) {
            EnterBootLoader(config_.waitingAtStart[nextWaiting_++], Clock::now());
        } else {
            EnterRunning();
            WriteNow(config_.restartNoise);
        }
    });
}

// Opens a record on the first accepted frame of a session and returns that same record until the
// end block completes it or an idle reset closes the session.
FlashRecord& FakeMount::Session() {
    if (!sessionOpen_) {
        FlashRecord record;
        record.boardCode = lastBoardCode_;
        flashes_.push_back(std::move(record));
        sessionOpen_ = true;
    }
    return flashes_.back();
}

void FakeMount::OnInput(const uint8_t* data, size_t count, Clock::time_point now) {
    // Copies only up to the cap, so the chunk that reaches it may be cut.
    if (raw_.size() < kRawInputCap) {
        raw_.insert(raw_.end(), data, data + std::min(count, kRawInputCap - raw_.size()));
    }
    // Set before parsing, so idle checks and the next C count from this arrival.
    lastInput_ = now;
    for (size_t i = 0; i < count; ++i) {
        OnByte(data[i], now);
    }
    // Checked after parsing, because a frame in this chunk may have left the boot loader.
    if (mode_ == MountMode::BootLoader) {
        nextC_ = now + config_.cInterval;
    }
}

void FakeMount::OnByte(uint8_t b, Clock::time_point now) {
    // This drops even the rest of the chunk whose command started a restart.
    if (mode_ != MountMode::Running && mode_ != MountMode::BootLoader) {
        return;  // restarting or unplugged: the byte is lost
    }
    // The first byte decides a frame's kind and length: ':' starts a command in either mode, while
    // block marks are accepted only by the boot loader.
    if (frame_.empty()) {
        frameStart_ = now;
        inCommand_ = b == ':';
        frameLen_ = 0;
        if (!inCommand_) {
            if (mode_ == MountMode::BootLoader) {
                switch (b) {
                    case ';':
                        // The mark followed by a 256-byte header: 257 bytes.
                        frameLen_ = 1 + 256;
                        break;
                    case kSoh:
                        // Mark, block number, its complement, 128 data bytes and a two-byte CRC:
                        // 133 bytes.
                        frameLen_ = 3 + 128 + 2;
                        break;
                    case kStx:
                        // Same layout with 1024 data bytes: 1029 bytes.
                        frameLen_ = 3 + 1024 + 2;
                        break;
                    case kEot:
                        frameLen_ = 1;
                        break;
                    default:
                        break;
                }
            }
            if (frameLen_ == 0) {
                // Bytes outside any frame are reported and skipped one at a time.
                Error("junk byte " + Hex(b));
                return;
            }
        }
    }
    frame_.push_back(b);
    if (inCommand_) {
        // A command ends at its first '#'.
        if (b == '#') {
            OnFrame(now);
        } else if (frame_.size() > kMaxCommand) {
            Error("overlong command");
            ResetFrame();
        }
    } else if (frame_.size() == frameLen_) {
        OnFrame(now);
    }
}

void FakeMount::OnFrame(Clock::time_point now) {
    // The frame is moved out and the parser reset before dispatch, so the handler can change mode
    // or start a new frame without the old bytes.
    const std::vector<uint8_t> frame = std::move(frame_);
    const bool command = inCommand_;
    ResetFrame();
    if (command) {
        OnCommand(std::string(frame.begin(), frame.end()), now);
    } else {
        OnBootFrame(frame, now);
    }
}

// With pacing on, an answer cannot leave before the input and the answer would have taken on the
// wire since the frame's first byte: a 5-byte command with a 10-byte answer begun at t is written
// at t + 1302 µs, or at once if that time has passed.
FakeMount::Clock::time_point FakeMount::AnswerTime(size_t inputSize, size_t answerSize,
                                                   Clock::time_point now) const {
    if (!config_.linePacing) {
        return now;
    }
    return std::max(now, frameStart_ + LineTime(inputSize + answerSize));
}

// Schedules the reply for key through pacing and faults, and returns whether the caller should
// apply the step's effect: false for Silence, Nak and Unplug, true otherwise.
bool FakeMount::Answer(const std::string& key, std::string answer, size_t inputSize,
                       Clock::time_point now) {
    // Counts every use of the key, answered or not, so occurrence numbers follow what the tool
    // sent.
    const int count = ++seen_[key];
    const Clock::time_point at = AnswerTime(inputSize, answer.size(), now);
    // Empty answers are not scheduled at all.
    auto write = [this](Clock::time_point when, std::string bytes) {
        if (!bytes.empty()) {
            Schedule(when, [this, bytes = std::move(bytes)] { WriteNow(bytes); });
        }
    };
    auto fault = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) {
        return f.key == key && (f.occurrence == 0 || f.occurrence == count);
    });
    if (fault == faults_.end()) {
        write(at, std::move(answer));
        return true;
    }
    switch (fault->kind) {
        case FaultKind::Silence:
            return false;
        case FaultKind::Short:
            answer.resize(std::min(fault->keep, answer.size()));
            write(at, std::move(answer));
            return true;
        case FaultKind::Garbage:
            write(at, fault->bytes);
            return true;
        case FaultKind::Nak:
            write(at, std::string(1, static_cast<char>(kNak)));
            return false;
        case FaultKind::Delay: {
            const size_t split = std::min(fault->splitAt, answer.size());
            write(at, answer.substr(0, split));
            // Example: answer "1234#" with splitAt 2 and a 50 ms delay writes "12" at the answer
            // time and "34#" 50 ms later.
            write(at + fault->delay, answer.substr(split));
            return true;
        }
        case FaultKind::Hold: {
            const size_t split = std::min(fault->splitAt, answer.size());
            write(at, answer.substr(0, split));
            // Appends, so tails from several Hold faults before a release go out together in
            // order.
            held_ += answer.substr(split);
            return true;
        }
        case FaultKind::Unplug:
            // Runs inline on the thread, which then drops the rest of the current read.
            UnplugLocked();
            return false;
    }
    return false;
}

void FakeMount::OnCommand(const std::string& command, Clock::time_point now) {
    // Every complete command is noted, even unanswered ones.
    Note(command);
    if (mode_ == MountMode::BootLoader) {
        // A boot loader knows only ":U#"; everything else goes unanswered.
        const FakeBoard& board = config_.boards[static_cast<size_t>(board_)];
        const bool asked = command == ":U#" && !board.onlyWhileWaiting;
        // Unanswered commands still go through Answer, so their count advances and a Garbage or
        // Nak fault can still write.
        Answer(command, asked ? board.QueryReply() : std::string(), command.size(), now);
        return;
    }
    // Scripted replies are checked before enter commands, so a reply for the same text prevents
    // the board switch.
    if (auto reply = config_.replies.find(command); reply != config_.replies.end()) {
        Answer(command, reply->second, command.size(), now);
        return;
    }
    for (size_t i = 0; i < config_.boards.size(); ++i) {
        // Boards marked onlyWhileWaiting are never entered from running firmware; their boot
        // loaders start only through waitingAtStart.
        if (config_.boards[i].onlyWhileWaiting || config_.boards[i].EnterCommand() != command) {
            continue;
        }
        if (Answer(command, "1", command.size(), now)) {
            // The firmware restarts into the board's boot loader.
            mode_ = MountMode::Restarting;
            // The mode changes at once, so bytes after the command in the same read are dropped;
            // the boot loader starts enterDelay after the "1" has left.
            ResetFrame();
            const uint64_t boot = ++boot_;
            const int board = static_cast<int>(i);
            Schedule(AnswerTime(command.size(), 1, now) + config_.enterDelay, [this, boot, board] {
                if (boot_ == boot && mode_ != MountMode::Unplugged) {
                    EnterBootLoader(board, Clock::now());
                }
            });
        }
        return;
    }
    // An unknown command gets no answer but still counts toward its faults.
    Answer(command, std::string(), command.size(), now);
}

void FakeMount::OnBootFrame(const std::vector<uint8_t>& frame, Clock::time_point now) {
    const std::string nak(1, static_cast<char>(kNak));
    const std::string ack(1, static_cast<char>(kAck));
    // Refusals bypass faults and pacing: a NAK is queued for now, and the stage stays as it was.
    auto refuse = [&](const std::string& why) {
        Error(why);
        Schedule(now, [this, nak] { WriteNow(nak); });
    };
    // OnByte fixes each kind's length, so indexes 131–132 and 1027–1028 exist for their frames.
    switch (frame[0]) {
        case ';': {
            Note("header");
            if (stage_ != Stage::Waiting) {
                refuse("header frame in the middle of a transfer");
                return;
            }
            if (!Answer("header", "1", frame.size(), now)) {
                return;
            }
            FlashRecord& record = Session();
            record.hasHeader = true;
            record.header.assign(frame.begin() + 1, frame.end());
            stage_ = Stage::HeaderDone;
            return;
        }
        case kSoh: {
            // A 128-byte block is the end of the batch after EOT and block 0 otherwise, including
            // right after a header.
            const bool endBlock = stage_ == Stage::EotDone;
            const std::string key = endBlock ? "end" : "block0";
            Note(key);
            if (stage_ == Stage::Data) {
                refuse("128-byte block in the middle of the data");
                return;
            }
            if (frame[1] != 0x00 || frame[2] != 0xFF) {
                refuse(key + ": block number " + Hex(frame[1]) + " " + Hex(frame[2]));
                return;
            }
            const uint8_t* payload = frame.data() + 3;
            // The CRC is big-endian in the last two bytes and covers only the 128 payload bytes.
            if (XmodemCrc(payload, 128) != ((frame[131] << 8) | frame[132])) {
                refuse(key + ": bad CRC");
                return;
            }
            const bool empty =
                std::all_of(payload, payload + 128, [](uint8_t b) { return b == 0; });
            if (endBlock) {
                if (!empty) {
                    refuse("end: a second file where the end of the batch belongs");
                    return;
                }
                if (Answer(key, ack, frame.size(), now)) {
                    // Marking the record complete and closing the session makes the next flash
                    // open a new record.
                    Session().complete = true;
                    sessionOpen_ = false;
                    // The restart is timed from when the ACK leaves the line.
                    RestartAfterFlash(AnswerTime(frame.size(), ack.size(), now));
                }
                return;
            }
            // "0", NUL, the size in decimal, then zeros to the end.
            const uint8_t* end = payload + 128;
            const uint8_t* nameEnd = std::find(payload, end, uint8_t{0});
            std::string name(payload, nameEnd);
            // A name filling all 128 bytes leaves no size field, so the block is refused.
            const uint8_t* sizeBegin = nameEnd == end ? end : nameEnd + 1;
            const uint8_t* sizeEnd = std::find(sizeBegin, end, uint8_t{0});
            const bool digits =
                sizeBegin != sizeEnd &&
                std::all_of(sizeBegin, sizeEnd, [](uint8_t b) { return b >= '0' && b <= '9'; });
            // Sizes over 12 digits are refused, which keeps stoll within its range; anything but
            // digits before the NUL is refused too.
            if (name.empty() || !digits || sizeEnd - sizeBegin > 12) {
                refuse("block0: no file name or size");
                return;
            }
            // Trailing bytes are only reported; the block is still accepted.
            if (!std::all_of(sizeEnd, end, [](uint8_t b) { return b == 0; })) {
                Error("block0: bytes after the size");
            }
            // ACK then 'C' asks for the first data block; if a fault makes Answer fail, nothing is
            // recorded.
            if (!Answer(key, ack + "C", frame.size(), now)) {
                return;
            }
            FlashRecord& record = Session();
            record.fileName = name;
            record.announcedSize = std::stoll(std::string(sizeBegin, sizeEnd));
            stage_ = Stage::Data;
            // Data block numbers start at 1 after block 0.
            nextBlock_ = 1;
            return;
        }
        case kStx: {
            const std::string key = "data" + std::to_string(nextBlock_);
            Note(key);
            if (stage_ != Stage::Data) {
                refuse(key + ": data block before block 0");
                return;
            }
            // Numbers wrap at 256, so block 256 must carry 0x00 and 0xFF.
            const uint8_t number = static_cast<uint8_t>(nextBlock_ & 0xFF);
            if (frame[1] != number || frame[2] != static_cast<uint8_t>(255 - number)) {
                refuse(key + ": block number " + Hex(frame[1]) + " " + Hex(frame[2]));
                return;
            }
            if (XmodemCrc(frame.data() + 3, 1024) != ((frame[1027] << 8) | frame[1028])) {
                refuse(key + ": bad CRC");
                return;
            }
            if (!Answer(key, ack, frame.size(), now)) {
                return;
            }
            FlashRecord& record = Session();
            // All 1024 bytes are kept, padding included; Image later cuts them to the announced
            // size.
            record.data.insert(record.data.end(), frame.begin() + 3, frame.begin() + 3 + 1024);
            ++record.dataBlocks;
            ++nextBlock_;
            return;
        }
        case kEot: {
            Note("eot");
            if (stage_ != Stage::Data) {
                refuse("eot before block 0");
                return;
            }
            // ACK then 'C' asks for the end block; the stage moves only when Answer succeeds, so a
            // retried EOT is accepted again.
            if (Answer("eot", ack + "C", frame.size(), now)) {
                stage_ = Stage::EotDone;
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace corvane::test
