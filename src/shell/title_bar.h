// Dark title bars on Windows 10 and later, whatever the system's light or dark app setting: a dark
// frame, a dark grey caption (0x202020) and white caption text. The window content is not touched.
//
// The decisions live in TitleBarHelper; the system calls sit behind TitleBarSystem (Win32 on
// Windows; elsewhere the window manager draws the title bar and nothing is bound or called). Window
// handles are native handles (HWND) as integers, 0 for a window without a native window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

struct WindowsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};

// True when `running` is major.minor.build or later: major first, then minor, then build.
bool IsAtLeast(const WindowsVersion& running, std::uint32_t major, std::uint32_t minor,
               std::uint32_t build);

// The system entries the title bars use. The uxtheme.dll ones have no names and are reached by
// ordinal only; their roles are given by their calls in TitleBarHelper.
enum class TitleBarEntry {
    DwmSetWindowAttribute,  // dwmapi.dll
    UxThemeOrdinal135,      // process-wide dark-mode preference, called with 1
    UxThemeOrdinal136,      // called after 135
    UxThemeOrdinal104,      // called after 136
    UxThemeOrdinal133,      // the window's own dark-mode request
};
inline constexpr std::size_t kTitleBarEntryCount = 5;

class TitleBarSystem {
  public:
    virtual ~TitleBarSystem() = default;

    // The true version of the running Windows (as RtlGetVersion reports it, not the one shown to
    // programs without a compatibility manifest); all zero where there is none.
    virtual WindowsVersion RunningVersion() = 0;
    // Finds the entry in its library; false when it is not there. Asked once per entry.
    virtual bool Bind(TitleBarEntry entry) = 0;

    // Each is called only after its entry was bound; results are of no interest.
    virtual void DwmSetWindowAttribute(std::uintptr_t window, std::uint32_t attribute,
                                       const void* value, std::uint32_t size) = 0;
    virtual void UxThemeOrdinal135(std::int32_t value) = 0;
    virtual void UxThemeOrdinal136() = 0;
    virtual void UxThemeOrdinal104() = 0;
    virtual void UxThemeOrdinal133(std::uintptr_t window, std::int32_t allow) = 0;
};

// The system calls of this platform.
std::unique_ptr<TitleBarSystem> CreatePlatformTitleBarSystem();

// Reads a window's native handle at the moment it is needed (0 when it has none, for instance
// once it is closed).
using WindowHandleSource = std::function<std::uintptr_t()>;
// Queues an action behind the work under way on the UI thread.
using UiPost = std::function<void(std::function<void()>)>;

// The decisions of the dark title bars. Not thread-safe: everything runs on the UI thread (the
// process-wide request on the main thread before the UI starts, which becomes the UI thread).
class TitleBarHelper {
  public:
    static constexpr std::uint32_t kDarkModeAttribute = 20;        // from build 18985
    static constexpr std::uint32_t kDarkModeAttributeBefore = 19;  // earlier Windows 10 builds
    static constexpr std::uint32_t kCaptionColorAttribute = 35;
    static constexpr std::uint32_t kTextColorAttribute = 36;
    static constexpr std::uint32_t kCaptionColor = 0x202020;  // COLORREF: red 32, green 32, blue 32
    static constexpr std::uint32_t kTextColor = 0xFFFFFF;

    explicit TitleBarHelper(TitleBarSystem& system) : system_(system) {}

    // The process-wide request, made once per process before the first window.
    void EnsureAppDarkMode();
    void ApplyAppDarkMode();
    // The per-window request; handle 0 is left alone.
    void ApplyDarkTitleBar(std::uintptr_t window);
    // At attachment the window gets its request at once; the caller then routes the window's
    // opened and activated events to Window_Opened and Window_Activated.
    void AttachTitleBar(std::uintptr_t window);
    // Applies again once the opening has finished: posted, and the handle is read when the action
    // runs (the window may have been closed by then).
    void Window_Opened(const WindowHandleSource& window, const UiPost& post);
    void Window_Activated(std::uintptr_t window);

    bool AppDarkModeApplied() const { return appDarkModeApplied_; }

  private:
    // Binds the entry on first use and remembers the outcome for the rest of the process.
    bool Bound(TitleBarEntry entry);
    const WindowsVersion& Version();

    TitleBarSystem& system_;
    bool appDarkModeApplied_ = false;
    std::optional<WindowsVersion> version_;
    std::array<std::optional<bool>, kTitleBarEntryCount> bound_{};
};

// The process-wide helper over this platform's system calls, for Main and the windows.
namespace WindowsTitleBarHelper {

// Puts `system` behind the process-wide helper in place of this platform's calls, with nothing
// bound or applied yet: the window tests record, on the real windows, the calls they forward.
void InstallSystem(std::unique_ptr<TitleBarSystem> system);

void EnsureAppDarkMode();
void ApplyAppDarkMode();
void ApplyDarkTitleBar(std::uintptr_t window);
void AttachTitleBar(std::uintptr_t window);
void Window_Opened(const WindowHandleSource& window, const UiPost& post);
void Window_Activated(std::uintptr_t window);
bool AppDarkModeApplied();

}  // namespace WindowsTitleBarHelper
}  // namespace corvane
