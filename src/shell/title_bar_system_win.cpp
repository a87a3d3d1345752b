/*
 * Implements TitleBarSystem over Win32. The running version comes from RtlGetVersion in ntdll,
 * DwmSetWindowAttribute from dwmapi.dll, and the dark-mode entries from uxtheme.dll by ordinal.
 * Bind stores each function pointer it finds in a member, and the call methods invoke those
 * members directly, so they depend on TitleBarHelper calling each one only after a successful
 * Bind. FindUnnamedExport reads the loaded module's export table and accepts an ordinal only when
 * no name points at it.
 */
#include <windows.h>

#include "shell/title_bar.h"
#include "shell/title_bar_win.h"

namespace corvane {

namespace {

using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
using OrdinalIntFn = int(WINAPI*)(int);
using OrdinalVoidFn = void(WINAPI*)();
using OrdinalWindowFn = BOOL(WINAPI*)(HWND, BOOL);

// FARPROC to the entry's real type; through void(*)() so the compiler accepts the change of type.
template <typename Fn>
Fn As(FARPROC proc) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// System libraries only from the system folder, never from the working or program folder.
HMODULE LoadSystemLibrary(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

class Win32TitleBars final : public TitleBarSystem {
  public:
    WindowsVersion RunningVersion() override {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        auto rtlGetVersion = ntdll != nullptr
                                 ? As<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion"))
                                 : nullptr;
        // The size field must be set before the call. A non-zero status, or no RtlGetVersion at
        // all, returns the all-zero version, under which TitleBarHelper makes no dark-mode call.
        RTL_OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        if (rtlGetVersion == nullptr || rtlGetVersion(&info) != 0) {
            return {};
        }
        return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
    }

    bool Bind(TitleBarEntry entry) override {
        switch (entry) {
            case TitleBarEntry::DwmSetWindowAttribute:
                // When dwmapi.dll cannot be loaded, the member stays null and the entry counts as
                // missing.
                if (HMODULE dwm = LoadSystemLibrary(L"dwmapi.dll")) {
                    dwmSetWindowAttribute_ =
                        As<DwmSetWindowAttributeFn>(GetProcAddress(dwm, "DwmSetWindowAttribute"));
                }
                return dwmSetWindowAttribute_ != nullptr;
            case TitleBarEntry::UxThemeOrdinal135:
                ordinal135_ = As<OrdinalIntFn>(UxTheme(135));
                return ordinal135_ != nullptr;
            case TitleBarEntry::UxThemeOrdinal136:
                ordinal136_ = As<OrdinalVoidFn>(UxTheme(136));
                return ordinal136_ != nullptr;
            case TitleBarEntry::UxThemeOrdinal104:
                ordinal104_ = As<OrdinalVoidFn>(UxTheme(104));
                return ordinal104_ != nullptr;
            case TitleBarEntry::UxThemeOrdinal133:
                ordinal133_ = As<OrdinalWindowFn>(UxTheme(133));
                return ordinal133_ != nullptr;
        }
        // Reached only for a value outside the enum's named entries.
        return false;
    }

    void DwmSetWindowAttribute(std::uintptr_t window, std::uint32_t attribute, const void* value,
                               std::uint32_t size) override {
        dwmSetWindowAttribute_(reinterpret_cast<HWND>(window), attribute, value, size);
    }
    void UxThemeOrdinal135(std::int32_t value) override { ordinal135_(value); }
    void UxThemeOrdinal136() override { ordinal136_(); }
    void UxThemeOrdinal104() override { ordinal104_(); }
    void UxThemeOrdinal133(std::uintptr_t window, std::int32_t allow) override {
        ordinal133_(reinterpret_cast<HWND>(window), allow);
    }

  private:
    FARPROC UxTheme(WORD ordinal) {
        // Loaded on first need and kept. A failed load leaves it null, so the next ordinal lookup
        // tries the load again.
        if (uxTheme_ == nullptr) {
            uxTheme_ = LoadSystemLibrary(L"uxtheme.dll");
        }
        return uxTheme_ != nullptr ? FindUnnamedExport(uxTheme_, ordinal) : nullptr;
    }

    // Modules stay loaded for the rest of the process, as the entries stay bound.
    HMODULE uxTheme_ = nullptr;
    DwmSetWindowAttributeFn dwmSetWindowAttribute_ = nullptr;
    OrdinalIntFn ordinal135_ = nullptr;
    OrdinalVoidFn ordinal136_ = nullptr;
    OrdinalVoidFn ordinal104_ = nullptr;
    OrdinalWindowFn ordinal133_ = nullptr;
};

}  // namespace

FARPROC FindUnnamedExport(HMODULE module, WORD ordinal) {
    if (module == nullptr) {
        return nullptr;
    }
    // The export table of a loaded module, as the loader mapped it.
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return nullptr;
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    // The export directory's slot must exist in the optional header's data directory array before
    // it is read.
    if (nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) {
        return nullptr;
    }
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0 || directory.Size < sizeof(IMAGE_EXPORT_DIRECTORY)) {
        return nullptr;
    }
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    // Ordinals count from exports->Base: with Base 1, ordinal 135 is function index 134, and the
    // index must be below NumberOfFunctions.
    if (ordinal < exports->Base || ordinal - exports->Base >= exports->NumberOfFunctions) {
        return nullptr;
    }
    DWORD index = ordinal - exports->Base;
    const auto* nameOrdinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    // AddressOfNameOrdinals holds, for each exported name, the function index it names. Any match
    // means the ordinal has a name, and it is refused.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (nameOrdinals[i] == index) {
            return nullptr;
        }
    }
    // MAKEINTRESOURCEA turns the ordinal into the low-word pointer that GetProcAddress takes for a
    // lookup by ordinal.
    return GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
}

std::unique_ptr<TitleBarSystem> CreatePlatformTitleBarSystem() {
    return std::make_unique<Win32TitleBars>();
}

}  // namespace corvane
