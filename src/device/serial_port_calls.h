// The open/close bookkeeping that both serial port implementations share. Every I/O call runs
// "in flight": it is admitted only while the port is open and not being closed. Close() may come
// from any thread: it marks the port closing, has the platform wake the calls in flight, waits
// until every one has left, and only then has the platform release its handle, so no handle is
// ever closed (and possibly reused by the system) under another thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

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
    template <typename Fields>
    friend class InFlightCall;

    // An admitted call has left.
    void Leave();

    std::mutex& mutex_;
    std::condition_variable changed_;  // a call left, or a close finished
    bool open_ = false;
    bool closing_ = false;
    int inFlight_ = 0;
};

// One I/O call: admitted when the port is usable, at which moment `take` runs with the mutex held
// and returns what the call works with (handle, time-outs), a `Fields` value that the call then
// reads through `->`; it leaves when this goes.
template <typename Fields>
class InFlightCall {
  public:
    template <typename Take>
    InFlightCall(PortCalls& calls, Take&& take) : calls_(calls) {
        std::lock_guard lock(calls_.mutex_);
        if (calls_.Usable()) {
            fields_.emplace(take());
            ++calls_.inFlight_;
        }
    }
    ~InFlightCall() {
        if (fields_) {
            calls_.Leave();
        }
    }
    InFlightCall(const InFlightCall&) = delete;
    InFlightCall& operator=(const InFlightCall&) = delete;

    bool Admitted() const { return fields_.has_value(); }
    // Only once admitted.
    const Fields* operator->() const { return &*fields_; }
    const Fields& operator*() const { return *fields_; }

  private:
    PortCalls& calls_;
    std::optional<Fields> fields_;  // set on admission
};

}  // namespace corvane
