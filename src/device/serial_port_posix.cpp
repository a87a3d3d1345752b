// termios implementation of the serial port layer.
//
// The descriptor is non-blocking and every wait is a poll() that also watches a wake pipe, so
// Close() from another thread can interrupt a blocked Read() or Write() by writing to the pipe
// (PortCalls waits for the calls in flight before the descriptor is closed).
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "device/serial_port.h"
#include "device/serial_port_calls.h"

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

enum class Exclusive { No, Yes, Unknown };

// Whether the tty is in exclusive mode already, which means another program holds it: this
// tool clears the flag when it closes, and the system drops it with the tty's last close.
Exclusive ExclusiveMode(int fd) {
#ifdef TIOCGEXCL
    int on = 0;
    if (::ioctl(fd, TIOCGEXCL, &on) != 0) {
        return Exclusive::Unknown;
    }
    return on != 0 ? Exclusive::Yes : Exclusive::No;
#else
    (void)fd;
    return Exclusive::Unknown;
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
    PortCalls calls{mutex};
    std::string name;
    std::chrono::milliseconds readTimeout = kDefaultTimeout;
    std::chrono::milliseconds writeTimeout = kDefaultTimeout;
    int fd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    bool madeExclusive = false;  // this open set TIOCEXCL, so its close clears it

    // What one I/O call works with, copied when the call is admitted (with `mutex` held).
    struct CallFields {
        int fd;
        int wake;  // the wake pipe's read end
        std::chrono::milliseconds readTimeout;
        std::chrono::milliseconds writeTimeout;
    };
    CallFields ForCall() const { return {fd, wakeRead, readTimeout, writeTimeout}; }
};

namespace {

// One I/O call in flight, with the descriptors and time-outs copied when it was admitted.
using PortCall = InFlightCall<SerialPort::Impl::CallFields>;

PortCall BeginCall(SerialPort::Impl& impl) {
    return PortCall(impl.calls, [&impl] { return impl.ForCall(); });
}

enum class WaitResult { Ready, Timeout, Error };

// Waits until `fd` shows `events`, the deadline passes, or the port is being closed. A hang-up or
// error of the device counts as ready when input is asked for and input is still there, so the
// bytes that came before an unplug are not lost; the read that follows reports the failure.
WaitResult WaitFor(const SerialPort::Impl::CallFields& call, short events,
                   Clock::time_point deadline) {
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
    if (impl_->calls.Opened() || impl_->name.empty()) {
        return false;
    }
    int fd = ::open(impl_->name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Refuse a second opener as a Windows COM port does. TIOCEXCL does not hold against a
    // privileged process, so an advisory lock backs it up for every copy of this tool, and a tty
    // that another program made exclusive counts as in use. Both checks come first: an opener
    // that is refused has then touched nothing of the holder's. Where the system cannot say
    // whether the tty is exclusive, the port is used, but its flag is never cleared by this
    // tool, which may not have set it.
    bool ok = ::isatty(fd) == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const Exclusive before = ok ? ExclusiveMode(fd) : Exclusive::Unknown;
    ok = ok && before != Exclusive::Yes && ::ioctl(fd, TIOCEXCL) == 0;
    const bool madeExclusive = ok && before == Exclusive::No;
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
    impl_->madeExclusive = madeExclusive;
    impl_->wakeRead = wake[0];
    impl_->wakeWrite = wake[1];
    impl_->calls.MarkOpen();
    return true;
}

void SerialPort::Close() {
    Impl& impl = *impl_;
    impl.calls.Close(
        [&impl] {
            const char wakeByte = 1;
            [[maybe_unused]] ssize_t w = ::write(impl.wakeWrite, &wakeByte, 1);
        },
        [&impl] {
            // Drop what was not sent, so that closing never waits for the line to drain, and
            // let the next opener in (the exclusive flag outlives this descriptor when others
            // hold the tty).
            ::tcflush(impl.fd, TCIOFLUSH);
            if (impl.madeExclusive) {
                ::ioctl(impl.fd, TIOCNXCL);
            }
            CloseQuietly(impl.fd);
            CloseQuietly(impl.wakeRead);
            CloseQuietly(impl.wakeWrite);
        });
}

bool SerialPort::IsOpen() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->calls.Usable();
}

bool SerialPort::DiscardInBuffer() {
    const PortCall call = BeginCall(*impl_);
    return call.Admitted() && ::tcflush(call->fd, TCIFLUSH) == 0;
}

bool SerialPort::DiscardOutBuffer() {
    const PortCall call = BeginCall(*impl_);
    return call.Admitted() && ::tcflush(call->fd, TCOFLUSH) == 0;
}

SerialStatus SerialPort::Write(const uint8_t* data, size_t count) {
    const PortCall call = BeginCall(*impl_);
    if (!call.Admitted()) {
        return SerialStatus::Error;
    }
    const Clock::time_point deadline = Clock::now() + call->writeTimeout;
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(call->fd, data + done, count - done);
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
        if (const WaitResult r = WaitFor(*call, POLLOUT, deadline); r != WaitResult::Ready) {
            return StatusOf(r);
        }
    }
    return SerialStatus::Ok;
}

SerialStatus SerialPort::Read(uint8_t* dst, size_t count, size_t* got) {
    *got = 0;
    const PortCall call = BeginCall(*impl_);
    if (!call.Admitted()) {
        return SerialStatus::Error;
    }
    if (count == 0) {
        return SerialStatus::Ok;
    }
    const Clock::time_point deadline = Clock::now() + call->readTimeout;
    for (;;) {
        if (const WaitResult r = WaitFor(*call, POLLIN, deadline); r != WaitResult::Ready) {
            return StatusOf(r);
        }
        ssize_t n = ::read(call->fd, dst, count);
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
