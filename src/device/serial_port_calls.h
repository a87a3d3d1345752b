// The open/close bookkeeping that both serial port implementations share. Every I/O call runs
// "in flight": it is admitted only while the port is open and not being closed. Close() may come
// from any thread: it marks the port closing, has the platform wake the calls in flight, waits
// until every one has left, and only then has the platform release its handle, so no handle is
// ever closed (and possibly reused by the system) under another thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace corvane {

class PortCalls {
  public:
    // `mutex` guards this bookkeeping and the platform's own fields of the port alike.
    explicit PortCalls(std::mutex& mutex) : mutex_(mutex) {}
    PortCalls(const PortCalls&) = delete;
    PortCalls& operator=(const PortCalls&) = delete;

    // With the mutex held. Opened: from a successful Open() until a Close() has released the
    // handle. Usable: open and not being closed, which is what a call needs and IsOpen() says.
    bool Opened() const { return open_; }
    bool Usable() const { return open_ && !closing_; }
    // With the mutex held, once the platform holds its open handle.
    void MarkOpen() { open_ = true; }

    // Any thread. Nothing when the port is closed; a Close() that another thread runs meanwhile
    // is waited for. Otherwise: marks the port closing, runs `wake` so that the calls in flight
    // end promptly, waits until they have all left, runs `release` to close the handle and
    // marks the port closed. Both run with the mutex held.
    void Close(const std::function<void()>& wake, const std::function<void()>& release);

  private:
    friend class InFlightCall;

    std::mutex& mutex_;
    std::condition_variable changed_;  // a call left, or a close finished
    bool open_ = false;
    bool closing_ = false;
    int inFlight_ = 0;
};

// One I/O call: admitted when the port is usable, at which moment `onAdmit` runs with the mutex
// held to copy what the call works with (handle, time-outs); it leaves when this goes.
class InFlightCall {
  public:
    template <typename OnAdmit>
    InFlightCall(PortCalls& calls, OnAdmit&& onAdmit) : calls_(calls) {
        std::lock_guard lock(calls_.mutex_);
        if (!calls_.Usable()) {
            return;
        }
        admitted_ = true;
        ++calls_.inFlight_;
        onAdmit();
    }
    ~InFlightCall();
    InFlightCall(const InFlightCall&) = delete;
    InFlightCall& operator=(const InFlightCall&) = delete;

    bool Admitted() const { return admitted_; }

  private:
    PortCalls& calls_;
    bool admitted_ = false;
};

}  // namespace corvane
