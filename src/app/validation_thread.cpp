#include "app/validation_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "core/file_call_watch.h"

namespace corvane {

// What the check's thread and the UI thread share for one check.
struct ValidationThread::Channel {
    std::mutex mutex;
    std::condition_variable applied;
    std::condition_variable returned;  // `finished` was set
    uint64_t posted = 0;               // view calls posted so far (check's thread only)
    uint64_t done = 0;                 // view calls applied on the UI thread so far
    bool abandoned = false;            // set on the UI thread: apply nothing more, wait for nothing
    bool finished = false;             // the check has returned
    std::coroutine_handle<> waiting;   // the awaiting flow, until someone takes it to resume it
    ValidationOutcome outcome;
    std::exception_ptr error;
    std::shared_ptr<FileCallWatch> watch = std::make_shared<FileCallWatch>();
};

namespace {

using Channel = ValidationThread::Channel;

// Resumes the awaiting flow on the UI thread. Posted to the application, not the window, so
// that it comes even when the window has gone.
void ResumeLater(std::coroutine_handle<> waiting) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

// The check's view: each call runs on the UI thread, and the check waits until it has.
class CarriedView : public ValidationView {
  public:
    CarriedView(std::shared_ptr<Channel> channel, QObject* context, ValidationView& ui)
        : channel_(std::move(channel)), context_(context), ui_(ui) {}

    std::string FileNameText() const override {
        std::string text;
        Carry([this, &text] { text = ui_.FileNameText(); });
        return text;
    }
    void SetStatusText(const std::string& text) override {
        Carry([this, text] { ui_.SetStatusText(text); });
    }
    void SetFileTypeText(const std::string& text) override {
        Carry([this, text] { ui_.SetFileTypeText(text); });
    }
    void SetFileTypePanelVisible(bool visible) override {
        Carry([this, visible] { ui_.SetFileTypePanelVisible(visible); });
    }
    void SetSelectPanelVisible(bool visible) override {
        Carry([this, visible] { ui_.SetSelectPanelVisible(visible); });
    }
    void SetCheckBoxChecked(CheckBoxId box, bool checked) override {
        Carry([this, box, checked] { ui_.SetCheckBoxChecked(box, checked); });
    }
    void SetCheckBoxEnabled(CheckBoxId box, bool enabled) override {
        Carry([this, box, enabled] { ui_.SetCheckBoxEnabled(box, enabled); });
    }

  private:
    // Posts `call` to the UI thread and waits until it has run there, or until the check has
    // been abandoned (then it does not run at all). `call` may refer to the caller's locals: it
    // only runs while the caller waits. Posted under the lock: once Abandon() has set the flag,
    // nothing more goes to `context_`, which may be gone then.
    void Carry(std::function<void()> call) const {
        std::unique_lock<std::mutex> lock(channel_->mutex);
        if (channel_->abandoned) {
            return;
        }
        const uint64_t number = ++channel_->posted;
        QMetaObject::invokeMethod(
            context_,
            [channel = channel_, number, call = std::move(call)] {
                {
                    std::lock_guard<std::mutex> held(channel->mutex);
                    if (channel->abandoned) {
                        return;
                    }
                }
                // Abandon() runs on this thread too, so the check is still waiting for us.
                call();
                {
                    std::lock_guard<std::mutex> held(channel->mutex);
                    channel->done = number;
                }
                channel->applied.notify_all();
            },
            Qt::QueuedConnection);
        channel_->applied.wait(lock,
                               [&] { return channel_->abandoned || channel_->done >= number; });
    }

    std::shared_ptr<Channel> channel_;
    QObject* context_;
    ValidationView& ui_;
};

// Resumes the awaiting flow on the UI thread once the check has returned, unless Abandon() has
// resumed it already.
class CheckReturned {
  public:
    explicit CheckReturned(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

    bool await_ready() const {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        return channel_->finished;
    }
    bool await_suspend(std::coroutine_handle<> waiting) {
        std::lock_guard<std::mutex> lock(channel_->mutex);
        if (channel_->finished) {
            return false;
        }
        channel_->waiting = waiting;
        return true;
    }
    void await_resume() const noexcept {}

    // On the check's thread, as its last step.
    static void Finish(Channel& channel, ValidationOutcome outcome, std::exception_ptr error) {
        std::coroutine_handle<> waiting;
        {
            std::lock_guard<std::mutex> lock(channel.mutex);
            channel.outcome = std::move(outcome);
            channel.error = error;
            channel.finished = true;
            waiting = std::exchange(channel.waiting, nullptr);
        }
        channel.returned.notify_all();
        if (waiting) {
            ResumeLater(waiting);
        }
    }

  private:
    std::shared_ptr<Channel> channel_;
};

// The check's thread. What it is given by value is gone by the end of the call.
void RunCheck(std::shared_ptr<Channel> channel, QObject* context, FileCheck check,
              ProgramState& state, ValidationView& view) {
    CarriedView carried(channel, context, view);
    ValidationOutcome outcome;
    std::exception_ptr error;
    try {
        outcome = check(state, carried);
    } catch (...) {
        error = std::current_exception();
    }
    CheckReturned::Finish(*channel, std::move(outcome), error);
}

}  // namespace

ValidationThread::~ValidationThread() {
    Abandon();
}

QCoro::Task<ValidationOutcome> ValidationThread::Run(FileCheck check, ProgramState& state,
                                                     ValidationView& view) {
    if (thread_.joinable()) {
        thread_.join();  // the previous check's thread, already returned
    }
    auto channel = std::make_shared<Channel>();
    thread_ = std::thread(
        [channel, context = context_, check = std::move(check), &state, &view]() mutable {
            // Ends last: all that this thread owned is gone by then.
            FileCallWatch::OnThread watched(channel->watch);
            RunCheck(std::move(channel), context, std::move(check), state, view);
        });
    channel_ = channel;

    co_await CheckReturned(channel);

    ValidationOutcome outcome;
    std::exception_ptr error;
    bool abandoned = false;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        outcome = std::move(channel->outcome);
        error = channel->error;
        abandoned = channel->abandoned;
    }
    // Once abandoned, this object may be gone (with its window): only the channel is left, and
    // the check may not even have returned.
    if (abandoned) {
        co_return ValidationOutcome{};
    }
    thread_.join();
    channel_.reset();
    if (error) {
        std::rethrow_exception(error);
    }
    co_return outcome;
}

bool ValidationThread::Abandon() {
    if (channel_) {
        const std::shared_ptr<Channel> channel = std::move(channel_);
        std::coroutine_handle<> waiting;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            channel->abandoned = true;
            waiting = std::exchange(channel->waiting, nullptr);
        }
        channel->applied.notify_all();
        // The flow does not wait for a check that may never return.
        if (waiting) {
            ResumeLater(waiting);
        }
        std::unique_lock<std::mutex> lock(channel->mutex);
        if (!channel->watch->WaitOrLeaveBehind(lock, channel->returned,
                                               [&] { return channel->finished; })) {
            // Stuck in a read: joining would hold the UI thread for as long as the read lasts.
            lock.unlock();
            thread_.detach();
            return false;
        }
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    return true;
}

}  // namespace corvane
