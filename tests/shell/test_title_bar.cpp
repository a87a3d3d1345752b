// The decisions of the dark title bars, against a fake of the system calls that records them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "shell/title_bar.h"

namespace corvane {
namespace {

// Short tags for FakeSystem's log lines. The switch has no default, so a value outside the enum
// falls through to "?".
const char* EntryName(TitleBarEntry entry) {
    switch (entry) {
        case TitleBarEntry::DwmSetWindowAttribute:
            return "dwm";
        case TitleBarEntry::UxThemeOrdinal135:
            return "135";
        case TitleBarEntry::UxThemeOrdinal136:
            return "136";
        case TitleBarEntry::UxThemeOrdinal104:
            return "104";
        case TitleBarEntry::UxThemeOrdinal133:
            return "133";
    }
    return "?";
}

// Records every call as one line, e.g. "bind 133", "133(0x77,1)", "dwm(0x77,20,0x1,4)".
class FakeSystem : public TitleBarSystem {
  public:
    // 10.0.22631 is at or above both thresholds tested below (17763 and 18985). Tests that leave
    // it unset therefore get the process-wide request and dark attribute 20.
    WindowsVersion version{10, 0, 22631};
    // Entries whose Bind reports failure.
    std::set<TitleBarEntry> missing;
    std::vector<std::string> calls;
    // Counts RunningVersion calls, so tests can prove the version is read exactly once or not at
    // all.
    int versionReads = 0;

    WindowsVersion RunningVersion() override {
        ++versionReads;
        return version;
    }
    // Every lookup is logged, including a failing one, so the expected lists show each bind
    // attempt.
    bool Bind(TitleBarEntry entry) override {
        calls.push_back(std::string("bind ") + EntryName(entry));
        return missing.count(entry) == 0;
    }
    void DwmSetWindowAttribute(std::uintptr_t window, std::uint32_t attribute, const void* value,
                               std::uint32_t size) override {
        // Only the first four bytes of `value` are read. Every DWM call these tests expect has
        // size 4, and the logged size is the one the helper passed.
        std::uint32_t v = 0;
        std::memcpy(&v, value, sizeof v);
        calls.push_back("dwm(" + Hex(window) + "," + std::to_string(attribute) + "," + Hex(v) +
                        "," + std::to_string(size) + ")");
    }
    void UxThemeOrdinal135(std::int32_t value) override {
        calls.push_back("135(" + std::to_string(value) + ")");
    }
    void UxThemeOrdinal136() override { calls.push_back("136()"); }
    void UxThemeOrdinal104() override { calls.push_back("104()"); }
    void UxThemeOrdinal133(std::uintptr_t window, std::int32_t allow) override {
        calls.push_back("133(" + Hex(window) + "," + std::to_string(allow) + ")");
    }

