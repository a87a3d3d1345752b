// Win32 serial port: overlapped I/O on "\\.\COMn", so a Close() from another thread can wake a
// blocked read or write through the cancel event instead of closing the handle under it
// (PortCalls waits for the calls in flight before the handle is closed).
#include <windows.h>

#include <algorithm>
#include <mutex>

#include "core/utf8_win.h"
#include "device/serial_port.h"
#include "device/serial_port_calls.h"

namespace corvane {

namespace {

DWORD ToDword(std::chrono::milliseconds t, DWORD min, DWORD max) {
    auto ms = t.count();
    if (ms < static_cast<decltype(ms)>(min)) {
        return min;
    }
    if (ms > static_cast<decltype(ms)>(max)) {
        return max;
    }
    return static_cast<DWORD>(ms);
}

// Our own deadline beyond the driver's time-outs, so that the driver normally ends the call.
constexpr std::chrono::milliseconds kDeadlineGrace{250};

enum class IoResult { Done, TimedOut, Cancelled, Failed };

}  // namespace

struct SerialPort::Impl {
    mutable std::mutex mutex;  // guards everything below except the events' signalled state
    PortCalls calls{mutex};    // Read/Write calls in flight
    std::string name;
    std::chrono::milliseconds readTimeout{kDefaultTimeout};
    std::chrono::milliseconds writeTimeout{kDefaultTimeout};
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Manual-reset events, made once: set while a Close() runs; completion of the pending read;
    // completion of the pending write.
    HANDLE cancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // What one I/O call works with, copied when the call is admitted (with `mutex` held).
    struct CallFields {
        HANDLE handle;
        std::chrono::milliseconds readTimeout;
        std::chrono::milliseconds writeTimeout;
    };
    CallFields ForCall() const { return {handle, readTimeout, writeTimeout}; }

    ~Impl() {
        for (HANDLE e : {cancelEvent, readEvent, writeEvent}) {
            if (e != nullptr) {
                CloseHandle(e);
            }
        }
    }

    // A read of one byte ends when it comes or after the read time-out; a write gives up after
    // the write time-out. Transfer() keeps its own deadline a little later, for a driver that
    // ignores these. Called with `mutex` held.
    bool ApplyTimeouts() const {
        COMMTIMEOUTS t{};
        DWORD readMs = ToDword(readTimeout, 0, MAXDWORD - 1);
        if (readMs == 0) {
            t.ReadIntervalTimeout = MAXDWORD;  // no wait at all: what is there, maybe nothing
        } else {
            t.ReadTotalTimeoutConstant = readMs;
        }
        // 0 would mean "no time-out" for writes.
        t.WriteTotalTimeoutConstant = ToDword(writeTimeout, 1, MAXDWORD);
        return SetCommTimeouts(handle, &t) != FALSE;
    }

    // Reads or writes `count` bytes with overlapped I/O and waits for the end: the driver's
    // completion, the cancel event or `deadline`. Whatever ends the wait, the call has finished
    // when this returns (the OVERLAPPED and the buffer are ours).
    IoResult Transfer(HANDLE h, bool write, uint8_t* buffer, DWORD count,
                      std::chrono::milliseconds deadline, DWORD* done) {
        *done = 0;
        OVERLAPPED ov{};
        ov.hEvent = write ? writeEvent : readEvent;
        BOOL started = write ? WriteFile(h, buffer, count, nullptr, &ov)
                             : ReadFile(h, buffer, count, nullptr, &ov);
        if (!started && GetLastError() != ERROR_IO_PENDING) {
            return IoResult::Failed;
        }
        HANDLE waitOn[2] = {ov.hEvent, cancelEvent};
        DWORD w = WaitForMultipleObjects(2, waitOn, FALSE, ToDword(deadline, 0, INFINITE - 1));
        if (w == WAIT_OBJECT_0) {
            if (GetOverlappedResult(h, &ov, done, FALSE)) {
                return IoResult::Done;
            }
            // Wine ends a timed-out serial call with an error rather than a short count.
            if (GetLastError() == ERROR_TIMEOUT) {
                return *done > 0 ? IoResult::Done : IoResult::TimedOut;
            }
            return IoResult::Failed;
        }
        CancelIoEx(h, &ov);
        BOOL ok = GetOverlappedResult(h, &ov, done, TRUE);
        if (w == WAIT_TIMEOUT) {
            // Done just as we gave up, or cancelled with part of the data moved: keep it.
            return (ok || *done > 0) ? IoResult::Done : IoResult::TimedOut;
        }
        return w == WAIT_OBJECT_0 + 1 ? IoResult::Cancelled : IoResult::Failed;
    }
};

namespace {

// One I/O call in flight, with the handle and time-outs copied when it was admitted.
using PortCall = InFlightCall<SerialPort::Impl::CallFields>;

PortCall BeginCall(SerialPort::Impl& impl) {
    return PortCall(impl.calls, [&impl] { return impl.ForCall(); });
}

}  // namespace

SerialPort::SerialPort() : impl_(std::make_unique<Impl>()) {}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::SetPortName(const std::string& name) {
    // "\\" would let the name reach any device path, not a COM port.
    if (name.empty() || name.rfind("\\\\", 0) == 0 || name.find('\0') != std::string::npos) {
        return false;
    }
    std::lock_guard lock(impl_->mutex);
    if (impl_->calls.Opened()) {
        return false;  // the open port keeps its name
    }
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
    if (impl_->calls.Usable()) {
        impl_->ApplyTimeouts();
    }
}

void SerialPort::SetWriteTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(impl_->mutex);
    impl_->writeTimeout = timeout;
    if (impl_->calls.Usable()) {
        impl_->ApplyTimeouts();
    }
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
    if (impl_->calls.Opened() || impl_->name.empty() || impl_->cancelEvent == nullptr ||
        impl_->readEvent == nullptr || impl_->writeEvent == nullptr) {
        return false;
    }
    std::wstring path = L"\\\\.\\" + Utf8ToWide(impl_->name);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    bool ok = GetFileType(h) == FILE_TYPE_CHAR && GetCommState(h, &dcb);
    if (ok) {
        dcb.BaudRate = kBaudRate;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        // No flow control of any kind; the modem lines otherwise keep the driver's state.
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) {
            dcb.fDtrControl = DTR_CONTROL_ENABLE;
        }
        if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE) {
            dcb.fRtsControl = RTS_CONTROL_ENABLE;
        }
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        // A line error must not stall every later call until someone clears it.
        dcb.fAbortOnError = FALSE;
        ok = SetCommState(h, &dcb) != FALSE;
    }
    impl_->handle = h;
    if (ok) {
        DWORD errors = 0;
        ClearCommError(h, &errors, nullptr);
        ok = impl_->ApplyTimeouts();
    }
    if (!ok) {
        impl_->handle = INVALID_HANDLE_VALUE;
        CloseHandle(h);
        return false;
    }
    ResetEvent(impl_->cancelEvent);
    impl_->calls.MarkOpen();
    return true;
}

