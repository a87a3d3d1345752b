// UTF-8 <-> UTF-16 for the Win32 wide-character calls.
#pragma once

#include <windows.h>

#include <string>

namespace corvane {

inline std::wstring Utf8ToWide(const std::string& s) {
    // An empty input returns early, since a zero length would make the conversion call fail.
    if (s.empty()) {
        return {};
    }
    // The first call, with no output buffer, returns the needed length in UTF-16 units; the second
    // fills a string of exactly that size.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

inline std::string WideToUtf8(const std::wstring& w) {
    if (w.empty()) {
        return {};
    }
    // The same two-pass sizing, counted in UTF-8 bytes.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

}  // namespace corvane
