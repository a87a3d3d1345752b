// The upgrade worker's thread: started for one run, told when it has ended, stopped when the
// window closes. The UI thread owns it; only the body runs on the thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace corvane {

class WorkerThread {
  public:
    // `ended` runs on the UI thread (queued to `context`) once a body has returned, after every
    // action that the body posted to `context` before it returned.
    WorkerThread(QObject* context, std::function<void()> ended);
    // Joins a thread still running: Stop() it first.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // UI thread, while not Active(). Everything written before the call is visible to `body`.
    // Throws std::system_error when no thread can be started.
    void Start(std::function<void()> body);

    // UI thread: a body was started and its end has not reached the UI thread yet.
    bool Active() const { return active_; }

    // UI thread: waits until the body has returned. `interrupt` is called at once and again
    // every FileCallWatch::kPollInterval while the body has not returned, so that a blocking
    // call the body made after an earlier interrupt is cut short too. A body still inside a file
    // call (a read on a stalled share) after FileCallWatch::kGrace is not waited for: it is left
    // behind, and false is returned. What it uses must then stay as it is until the process ends
    // (Launcher::EndProcess). `ended` is not called for a stopped run.
    bool Stop(const std::function<void()>& interrupt);

    struct Shared;

  private:
    QObject* context_;
    std::function<void()> ended_;
    std::shared_ptr<Shared> shared_;  // with the thread of the latest run
    std::thread thread_;
    bool active_ = false;
    uint64_t run_ = 0;  // counts starts, so that the end of a stopped run is ignored
};

}  // namespace corvane
