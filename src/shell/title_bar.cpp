/*
 * Decides when and how the dark title bar requests reach the system, and keeps one process-wide
 * TitleBarHelper behind free functions. TitleBarHelper asks its TitleBarSystem for the running
 * version once, and for each entry at most once, caching both. It makes a call only when that
 * call's entry was bound and the version is recent enough. The process-wide helper is created on
 * first use over this platform's system; InstallSystem replaces both helper and system, so the
 * caches and the applied flag start over.
 */
#include "shell/title_bar.h"

#include <utility>

namespace corvane {

bool IsAtLeast(const WindowsVersion& running, std::uint32_t major, std::uint32_t minor,
               std::uint32_t build) {
    // Compared field by field: running 10.0.19041 against 10, 0, 18985 gets past major and minor
    // and ends at 19041 >= 18985, which is true; running 6.3.9600 stops at major, where 6 > 10 is
    // false. An all-zero version is below every check made here.
    if (running.major != major) {
        return running.major > major;
    }
    if (running.minor != minor) {
        return running.minor > minor;
    }
    return running.build >= build;
}

const WindowsVersion& TitleBarHelper::Version() {
    if (!version_) {
        version_ = system_.RunningVersion();
    }
    return *version_;
}

bool TitleBarHelper::Bound(TitleBarEntry entry) {
    // Indexed by the enum's value; kTitleBarEntryCount sizes the array to match the five entries.
    std::optional<bool>& bound = bound_[static_cast<std::size_t>(entry)];
    if (!bound) {
        // Not every Windows (nor Wine) has every entry; one that is missing is skipped for good.
        bound = system_.Bind(entry);
    }
    return *bound;
}

void TitleBarHelper::EnsureAppDarkMode() {
    if (appDarkModeApplied_) {
        return;
    }
    // Set before applying, so a process whose Windows is too old still counts as applied and is
    // not tried again.
    appDarkModeApplied_ = true;
    ApplyAppDarkMode();
}

void TitleBarHelper::ApplyAppDarkMode() {
    if (!IsAtLeast(Version(), 10, 0, 17763)) {
        return;
    }
    if (Bound(TitleBarEntry::UxThemeOrdinal135)) {
        system_.UxThemeOrdinal135(1);
    }
    if (Bound(TitleBarEntry::UxThemeOrdinal136)) {
        system_.UxThemeOrdinal136();
    }
    if (Bound(TitleBarEntry::UxThemeOrdinal104)) {
        system_.UxThemeOrdinal104();
    }
}

void TitleBarHelper::ApplyDarkTitleBar(std::uintptr_t window) {
    if (window == 0) {
        return;
    }
    // For example, build 17763 gets attribute 19 and build 19041 gets attribute 20.
    std::uint32_t darkMode =
        IsAtLeast(Version(), 10, 0, 18985) ? kDarkModeAttribute : kDarkModeAttributeBefore;
    // Each call whatever the one before did: a refused attribute leaves the others in effect.
    if (Bound(TitleBarEntry::UxThemeOrdinal133)) {
        system_.UxThemeOrdinal133(window, 1);
    }
    if (Bound(TitleBarEntry::DwmSetWindowAttribute)) {
        const std::int32_t on = 1;
        system_.DwmSetWindowAttribute(window, darkMode, &on, sizeof on);
        const std::uint32_t caption = kCaptionColor;
        system_.DwmSetWindowAttribute(window, kCaptionColorAttribute, &caption, sizeof caption);
        const std::uint32_t text = kTextColor;
        system_.DwmSetWindowAttribute(window, kTextColorAttribute, &text, sizeof text);
    }
}

void TitleBarHelper::AttachTitleBar(std::uintptr_t window) {
    ApplyDarkTitleBar(window);
}

void TitleBarHelper::Window_Opened(const WindowHandleSource& window, const UiPost& post) {
    // The handle source is copied into the action. An empty source gives handle 0, which
    // ApplyDarkTitleBar leaves alone.
    post([this, window] { ApplyDarkTitleBar(window ? window() : 0); });
}

void TitleBarHelper::Window_Activated(std::uintptr_t window) {
    ApplyDarkTitleBar(window);
}

namespace WindowsTitleBarHelper {

namespace {
// Bound entries stay bound for the life of the process (or of an installed system).
class ProcessHelper {
  public:
    explicit ProcessHelper(std::unique_ptr<TitleBarSystem> system) { Use(std::move(system)); }

    void Use(std::unique_ptr<TitleBarSystem> system) {
        // The new helper refers to *system, which stays the same object after the move into
        // system_. Replacing helper_ first destroys the old helper while the old system it refers
        // to still exists.
        helper_ = std::make_unique<TitleBarHelper>(*system);
        system_ = std::move(system);
    }
    TitleBarHelper& Helper() { return *helper_; }

  private:
    std::unique_ptr<TitleBarSystem> system_;
    std::unique_ptr<TitleBarHelper> helper_;
};

ProcessHelper& Process() {
    // Built on first use with this platform's calls. If InstallSystem is the first use, these are
    // still built and are then replaced.
    static ProcessHelper process(CreatePlatformTitleBarSystem());
    return process;
}

TitleBarHelper& Helper() {
    return Process().Helper();
}
}  // namespace

void InstallSystem(std::unique_ptr<TitleBarSystem> system) {
    Process().Use(std::move(system));
}

void EnsureAppDarkMode() {
    Helper().EnsureAppDarkMode();
}
void ApplyAppDarkMode() {
    Helper().ApplyAppDarkMode();
}
void ApplyDarkTitleBar(std::uintptr_t window) {
    Helper().ApplyDarkTitleBar(window);
}
void AttachTitleBar(std::uintptr_t window) {
    Helper().AttachTitleBar(window);
}
void Window_Opened(const WindowHandleSource& window, const UiPost& post) {
    Helper().Window_Opened(window, post);
}
void Window_Activated(std::uintptr_t window) {
    Helper().Window_Activated(window);
}
bool AppDarkModeApplied() {
    return Helper().AppDarkModeApplied();
}

}  // namespace WindowsTitleBarHelper
}  // namespace corvane
