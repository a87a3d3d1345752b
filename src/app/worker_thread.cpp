#include "app/worker_thread.h"

#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "core/file_call_watch.h"

namespace corvane {

// What one run's thread and the UI thread share. The thread keeps its own reference, so a
// thread left behind never reaches into the WorkerThread.
struct WorkerThread::Shared {
    std::mutex mutex;
    std::condition_variable returned;
    bool bodyReturned = false;
    bool leftBehind = false;  // set by Stop(): its end is reported to nobody
    std::shared_ptr<FileCallWatch> watch = std::make_shared<FileCallWatch>();
};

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
    auto shared = std::make_shared<Shared>();
    const uint64_t run = ++run_;
    auto end = [this, run] {
        if (!active_ || run != run_) {
            return;  // stopped meanwhile, or a newer run has started
        }
        thread_.join();
        active_ = false;
        ended_();
    };
    thread_ = std::thread([shared, context = context_, body = std::move(body), end] {
        FileCallWatch::OnThread watched(shared->watch);
        body();
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->bodyReturned = true;
        shared->returned.notify_all();
        // Queued behind the body's own posts to the same context, so it runs after all of
        // them. Dropped by Qt when the context is gone; never posted once left behind, when
        // the context may be on its way out.
        if (!shared->leftBehind) {
            QMetaObject::invokeMethod(context, end, Qt::QueuedConnection);
        }
    });
    shared_ = std::move(shared);
    active_ = true;
}

bool WorkerThread::Stop(const std::function<void()>& interrupt) {
    active_ = false;
    if (!thread_.joinable()) {
        return true;
    }
    std::unique_lock<std::mutex> lock(shared_->mutex);
    Shared& shared = *shared_;
    if (!shared.watch->WaitOrLeaveBehind(
            lock, shared.returned, [&shared] { return shared.bodyReturned; }, interrupt)) {
        shared.leftBehind = true;
        lock.unlock();
        thread_.detach();
        return false;
    }
    lock.unlock();
    thread_.join();
    return true;
}

}  // namespace corvane
