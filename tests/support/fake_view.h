// Test doubles for the window: a validation view and a report sink that record every call.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "device/report_sink.h"
#include "firmware/validation_view.h"

namespace corvane::test {

const char* CheckBoxName(CheckBoxId box);

// Records every call as one line, e.g. "status:Invalid file!", "typePanel:1", "check:Main=0".
class FakeValidationView : public ValidationView {
  public:
    std::string fileName;
    std::vector<std::string> calls;

    // What the window would show now.
    std::string statusText;
    std::string fileTypeText;
    bool fileTypePanelVisible = false;
    bool selectPanelVisible = false;
    std::array<bool, 5> checked{};
    std::array<bool, 5> enabled{true, true, true, true, true};

    // Runs when a box's state changes, as the window's check-box handlers would.
    std::function<void(CheckBoxId, bool)> onCheckedChanged;
    // Runs at the end of every call, as whatever the user does meanwhile would land there.
    std::function<void()> onEveryCall;

    std::string FileNameText() const override;
    void SetStatusText(const std::string& text) override;
    void SetFileTypeText(const std::string& text) override;
    void SetFileTypePanelVisible(bool visible) override;
    void SetSelectPanelVisible(bool visible) override;
    void SetCheckBoxChecked(CheckBoxId box, bool value) override;
    void SetCheckBoxEnabled(CheckBoxId box, bool value) override;

    bool IsChecked(CheckBoxId box) const { return checked[static_cast<size_t>(box)]; }
    bool IsEnabled(CheckBoxId box) const { return enabled[static_cast<size_t>(box)]; }

  private:
    void CallEnds() const;
};

// Records the worker's reports, thread-safe. PostIdleUi clears `running` as the window's idle
// look does (when a state is given).
class RecordingReportSink : public UpgradeReportSink {
  public:
    explicit RecordingReportSink(ProgramState* state = nullptr) : state_(state) {}

    void PostAppendStatus(std::string text) override;
    void PostProgressValue(int32_t value) override;
    void PostProgressMaximum(int32_t value) override;
    void PostRunningUi() override;
    void PostIdleUi() override;

    // Every report in order: "append:<text>", "value:<n>", "max:<n>", "running", "idle".
    std::vector<std::string> Events() const;
    // The status box as the user would see it (running looks append "Connecting .... ").
    std::string StatusText() const;
    int IdleCount() const;
    // Blocks until the idle look has been posted at least `count` times, or the time is up.
    bool WaitForIdle(int count, int timeoutMs) const;
    void Clear();

    // Runs `action` once, on the reporting thread, as soon as the status box shows `text`: the
    // worker goes on only after it, so what it changes is seen from the worker's next step on.
    void WhenStatusShows(std::string text, std::function<void()> action);

  private:
    void Add(std::string event);

    ProgramState* state_;
    std::string triggerText_;
    std::function<void()> trigger_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> events_;
    std::string status_;
    int idleCount_ = 0;
};

}  // namespace corvane::test
