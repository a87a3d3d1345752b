#include "app/worker_thread.h"

#include <QMetaObject>
#include <QObject>
#include <utility>

namespace corvane {

WorkerThread::WorkerThread(QObject* context, std::function<void()> ended)
    : context_(context), ended_(std::move(ended)) {}

WorkerThread::~WorkerThread() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void WorkerThread::Start(std::function<void()> body) {
    if (thread_.joinable()) {
        thread_.join();  // the previous run's thread, already returned
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bodyReturned_ = false;
    }
    const uint64_t run = ++run_;
    try {
        thread_ = std::thread([this, body = std::move(body), run] { Run(body, run); });
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        bodyReturned_ = true;
        throw;
    }
    active_ = true;
}

void WorkerThread::Run(const std::function<void()>& body, uint64_t run) {
    body();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bodyReturned_ = true;
    }
    returned_.notify_all();
    // Queued behind the body's own posts to the same context, so it runs after all of them.
    // Dropped by Qt when the context is gone.
    QMetaObject::invokeMethod(
        context_,
        [this, run] {
            if (!active_ || run != run_) {
                return;  // stopped meanwhile, or a newer run has started
            }
            thread_.join();
            active_ = false;
            ended_();
        },
        Qt::QueuedConnection);
}

void WorkerThread::Stop(const std::function<void()>& interrupt) {
    if (!thread_.joinable()) {
        active_ = false;
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (!bodyReturned_) {
        lock.unlock();
        interrupt();
        lock.lock();
        returned_.wait_for(lock, kInterruptInterval, [this] { return bodyReturned_; });
    }
    lock.unlock();
    thread_.join();
    active_ = false;
}

}  // namespace corvane
