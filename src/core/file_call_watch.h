// Which threads are inside a call to the file system, and how a closing waits for a thread
// without waiting on a stalled share.
//
// A read of a file on a network share that stops answering can wait for as long as the share is
// gone, and no call of ours can cut it short. The window's closing must not hang on it: it waits
// for its threads a short while, and one that is still inside a file call after that is left
// behind. The process then ends at once without destroying anything such a thread may still use
// (Launcher::EndProcess), after cancelling its call where the system can.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace corvane {

class FileCallWatch : public std::enable_shared_from_this<FileCallWatch> {
  public:
    // How long a closing waits for a thread before leaving it behind in a file call.
    static constexpr std::chrono::milliseconds kGrace{2000};
    static constexpr std::chrono::milliseconds kPollInterval{50};

    FileCallWatch();
    ~FileCallWatch();
    FileCallWatch(const FileCallWatch&) = delete;
    FileCallWatch& operator=(const FileCallWatch&) = delete;

    // Made first thing on a thread whose file calls `watch` follows, and kept until the thread's
    // last step: from then on it counts as ended.
    class OnThread {
      public:
        explicit OnThread(std::shared_ptr<FileCallWatch> watch);
        ~OnThread();
        OnThread(const OnThread&) = delete;
        OnThread& operator=(const OnThread&) = delete;

      private:
        std::shared_ptr<FileCallWatch> watch_;
    };

    // Around every call that may wait on the file system (open, read, size, close). On a thread
    // that nobody watches it does nothing.
    class Scope {
      public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        FileCallWatch* watch_;
    };

    // Any thread.
    bool InsideFileCall() const { return depth_.load() > 0; }
    bool ThreadEnded() const { return ended_.load(); }

    // Any thread, on a watch held by a shared_ptr: gives the watched thread up. It is counted by
    // ThreadsLeftBehind() until it ends, and its file call is cancelled by CancelLeftBehindCalls().
    void LeaveBehind();

    // Threads left behind that have not ended yet, over the whole process.
    static int ThreadsLeftBehind();
    // Just before the process ends: cancels the file calls of the threads left behind, where the
    // system has a way to (Windows: their synchronous I/O), so that the process really goes. On
    // other systems the end of the process stops them.
    static void CancelLeftBehindCalls();

    // With `lock` held (it is released while waiting): waits until `returned()` holds, calling
    // `interrupt` (when given) at once and then every kPollInterval. From kGrace on, a thread
    // inside a file call is not waited for any longer: it is left behind. A thread elsewhere is
    // waited for, however long it takes. True when `returned()` held.
    bool WaitOrLeaveBehind(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                           const std::function<bool()>& returned,
                           const std::function<void()>& interrupt = {});

    struct Native;

  private:
    std::atomic<int> depth_{0};
    std::atomic<bool> ended_{false};
    std::unique_ptr<Native> native_;
};

}  // namespace corvane
