// Outside Windows the window manager draws the title bar: no entry exists, nothing is called.
#include "shell/title_bar.h"

namespace corvane {

namespace {

class WindowManagerTitleBars final : public TitleBarSystem {
  public:
    WindowsVersion RunningVersion() override { return {}; }
    bool Bind(TitleBarEntry) override { return false; }
    void DwmSetWindowAttribute(std::uintptr_t, std::uint32_t, const void*, std::uint32_t) override {
    }
    void UxThemeOrdinal135(std::int32_t) override {}
    void UxThemeOrdinal136() override {}
    void UxThemeOrdinal104() override {}
    void UxThemeOrdinal133(std::uintptr_t, std::int32_t) override {}
};

}  // namespace

std::unique_ptr<TitleBarSystem> CreatePlatformTitleBarSystem() {
    return std::make_unique<WindowManagerTitleBars>();
}

}  // namespace corvane
