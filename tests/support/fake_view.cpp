/*
 * Implements the two window test doubles. FakeValidationView keeps each setter's value in a public
 * field, appends a "kind:value" line to `calls`, then runs the optional onEveryCall hook.
 * RecordingReportSink guards its events, status text and idle count with one mutex and wakes
 * WaitForIdle through a condition variable on every report. It also runs a one-shot trigger, set
 * by WhenStatusShows, once the accumulated status text contains the trigger's text.
 */
#include "support/fake_view.h"

#include <chrono>

#include "core/texts.h"

namespace corvane::test {

const char* CheckBoxName(CheckBoxId box) {
    switch (box) {
        case CheckBoxId::Main:
            return "Main";
        case CheckBoxId::RA:
            return "RA";
        case CheckBoxId::Dec:
            return "Dec";
        case CheckBoxId::HC:
            return "HC";
        case CheckBoxId::Intelligent:
            return "Intelligent";
    }
    return "?";
}

void FakeValidationView::CallEnds() const {
    if (onEveryCall) {
        onEveryCall();
    }
}

std::string FakeValidationView::FileNameText() const {
    // The hook runs before fileName is read, so a hook that changes fileName changes what this
    // call returns.
    CallEnds();
    return fileName;
}

void FakeValidationView::SetStatusText(const std::string& text) {
    statusText = text;
    calls.push_back("status:" + text);
    CallEnds();
}

void FakeValidationView::SetFileTypeText(const std::string& text) {
    fileTypeText = text;
    calls.push_back("type:" + text);
    CallEnds();
}

void FakeValidationView::SetFileTypePanelVisible(bool visible) {
    fileTypePanelVisible = visible;
    calls.push_back(std::string("typePanel:") + (visible ? "1" : "0"));
    CallEnds();
}

void FakeValidationView::SetSelectPanelVisible(bool visible) {
    selectPanelVisible = visible;
    calls.push_back(std::string("selectPanel:") + (visible ? "1" : "0"));
    CallEnds();
}

void FakeValidationView::SetCheckBoxChecked(CheckBoxId box, bool value) {
    bool& slot = checked[static_cast<size_t>(box)];
    // Compared before storing: the call is always recorded, but the handler runs only on a real
    // change. For example, two calls that check Main give two "check:Main=1" lines and one handler
    // call.
    bool changed = slot != value;
    slot = value;
    calls.push_back(std::string("check:") + CheckBoxName(box) + "=" + (value ? "1" : "0"));
    if (changed && onCheckedChanged) {
        onCheckedChanged(box, value);
    }
    CallEnds();
}

void FakeValidationView::SetCheckBoxEnabled(CheckBoxId box, bool value) {
    enabled[static_cast<size_t>(box)] = value;
    calls.push_back(std::string("enable:") + CheckBoxName(box) + "=" + (value ? "1" : "0"));
    CallEnds();
}

void RecordingReportSink::Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    // Notified under the lock after each event, so WaitForIdle re-checks its count on every
    // report.
    changed_.notify_all();
}

void RecordingReportSink::PostAppendStatus(std::string text) {
    std::function<void()> action;
    {
        std::lock_guard lock(mutex_);
        status_ += text;
        if (trigger_ && status_.find(triggerText_) != std::string::npos) {
            action = std::move(trigger_);
            trigger_ = nullptr;
        }
    }
    Add("append:" + text);
    if (action) {
        action();
    }
}

void RecordingReportSink::WhenStatusShows(std::string text, std::function<void()> action) {
    // Replaces any earlier trigger. The text is only checked on later appends, so text already
    // shown fires nothing until the next PostAppendStatus.
    std::lock_guard lock(mutex_);
    triggerText_ = std::move(text);
    trigger_ = std::move(action);
}

void RecordingReportSink::PostProgressValue(int32_t value) {
    Add("value:" + std::to_string(value));
}

void RecordingReportSink::PostProgressMaximum(int32_t value) {
    Add("max:" + std::to_string(value));
}

void RecordingReportSink::PostRunningUi() {
    {
        std::lock_guard lock(mutex_);
        int32_t language = state_ ? state_->app.appliedLanguage.load() : 0;
        // The status grows here too, but the trigger is not checked.
        status_ += Tr(TextId::ConnectingLook, language);
    }
    Add("running");
}

void RecordingReportSink::PostIdleUi() {
    // running is cleared before the idle count grows, so a WaitForIdle waiter already sees it
    // false.
    if (state_) {
        state_->app.running = false;
    }
    {
        std::lock_guard lock(mutex_);
        ++idleCount_;
    }
    Add("idle");
}

std::vector<std::string> RecordingReportSink::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::string RecordingReportSink::StatusText() const {
    std::lock_guard lock(mutex_);
    return status_;
}

int RecordingReportSink::IdleCount() const {
    std::lock_guard lock(mutex_);
    return idleCount_;
}

bool RecordingReportSink::WaitForIdle(int count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // True at once when the count is already reached; the count runs from construction or the last
    // Clear.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return idleCount_ >= count; });
}

void RecordingReportSink::Clear() {
    // A pending trigger stays set.
    std::lock_guard lock(mutex_);
    events_.clear();
    status_.clear();
    idleCount_ = 0;
}

}  // namespace corvane::test
