/*
 * Carries out the close handshake and the exit of admitted calls, signalling the shared condition
 * variable on each change.
 */
#include "device/serial_port_calls.h"

namespace corvane {

void PortCalls::Close(const std::function<void()>& wake, const std::function<void()>& release) {
    std::unique_lock lock(mutex_);
    // A concurrent second closer waits here until the first finishes, then finds the port closed
    // and returns.
    changed_.wait(lock, [this] { return !closing_; });
    if (!open_) {
        return;
    }
    closing_ = true;
    wake();
    changed_.wait(lock, [this] { return inFlight_ == 0; });
    release();
    open_ = false;
    closing_ = false;
    changed_.notify_all();
}

void PortCalls::Leave() {
    std::lock_guard lock(mutex_);
    if (--inFlight_ == 0) {
        changed_.notify_all();
    }
}

}  // namespace corvane
