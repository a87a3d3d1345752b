// The system's serial ports on Windows: the text values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM,
// where every serial driver (and Wine's mount manager) enters the COM name it gave a port. It is
// the list the platform's own port objects offer, in the registry's order.
#include <windows.h>

#include "core/utf8_win.h"
#include "device/port_discovery.h"

namespace corvane {

namespace {

constexpr DWORD kMaxValueNameChars = 16384;  // the registry's own limit, with the terminator

HKEY HiveKey(RegistryHive hive) {
    return hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Text of a REG_SZ value as the registry returned it, up to its first terminator.
std::string TextOf(const std::vector<BYTE>& data, DWORD size) {
    const auto* chars = reinterpret_cast<const wchar_t*>(data.data());
    size_t n = 0;
    size_t max = size / sizeof(wchar_t);
    while (n < max && chars[n] != L'\0') {
        ++n;
    }
    return WideToUtf8(std::wstring(chars, n));
}

}  // namespace

std::vector<std::string> ReadSerialCommPorts(RegistryHive hive, const std::string& keyPath) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HiveKey(hive), Utf8ToWide(keyPath).c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return names;
    }
    std::vector<wchar_t> valueName(kMaxValueNameChars);
    std::vector<BYTE> data(256);
    for (DWORD index = 0;;) {
        DWORD nameChars = kMaxValueNameChars;
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        LONG rc = RegEnumValueW(key, index, valueName.data(), &nameChars, nullptr, &type,
                                data.data(), &size);
        if (rc == ERROR_MORE_DATA && size > data.size()) {
            data.resize(size);  // a longer value than any before it: read it again
            continue;
        }
        if (rc != ERROR_SUCCESS) {
            break;  // the end, or an error: keep what was found
        }
        if (type == REG_SZ) {
            std::string name = TextOf(data, size);
            if (!name.empty()) {
                names.push_back(std::move(name));
            }
        }
        ++index;
    }
    RegCloseKey(key);
    return names;
}

std::vector<std::string> ListSerialPorts() {
    return ReadSerialCommPorts(RegistryHive::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
}

}  // namespace corvane
