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

namespace corvane {

// What the check's thread and the UI thread share for one check.
struct ValidationThread::Channel {
    std::mutex mutex;
    std::condition_variable applied;
    uint64_t posted = 0;     // view calls posted so far (check's thread only)
    uint64_t done = 0;       // view calls applied on the UI thread so far
    bool abandoned = false;  // set on the UI thread: apply nothing more, wait for nothing
    bool finished = false;   // the check has returned
    std::coroutine_handle<> waiting;
    ValidationOutcome outcome;
    std::exception_ptr error;
};

namespace {

using Channel = ValidationThread::Channel;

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
    // only runs while the caller waits.
    void Carry(std::function<void()> call) const {
        std::unique_lock<std::mutex> lock(channel_->mutex);
        if (channel_->abandoned) {
            return;
        }
        const uint64_t number = ++channel_->posted;
        lock.unlock();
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
        lock.lock();
        channel_->applied.wait(lock,
                               [&] { return channel_->abandoned || channel_->done >= number; });
    }

    std::shared_ptr<Channel> channel_;
    QObject* context_;
    ValidationView& ui_;
};

// Resumes the awaiting flow on the UI thread once the check has returned. The resume is posted
// to the application, not the window, so that it comes even when the window has gone.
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
        if (waiting) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); },
                Qt::QueuedConnection);
        }
    }

  private:
    std::shared_ptr<Channel> channel_;
};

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
    thread_ = std::thread([channel, context = context_, check = std::move(check), &state, &view] {
        CarriedView carried(channel, context, view);
        ValidationOutcome outcome;
        std::exception_ptr error;
        try {
            outcome = check(state, carried);
        } catch (...) {
            error = std::current_exception();
        }
        CheckReturned::Finish(*channel, std::move(outcome), error);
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
    // Once abandoned, this object may be gone (with its window): only the channel is left.
    if (!abandoned) {
        thread_.join();
        channel_.reset();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    co_return outcome;
}

void ValidationThread::Abandon() {
    if (channel_) {
        {
            std::lock_guard<std::mutex> lock(channel_->mutex);
            channel_->abandoned = true;
        }
        channel_->applied.notify_all();
        channel_.reset();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace corvane
