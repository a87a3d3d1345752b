#include <windows.h>

#include "qt_settings_store.h"

namespace corvane::test {

// Qt's user settings for the organisation "QtProject": HKCU\Software\QtProject.
std::string QtProjectSettingsSnapshot() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QtProject", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return "absent";
    }
    DWORD subKeys = 0;
    DWORD values = 0;
    FILETIME written{};
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, &written);
    RegCloseKey(key);
    return "keys " + std::to_string(subKeys) + ", values " + std::to_string(values) + ", written " +
           std::to_string(written.dwHighDateTime) + ":" + std::to_string(written.dwLowDateTime);
}

}  // namespace corvane::test
