#include "core/file_call_watch.h"

#include <vector>

#include "core/file_call_watch_native.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

thread_local FileCallWatch* thisThreadsWatch = nullptr;

// Guards the list of threads left behind and the platform half of every watch (made on the
// watched thread, used from another).
std::mutex& Registry() {
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: a thread left behind may still end while the process's static objects go.
std::vector<std::shared_ptr<FileCallWatch>>& LeftBehindList() {
    static auto* watches = new std::vector<std::shared_ptr<FileCallWatch>>;
    return *watches;
}

}  // namespace

FileCallWatch::FileCallWatch() = default;
FileCallWatch::~FileCallWatch() = default;

FileCallWatch::OnThread::OnThread(std::shared_ptr<FileCallWatch> watch) : watch_(std::move(watch)) {
    std::unique_ptr<Native> native = Native::ForThisThread();
    {
        std::lock_guard lock(Registry());
        watch_->native_ = std::move(native);
    }
    thisThreadsWatch = watch_.get();
}

FileCallWatch::OnThread::~OnThread() {
    thisThreadsWatch = nullptr;
    watch_->ended_ = true;
}

FileCallWatch::Scope::Scope() : watch_(thisThreadsWatch) {
    if (watch_ != nullptr) {
        ++watch_->depth_;
    }
}

FileCallWatch::Scope::~Scope() {
    if (watch_ != nullptr) {
        --watch_->depth_;
    }
}

void FileCallWatch::LeaveBehind() {
    std::shared_ptr<FileCallWatch> self = shared_from_this();
    std::lock_guard lock(Registry());
    auto& watches = LeftBehindList();
    // Those that have ended since are of no more interest.
    std::erase_if(watches,
                  [&](const auto& watch) { return watch->ThreadEnded() || watch == self; });
    watches.push_back(std::move(self));
}

int FileCallWatch::ThreadsLeftBehind() {
    std::lock_guard lock(Registry());
    int running = 0;
    for (const auto& watch : LeftBehindList()) {
        running += watch->ThreadEnded() ? 0 : 1;
    }
    return running;
}

void FileCallWatch::CancelLeftBehindCalls() {
    std::lock_guard lock(Registry());
    for (const auto& watch : LeftBehindList()) {
        if (!watch->ThreadEnded() && watch->native_) {
            watch->native_->CancelFileCall();
        }
    }
}

bool FileCallWatch::WaitOrLeaveBehind(std::unique_lock<std::mutex>& lock,
                                      std::condition_variable& changed,
                                      const std::function<bool()>& returned,
                                      const std::function<void()>& interrupt) {
    const Clock::time_point graceEnd = Clock::now() + kGrace;
    while (!returned()) {
        if (Clock::now() >= graceEnd && InsideFileCall()) {
            LeaveBehind();
            return false;
        }
        if (interrupt) {
            // Without the lock: interrupting may wait for the thread's own calls to leave.
            lock.unlock();
            interrupt();
            lock.lock();
        }
        changed.wait_for(lock, kPollInterval, returned);
    }
    return true;
}

}  // namespace corvane
