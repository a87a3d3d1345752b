// A title-bar system that notes every call and passes it on to another one (the platform's own
// calls, for tests on real windows).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/title_bar.h"

namespace corvane::test {

struct TitleBarCall {
    std::string what;  // "bind <entry>", "dwm <attribute>", "135", "136", "104", "133"
    std::uintptr_t window = 0;
    bool windowVisible = false;  // as `visible` told at the moment of the call
};

class RecordingTitleBarSystem : public TitleBarSystem {
  public:
    using Log = std::vector<TitleBarCall>;
    using VisibleProbe = std::function<bool(std::uintptr_t window)>;

    RecordingTitleBarSystem(std::unique_ptr<TitleBarSystem> real, std::shared_ptr<Log> log,
                            VisibleProbe visible = {})
        : real_(std::move(real)), log_(std::move(log)), visible_(std::move(visible)) {}

    std::optional<WindowsVersion> pretend;  // reported instead of the real version

    // What was called, in order.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        for (const TitleBarCall& call : *log_) {
            calls.push_back(call.what);
        }
        return calls;
    }

    WindowsVersion RunningVersion() override {
        return pretend ? *pretend : real_->RunningVersion();
    }
    bool Bind(TitleBarEntry entry) override {
        Note("bind " + std::to_string(static_cast<int>(entry)), 0);
        return real_->Bind(entry);
    }
    void DwmSetWindowAttribute(std::uintptr_t window, std::uint32_t attribute, const void* value,
                               std::uint32_t size) override {
        Note("dwm " + std::to_string(attribute), window);
        real_->DwmSetWindowAttribute(window, attribute, value, size);
    }
    void UxThemeOrdinal135(std::int32_t value) override {
        Note("135", 0);
        real_->UxThemeOrdinal135(value);
    }
    void UxThemeOrdinal136() override {
        Note("136", 0);
        real_->UxThemeOrdinal136();
    }
    void UxThemeOrdinal104() override {
        Note("104", 0);
        real_->UxThemeOrdinal104();
    }
    void UxThemeOrdinal133(std::uintptr_t window, std::int32_t allow) override {
        Note("133", window);
        real_->UxThemeOrdinal133(window, allow);
    }

  private:
    void Note(std::string what, std::uintptr_t window) {
        log_->push_back({std::move(what), window, window != 0 && visible_ && visible_(window)});
    }

    std::unique_ptr<TitleBarSystem> real_;
    std::shared_ptr<Log> log_;
    VisibleProbe visible_;
};

}  // namespace corvane::test