    // Lower-case hex with a "0x" prefix and no padding: 0x77, 0x1, 0x202020.
    static std::string Hex(std::uint64_t v) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
        return text;
    }
};

using Calls = std::vector<std::string>;

// The calls of one window's request once everything is bound.
Calls WindowCalls(const std::string& hwnd, int darkAttribute) {
    // No "bind" lines here, because this is the sequence once every entry is already bound. It is
    // ordinal 133 with allow 1, the dark attribute with value 1, then attributes 35 and 36 with
    // 0x202020 and 0xffffff.
    return {"133(" + hwnd + ",1)", "dwm(" + hwnd + "," + std::to_string(darkAttribute) + ",0x1,4)",
            "dwm(" + hwnd + ",35,0x202020,4)", "dwm(" + hwnd + ",36,0xffffff,4)"};
}

// Major decides first, then minor, then build. So 6.3.99999 is below 10.0.17763 despite its larger
// build, and 10.1.0 is above it despite build 0.
TEST(WindowsVersionTest, ComparesMajorThenMinorThenBuild) {
    struct Case {
        WindowsVersion running;
        bool atLeast17763;
    } cases[] = {
        {{10, 0, 17763}, true}, {{10, 0, 17762}, false}, {{10, 0, 22631}, true},
        {{6, 3, 9600}, false},  {{6, 3, 99999}, false},  {{10, 1, 0}, true},
        {{11, 0, 0}, true},     {{0, 0, 0}, false},      {{9, 9, 99999}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAtLeast(c.running, 10, 0, 17763), c.atLeast17763)
            << c.running.major << "." << c.running.minor << "." << c.running.build;
    }
}

// Below build 17763 the process-wide request makes no calls, yet AppDarkModeApplied still turns
// true. A second request calls nothing at all.
TEST(TitleBarHelperTest, ProcessRequestFromBuild17763OnlyAndOnlyOnce) {
    struct Case {
        std::uint32_t build;
        Calls expected;
    } cases[] = {
        {17134, {}},
        {17762, {}},
        {17763, {"bind 135", "135(1)", "bind 136", "136()", "bind 104", "104()"}},
        {22631, {"bind 135", "135(1)", "bind 136", "136()", "bind 104", "104()"}},
    };
    for (const Case& c : cases) {
        FakeSystem system;
        system.version = {10, 0, c.build};
        TitleBarHelper helper(system);
        EXPECT_FALSE(helper.AppDarkModeApplied());
        helper.EnsureAppDarkMode();
        EXPECT_TRUE(helper.AppDarkModeApplied());
        EXPECT_EQ(system.calls, c.expected) << c.build;
        // A second request calls nothing, not even a version test.
        system.calls.clear();
        helper.EnsureAppDarkMode();
        EXPECT_EQ(system.calls, Calls{}) << c.build;
        // One read across both requests: the second request does not consult the version again.
        EXPECT_EQ(system.versionReads, 1);
    }
}

// The window request has no 17763 threshold: 10.0.17134 and even 6.1.7601 get the full sequence.
// Attribute 19 is used below build 18985 and 20 from 18985 on.
TEST(TitleBarHelperTest, WindowRequestUsesAttribute19Before18985And20From18985) {
    struct Case {
        WindowsVersion version;
        int darkAttribute;
    } cases[] = {
        {{10, 0, 17134}, 19}, {{10, 0, 17763}, 19}, {{10, 0, 18984}, 19}, {{10, 0, 18985}, 20},
        {{10, 0, 22631}, 20}, {{6, 1, 7601}, 19},   {{11, 0, 0}, 20},
    };
    for (const Case& c : cases) {
        FakeSystem system;
        system.version = c.version;
        TitleBarHelper helper(system);
        helper.ApplyDarkTitleBar(0x77);
        std::string dark = "dwm(0x77," + std::to_string(c.darkAttribute) + ",0x1,4)";
        Calls expected = {"bind 133",
                          "133(0x77,1)",
                          "bind dwm",
                          dark,
                          "dwm(0x77,35,0x202020,4)",
                          "dwm(0x77,36,0xffffff,4)"};
        EXPECT_EQ(system.calls, expected) << c.version.build;
    }
}

// The process-wide request is skipped on 17134, but AttachTitleBar still binds 133 and DWM and
// applies the window calls with attribute 19.
TEST(TitleBarHelperTest, OldWindowsGetsTheWindowRequestWithoutTheProcessRequest) {
    FakeSystem system;
    system.version = {10, 0, 17134};
    TitleBarHelper helper(system);
    helper.EnsureAppDarkMode();
    helper.AttachTitleBar(0x10);
    EXPECT_EQ(system.calls, (Calls{"bind 133", "133(0x10,1)", "bind dwm", "dwm(0x10,19,0x1,4)",
                                   "dwm(0x10,35,0x202020,4)", "dwm(0x10,36,0xffffff,4)"}));
}

// Each entry is bound once, on first use; the second lists contain no "bind" lines. A missing
// entry is skipped from then on without being looked up again. With DWM missing, activation
// repeats only the 133 call; with nothing bound, it calls nothing.
TEST(TitleBarHelperTest, EntriesAreBoundOnceAndMissingOnesSkippedForGood) {
    struct Case {
        const char* what;
        std::set<TitleBarEntry> missing;
        Calls first;   // EnsureAppDarkMode, then one window
        Calls second;  // the same window activated again
    } cases[] = {
        {"all there",
         {},
         {"bind 135", "135(1)", "bind 136", "136()", "bind 104", "104()", "bind 133", "133(0x5,1)",
          "bind dwm", "dwm(0x5,20,0x1,4)", "dwm(0x5,35,0x202020,4)", "dwm(0x5,36,0xffffff,4)"},
         WindowCalls("0x5", 20)},
        {"Wine: no dark-mode ordinals",
         {TitleBarEntry::UxThemeOrdinal135, TitleBarEntry::UxThemeOrdinal136,
          TitleBarEntry::UxThemeOrdinal104, TitleBarEntry::UxThemeOrdinal133},
         {"bind 135", "bind 136", "bind 104", "bind 133", "bind dwm", "dwm(0x5,20,0x1,4)",
          "dwm(0x5,35,0x202020,4)", "dwm(0x5,36,0xffffff,4)"},
         {"dwm(0x5,20,0x1,4)", "dwm(0x5,35,0x202020,4)", "dwm(0x5,36,0xffffff,4)"}},
        {"only 136 missing",
         {TitleBarEntry::UxThemeOrdinal136},
         {"bind 135", "135(1)", "bind 136", "bind 104", "104()", "bind 133", "133(0x5,1)",
          "bind dwm", "dwm(0x5,20,0x1,4)", "dwm(0x5,35,0x202020,4)", "dwm(0x5,36,0xffffff,4)"},
         WindowCalls("0x5", 20)},
        {"no DWM",
         {TitleBarEntry::DwmSetWindowAttribute},
         {"bind 135", "135(1)", "bind 136", "136()", "bind 104", "104()", "bind 133", "133(0x5,1)",
          "bind dwm"},
         {"133(0x5,1)"}},
        {"nothing at all",
         {TitleBarEntry::DwmSetWindowAttribute, TitleBarEntry::UxThemeOrdinal135,
          TitleBarEntry::UxThemeOrdinal136, TitleBarEntry::UxThemeOrdinal104,
          TitleBarEntry::UxThemeOrdinal133},
         {"bind 135", "bind 136", "bind 104", "bind 133", "bind dwm"},
         {}},
    };
    for (const Case& c : cases) {
        FakeSystem system;
        system.missing = c.missing;
        TitleBarHelper helper(system);
        helper.EnsureAppDarkMode();
        helper.AttachTitleBar(0x5);
        EXPECT_EQ(system.calls, c.first) << c.what;
        system.calls.clear();
        helper.Window_Activated(0x5);
        EXPECT_EQ(system.calls, c.second) << c.what;
    }
}

// Handle 0 means there is no native window: nothing is bound or called, and the version is never
// read.
TEST(TitleBarHelperTest, WindowWithoutNativeHandleIsLeftAlone) {
    FakeSystem system;
    TitleBarHelper helper(system);
    helper.AttachTitleBar(0);
    helper.ApplyDarkTitleBar(0);
    helper.Window_Activated(0);
    EXPECT_EQ(system.calls, Calls{});
    EXPECT_EQ(system.versionReads, 0);
}

// Window_Activated applies at once. Window_Opened only posts an action through the given function,
// and the handle is read from the getter when that action runs. No binds appear because
// AttachTitleBar already bound everything.
TEST(TitleBarHelperTest, ActivatedAppliesAtOnceOpenedAppliesWhenThePostedActionRuns) {
    FakeSystem system;
    TitleBarHelper helper(system);
    helper.AttachTitleBar(0x42);
    system.calls.clear();

    helper.Window_Activated(0x42);
    EXPECT_EQ(system.calls, WindowCalls("0x42", 20));
    system.calls.clear();

    std::vector<std::function<void()>> queue;
    std::uintptr_t handle = 0x42;
    helper.Window_Opened([&handle] { return handle; },
                         [&queue](std::function<void()> action) { queue.push_back(action); });
    EXPECT_EQ(system.calls, Calls{});  // nothing before the opening has finished
    ASSERT_EQ(queue.size(), 1u);
    // Changing the handle before the action runs moves the calls to 0x43, which shows the handle
    // is read late.
    handle = 0x43;  // the handle is read when the action runs
    queue[0]();
    EXPECT_EQ(system.calls, WindowCalls("0x43", 20));
}

// A getter that returns 0 when the action finally runs means the window has gone, so the action
// makes no calls.
TEST(TitleBarHelperTest, PostedActionAfterTheWindowClosedDoesNothing) {
    FakeSystem system;
    TitleBarHelper helper(system);
    std::vector<std::function<void()>> queue;
    std::uintptr_t handle = 0x42;
    helper.Window_Opened([&handle] { return handle; },
                         [&queue](std::function<void()> action) { queue.push_back(action); });
    handle = 0;  // closed before the dispatcher got to the action
    ASSERT_EQ(queue.size(), 1u);
    queue[0]();
    EXPECT_EQ(system.calls, Calls{});
}

}  // namespace
}  // namespace corvane
