// The Win32 title-bar calls on a real window. Under Wine several entries are missing or taken by
// other functions; whatever the system lacks must be skipped without harm.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/title_bar.h"
#include "shell/title_bar_win.h"
#include "support/recording_title_bar_system.h"

namespace corvane {
namespace {

using test::RecordingTitleBarSystem;

RecordingTitleBarSystem Recorder() {
    return RecordingTitleBarSystem(CreatePlatformTitleBarSystem(),
                                   std::make_shared<RecordingTitleBarSystem::Log>());
}

class PlainWindow {
  public:
    PlainWindow() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"CorvaneTitleBarTest";
        RegisterClassExW(&wc);  // fails harmlessly when already registered
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"Title bar test", WS_OVERLAPPEDWINDOW,
                               CW_USEDEFAULT, CW_USEDEFAULT, 320, 200, nullptr, nullptr,
                               wc.hInstance, nullptr);
    }
    ~PlainWindow() {
        if (hwnd != nullptr && IsWindow(hwnd)) {
            DestroyWindow(hwnd);
        }
    }
    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    std::uintptr_t Handle() const { return reinterpret_cast<std::uintptr_t>(hwnd); }

    HWND hwnd = nullptr;
};

std::string ReadRegistryString(const wchar_t* name) {
    wchar_t value[64] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name,
                     RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
        return {};
    }
    std::string text;
    for (const wchar_t* p = value; *p != 0; ++p) {
        text += static_cast<char>(*p);
    }
    return text;
}

TEST(Win32TitleBars, ReadTheTrueWindowsVersion) {
    WindowsVersion version = CreatePlatformTitleBarSystem()->RunningVersion();
    // The build the system records for itself; a program without a compatibility manifest would
    // be told 6.2.9200 by GetVersionEx instead.
    std::string build = ReadRegistryString(L"CurrentBuildNumber");
    ASSERT_FALSE(build.empty());
    EXPECT_EQ(std::to_string(version.build), build);
    EXPECT_GE(version.major, 6u);
}

TEST(Win32TitleBars, OrdinalEntryBindsOnlyWhenItHasNoName) {
    HMODULE module = LoadLibraryW(L"" SHELLTEST_ORDINALS_PATH);
    ASSERT_NE(module, nullptr) << GetLastError();
    struct Case {
        WORD ordinal;
        int expected;  // what the bound entry returns; 0: not bound
    } cases[] = {
        {7, 7},  // exported by number only: the entry we mean
        {8, 0},  // a named function sits at that number: someone else's
        {9, 0},  // nothing there
        {0, 0}, {6, 0},
    };
    for (const Case& c : cases) {
        FARPROC proc = FindUnnamedExport(module, c.ordinal);
        if (c.expected == 0) {
            EXPECT_EQ(proc, nullptr) << c.ordinal;
        } else {
            ASSERT_NE(proc, nullptr) << c.ordinal;
            auto entry = reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(proc));
            EXPECT_EQ(entry(), c.expected);
        }
    }
    // The loader itself would hand out the named one by number too.
    EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEA(8)), nullptr);
    EXPECT_EQ(FindUnnamedExport(nullptr, 7), nullptr);
}

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(Win32TitleBars, RealWindowGetsEveryCallThatThisSystemCanBind) {
    std::vector<std::optional<WindowsVersion>> versions = {std::nullopt};
    if (UnderWine()) {
        // Wine's prefix may say Windows 7; pretend to be newer as well, so the process-wide
        // request is also made against Wine's libraries, which lack or misplace those entries.
        versions.push_back(WindowsVersion{10, 0, 17763});
        versions.push_back(WindowsVersion{10, 0, 22631});
    }
    // One window for all: under X without a window manager, Wine waits seconds for a shown
    // window to be unmapped.
    PlainWindow window;
    ASSERT_NE(window.hwnd, nullptr) << GetLastError();
    ShowWindow(window.hwnd, SW_SHOWNOACTIVATE);
    window.Pump();
    for (const std::optional<WindowsVersion>& pretend : versions) {
        SCOPED_TRACE(pretend ? std::to_string(pretend->build) : std::string("real version"));

        RecordingTitleBarSystem system = Recorder();
        system.pretend = pretend;
        TitleBarHelper helper(system);
        helper.EnsureAppDarkMode();
        helper.AttachTitleBar(window.Handle());
        std::vector<std::function<void()>> posted;
        helper.Window_Opened([&window] { return window.Handle(); },
                             [&posted](std::function<void()> action) { posted.push_back(action); });
        window.Pump();
        for (auto& action : posted) {
            action();
        }
        helper.Window_Activated(window.Handle());
        window.Pump();
        EXPECT_TRUE(IsWindow(window.hwnd));

        // Every entry was looked up exactly once, whatever the outcome.
        WindowsVersion version = system.RunningVersion();
        int binds = 0;
        int dwmCalls = 0;
        const std::vector<std::string> calls = system.Calls();
        for (const std::string& call : calls) {
            binds += call.rfind("bind ", 0) == 0 ? 1 : 0;
            dwmCalls += call.rfind("dwm ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(binds, IsAtLeast(version, 10, 0, 17763) ? 5 : 2);

        // DWM is there on every Windows from Vista on, and in Wine: the three attributes reach
        // the window at attachment, after opening and at activation, each time in this order.
        HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        ASSERT_NE(dwm, nullptr);
        ASSERT_NE(GetProcAddress(dwm, "DwmSetWindowAttribute"), nullptr);
        EXPECT_EQ(dwmCalls, 9);
        std::string dark = IsAtLeast(version, 10, 0, 18985) ? "dwm 20" : "dwm 19";
        auto first = std::find(calls.begin(), calls.end(), dark);
        ASSERT_GE(std::distance(first, calls.end()), 3);
        EXPECT_EQ(*(first + 1), "dwm 35");
        EXPECT_EQ(*(first + 2), "dwm 36");
    }
}

TEST(Win32TitleBars, ClosedWindowAndHandleZeroAreLeftAlone) {
    RecordingTitleBarSystem system = Recorder();
    TitleBarHelper helper(system);
    HWND hwnd = nullptr;
    std::vector<std::function<void()>> posted;
    {
        PlainWindow window;
        ASSERT_NE(window.hwnd, nullptr);
        hwnd = window.hwnd;
        helper.Window_Opened(
            [&hwnd] { return IsWindow(hwnd) ? reinterpret_cast<std::uintptr_t>(hwnd) : 0; },
            [&posted](std::function<void()> action) { posted.push_back(action); });
    }
    ASSERT_FALSE(IsWindow(hwnd));
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    helper.ApplyDarkTitleBar(0);
    EXPECT_TRUE(system.Calls().empty());
}

TEST(Win32TitleBars, ProcessWideHelperOnARealWindow) {
    PlainWindow window;
    ASSERT_NE(window.hwnd, nullptr);
    WindowsTitleBarHelper::EnsureAppDarkMode();
    EXPECT_TRUE(WindowsTitleBarHelper::AppDarkModeApplied());
    WindowsTitleBarHelper::AttachTitleBar(window.Handle());
    ShowWindow(window.hwnd, SW_SHOW);
    WindowsTitleBarHelper::Window_Activated(window.Handle());
    window.Pump();
    EXPECT_TRUE(IsWindow(window.hwnd));
}

}  // namespace
}  // namespace corvane
