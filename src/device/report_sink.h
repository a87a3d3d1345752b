// The window's side of the worker's reports. Every call posts a small action to the UI thread
// and returns at once; the actions run on the UI thread in the order they were posted.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

class UpgradeReportSink {
  public:
    virtual ~UpgradeReportSink() = default;
    // Append `text` to the status box and move the caret to the end.
    virtual void PostAppendStatus(std::string text) = 0;
    // Progress value (clamped into the bar's range) and maximum (raised to the minimum).
    virtual void PostProgressValue(int32_t value) = 0;
    virtual void PostProgressMaximum(int32_t value) = 0;
    // The running look: "Connecting .... ", Cancel button, inputs disabled.
    virtual void PostRunningUi() = 0;
    // The idle look: Upgrade button, inputs enabled, then `running` = false.
    virtual void PostIdleUi() = 0;
};

}  // namespace corvane
