// Outside Windows the window manager owns the title bar: the platform's system calls bind nothing,
// so the helper calls nothing whatever it is asked.
#include <gtest/gtest.h>

#include "shell/title_bar.h"

namespace corvane {
namespace {

TEST(WindowManagerTitleBars, BindNothingAndReportNoWindowsVersion) {
    std::unique_ptr<TitleBarSystem> system = CreatePlatformTitleBarSystem();
    for (TitleBarEntry entry :
         {TitleBarEntry::DwmSetWindowAttribute, TitleBarEntry::UxThemeOrdinal135,
          TitleBarEntry::UxThemeOrdinal136, TitleBarEntry::UxThemeOrdinal104,
          TitleBarEntry::UxThemeOrdinal133}) {
        EXPECT_FALSE(system->Bind(entry)) << static_cast<int>(entry);
    }
    WindowsVersion version = system->RunningVersion();
    EXPECT_FALSE(IsAtLeast(version, 10, 0, 17763));
    EXPECT_EQ(version.major, 0u);
}

TEST(WindowManagerTitleBars, ProcessWideHelperMakesTheRequestOnceAndHarmlessly) {
    EXPECT_FALSE(WindowsTitleBarHelper::AppDarkModeApplied());
    WindowsTitleBarHelper::EnsureAppDarkMode();
    EXPECT_TRUE(WindowsTitleBarHelper::AppDarkModeApplied());
    WindowsTitleBarHelper::EnsureAppDarkMode();
    EXPECT_TRUE(WindowsTitleBarHelper::AppDarkModeApplied());
    // A made-up handle reaches no system call here, so nothing can go wrong with it.
    std::vector<std::function<void()>> posted;
    WindowsTitleBarHelper::AttachTitleBar(0x1234);
    WindowsTitleBarHelper::Window_Activated(0x1234);
    WindowsTitleBarHelper::Window_Opened(
        [] { return std::uintptr_t{0x1234}; },
        [&posted](std::function<void()> a) { posted.push_back(a); });
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
}

}  // namespace
}  // namespace corvane
