// termios implementation of the serial port layer.
//
// The descriptor is non-blocking and every wait is a poll() that also watches a wake pipe, so
// Close() from another thread can interrupt a blocked Read() or Write(): it writes to the pipe,
// waits until every call in flight has left, and only then closes the descriptor. No descriptor
// is ever closed (and possibly reused by the system) under another thread.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "device/serial_port.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, rounded up so that a poll never returns just before it.
int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
}

void CloseQuietly(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool SetNonBlockingCloexec(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        return false;
    }
    return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Whether the tty is in exclusive mode already. Where the system cannot say, it counts as
// exclusive, so that a failed Open() never lifts a flag it may not have set.
bool IsExclusive(int fd) {
#ifdef TIOCGEXCL
    int on = 0;
    return ::ioctl(fd, TIOCGEXCL, &on) != 0 || on != 0;
#else
    (void)fd;
    return true;
#endif
}

// 115200 8N1, raw, no hardware or software flow control, reads that never block in the driver.
bool ApplyLineSettings(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        return false;
    }
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, B115200) != 0 || ::cfsetospeed(&t, B115200) != 0) {
        return false;
    }
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

struct SerialPort::Impl {
    mutable std::mutex mutex;
    std::condition_variable changed;  // a call left, or a close finished
    std::string name;
    std::chrono::milliseconds readTimeout = kDefaultTimeout;
    std::chrono::milliseconds writeTimeout = kDefaultTimeout;
    int fd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    bool closing = false;
    int inFlight = 0;
};

namespace {

// Admits one I/O call while the port is open and not being closed; Close() waits for it to leave.
class InFlightCall {
  public:
    explicit InFlightCall(SerialPort::Impl& impl) : impl_(impl) {
        std::lock_guard lock(impl_.mutex);
        if (impl_.fd < 0 || impl_.closing) {
            return;
        }
        admitted_ = true;
        ++impl_.inFlight;
        fd = impl_.fd;
        wake = impl_.wakeRead;
        readTimeout = impl_.readTimeout;
        writeTimeout = impl_.writeTimeout;
    }
    ~InFlightCall() {
        if (!admitted_) {
            return;
        }
        std::lock_guard lock(impl_.mutex);
        if (--impl_.inFlight == 0) {
            impl_.changed.notify_all();
        }
    }
    InFlightCall(const InFlightCall&) = delete;
    InFlightCall& operator=(const InFlightCall&) = delete;

    bool Admitted() const { return admitted_; }

    int fd = -1;
    int wake = -1;
    std::chrono::milliseconds readTimeout{};
    std::chrono::milliseconds writeTimeout{};

  private:
    SerialPort::Impl& impl_;
    bool admitted_ = false;
};

enum class WaitResult { Ready, Timeout, Error };

// Waits until `fd` shows `events`, the deadline passes, or the port is being closed. A hang-up or
// error of the device counts as ready when input is asked for and input is still there, so the
// bytes that came before an unplug are not lost; the read that follows reports the failure.
WaitResult WaitFor(const InFlightCall& call, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd fds[2] = {{call.fd, events, 0}, {call.wake, POLLIN, 0}};
        int r = ::poll(fds, 2, MillisecondsLeft(deadline));
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return WaitResult::Error;
        }
        if (fds[1].revents != 0) {
            return WaitResult::Error;  // closed from another thread
        }
        if ((fds[0].revents & events) != 0) {
            return WaitResult::Ready;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return WaitResult::Error;
        }
        if (r == 0 && Clock::now() >= deadline) {
            return WaitResult::Timeout;
        }
    }
}

// What a wait that did not end ready means for the call.
SerialStatus StatusOf(WaitResult r) {
    return r == WaitResult::Timeout ? SerialStatus::Timeout : SerialStatus::Error;
}

}  // namespace

SerialPort::SerialPort() : impl_(std::make_unique<Impl>()) {}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::SetPortName(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) {
        return false;
    }
    std::lock_guard lock(impl_->mutex);
    impl_->name = name;
    return true;
}

std::string SerialPort::PortName() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->name;
}

void SerialPort::SetReadTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(impl_->mutex);
    impl_->readTimeout = timeout;
}

void SerialPort::SetWriteTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(impl_->mutex);
    impl_->writeTimeout = timeout;
}