void SerialPort::Close() {
    Impl& impl = *impl_;
    impl.calls.Close(
        [&impl] {
            // Wake every blocked call; one that has not started its wait yet sees the event at
            // once.
            SetEvent(impl.cancelEvent);
            CancelIoEx(impl.handle, nullptr);
        },
        [&impl] {
            CloseHandle(impl.handle);
            impl.handle = INVALID_HANDLE_VALUE;
            ResetEvent(impl.cancelEvent);
        });
}

bool SerialPort::IsOpen() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->calls.Usable();
}

bool SerialPort::DiscardInBuffer() {
    std::lock_guard lock(impl_->mutex);
    return impl_->calls.Usable() && PurgeComm(impl_->handle, PURGE_RXCLEAR) != FALSE;
}

bool SerialPort::DiscardOutBuffer() {
    std::lock_guard lock(impl_->mutex);
    return impl_->calls.Usable() && PurgeComm(impl_->handle, PURGE_TXCLEAR) != FALSE;
}

SerialStatus SerialPort::Write(const uint8_t* data, size_t count) {
    Impl& impl = *impl_;
    const PortCall call = BeginCall(impl);
    if (!call.Admitted()) {
        return SerialStatus::Error;
    }
    const HANDLE h = call->handle;
    SerialStatus status = SerialStatus::Ok;
    if (count > MAXDWORD) {
        status = SerialStatus::Error;
    } else if (count > 0) {
        DWORD done = 0;
        // WriteFile does not write through the pointer; the cast only shares Transfer().
        IoResult r = impl.Transfer(h, true, const_cast<uint8_t*>(data), static_cast<DWORD>(count),
                                   call->writeTimeout + kDeadlineGrace, &done);
        if (r == IoResult::Done) {
            // The driver stops a write at its time-out with part of it sent.
            status = done == count ? SerialStatus::Ok : SerialStatus::Timeout;
        } else {
            status = r == IoResult::TimedOut ? SerialStatus::Timeout : SerialStatus::Error;
        }
    }
    return status;
}

SerialStatus SerialPort::Read(uint8_t* dst, size_t count, size_t* got) {
    Impl& impl = *impl_;
    if (got != nullptr) {
        *got = 0;
    }
    const PortCall call = BeginCall(impl);
    if (!call.Admitted()) {
        return SerialStatus::Error;
    }
    const HANDLE h = call->handle;
    SerialStatus status = SerialStatus::Ok;
    if (count > 0) {
        std::chrono::milliseconds deadline = call->readTimeout + kDeadlineGrace;
        // One byte first: a read ends the moment its whole count is there on every driver,
        // while the interval time-outs that would end a longer one early are not honoured
        // everywhere (Wine waits for the full count).
        DWORD done = 0;
        IoResult r = impl.Transfer(h, false, dst, 1, deadline, &done);
        if (r == IoResult::Done && done == 1) {
            size_t total = 1;
            // Then whatever else has come already, without waiting for more.
            COMSTAT stat{};
            DWORD errors = 0;
            if (count > 1 && ClearCommError(h, &errors, &stat) && stat.cbInQue > 0) {
                DWORD more = static_cast<DWORD>(
                    std::min<size_t>({stat.cbInQue, count - 1, static_cast<size_t>(MAXDWORD)}));
                DWORD extra = 0;
                if (impl.Transfer(h, false, dst + 1, more, deadline, &extra) == IoResult::Done) {
                    total += extra;
                }
            }
            if (got != nullptr) {
                *got = total;
            }
        } else if (r == IoResult::Done || r == IoResult::TimedOut) {
            status = SerialStatus::Timeout;  // the driver's time-out passed with nothing
        } else {
            status = SerialStatus::Error;
        }
    }
    return status;
}

}  // namespace corvane