std::chrono::milliseconds SerialPort::ReadTimeout() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->readTimeout;
}

std::chrono::milliseconds SerialPort::WriteTimeout() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->writeTimeout;
}

bool SerialPort::Open() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->fd >= 0 || impl_->closing || impl_->name.empty()) {
        return false;
    }
    int fd = ::open(impl_->name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Refuse a second opener as a Windows COM port does. TIOCEXCL does not hold against a
    // privileged process, so an advisory lock backs it up for every copy of this tool. The lock
    // comes first: an opener that is refused has then touched nothing of the holder's.
    bool ok = ::isatty(fd) == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    bool madeExclusive = false;
    if (ok) {
        const bool wasExclusive = IsExclusive(fd);
        ok = ::ioctl(fd, TIOCEXCL) == 0;
        madeExclusive = ok && !wasExclusive;
    }
    ok = ok && ApplyLineSettings(fd);
    int wake[2] = {-1, -1};
    ok = ok && ::pipe(wake) == 0;
    ok = ok && SetNonBlockingCloexec(wake[0]) && SetNonBlockingCloexec(wake[1]);
    if (!ok) {
        // Undo only what this call did; closing the descriptor drops the lock.
        if (madeExclusive) {
            ::ioctl(fd, TIOCNXCL);
        }
        CloseQuietly(wake[0]);
        CloseQuietly(wake[1]);
        CloseQuietly(fd);
        return false;
    }
    impl_->fd = fd;
    impl_->wakeRead = wake[0];
    impl_->wakeWrite = wake[1];
    return true;
}

void SerialPort::Close() {
    std::unique_lock lock(impl_->mutex);
    // Another thread is closing already: wait until it has finished.
    impl_->changed.wait(lock, [&] { return !impl_->closing; });
    if (impl_->fd < 0) {
        return;
    }
    impl_->closing = true;
    const char wakeByte = 1;
    [[maybe_unused]] ssize_t w = ::write(impl_->wakeWrite, &wakeByte, 1);
    impl_->changed.wait(lock, [&] { return impl_->inFlight == 0; });
    // Drop what was not sent, so that closing never waits for the line to drain, and let the
    // next opener in (the exclusive flag outlives this descriptor when others hold the tty).
    ::tcflush(impl_->fd, TCIOFLUSH);
    ::ioctl(impl_->fd, TIOCNXCL);
    CloseQuietly(impl_->fd);
    CloseQuietly(impl_->wakeRead);
    CloseQuietly(impl_->wakeWrite);
    impl_->closing = false;
    impl_->changed.notify_all();
}

bool SerialPort::IsOpen() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->fd >= 0 && !impl_->closing;
}

bool SerialPort::DiscardInBuffer() {
    InFlightCall call(*impl_);
    return call.Admitted() && ::tcflush(call.fd, TCIFLUSH) == 0;
}

bool SerialPort::DiscardOutBuffer() {
    InFlightCall call(*impl_);
    return call.Admitted() && ::tcflush(call.fd, TCOFLUSH) == 0;
}

SerialStatus SerialPort::Write(const uint8_t* data, size_t count) {
    InFlightCall call(*impl_);
    if (!call.Admitted()) {
        return SerialStatus::Error;
    }
    const Clock::time_point deadline = Clock::now() + call.writeTimeout;
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(call.fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return SerialStatus::Error;
        }
        if (const WaitResult r = WaitFor(call, POLLOUT, deadline); r != WaitResult::Ready) {
            return StatusOf(r);
        }
    }
    return SerialStatus::Ok;
}

SerialStatus SerialPort::Read(uint8_t* dst, size_t count, size_t* got) {
    *got = 0;
    InFlightCall call(*impl_);
    if (!call.Admitted()) {
        return SerialStatus::Error;
    }
    if (count == 0) {
        return SerialStatus::Ok;
    }
    const Clock::time_point deadline = Clock::now() + call.readTimeout;
    for (;;) {
        if (const WaitResult r = WaitFor(call, POLLIN, deadline); r != WaitResult::Ready) {
            return StatusOf(r);
        }
        ssize_t n = ::read(call.fd, dst, count);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            return SerialStatus::Ok;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        // End of file after poll said readable: the device has hung up.
        return SerialStatus::Error;
    }
}

}  // namespace corvane
