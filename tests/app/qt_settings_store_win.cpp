/*
 * Gives a test a private HKEY_CURRENT_USER. The constructor creates a per-process key under the
 * real hive and redirects the predefined handle to it, so every registry call in the process lands
 * there, Qt's included. The destructor lifts that redirection and deletes the key. While it stands
 * in, PutAnotherProgramsQtProjectSettings seeds a QtProject value, and QtProjectSettingsSnapshot
 * renders that subtree as text through the recursive Describe, so two snapshots can be compared.
 * Ready must be true before the redirection is relied on.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "qt_settings_store.h"

namespace corvane::test {

namespace {

const std::wstring kTestsKey = L"Software\\CorvaneTests";
constexpr const wchar_t* kStore = L"Software\\QtProject";

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());  // the names here are ASCII
}

// The key's values and keys, each with its last change, one level after the other.
std::string Describe(HKEY key, const std::string& name) {
    DWORD subKeys = 0;
    DWORD values = 0;
    FILETIME written{};
    // If this query fails, both counts stay 0 and only the header line is printed. The last-write
    // time goes into the text, so a key rewritten with identical values still changes the
    // snapshot.
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, &written);
    std::string text = "[" + name + "] written " + std::to_string(written.dwHighDateTime) + ":" +
                       std::to_string(written.dwLowDateTime) + "\n";
    for (DWORD i = 0; i < values; ++i) {
        wchar_t valueName[256];
        DWORD nameLength = 256;
        BYTE data[1024];
        DWORD dataLength = sizeof(data);
        DWORD type = 0;
        // A value whose name is over 256 characters or whose data is over 1024 bytes fails this
        // call and is left out of the text. Data is copied as raw bytes, so a REG_SZ shows its
        // UTF-16 bytes, terminating null included.
        if (RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type, data, &dataLength) ==
            ERROR_SUCCESS) {
            text += Narrow(valueName) + " type " + std::to_string(type) + ": " +
                    std::string(reinterpret_cast<const char*>(data), dataLength) + "\n";
        }
    }
    for (DWORD i = 0; i < subKeys; ++i) {
        wchar_t childName[256];
        DWORD nameLength = 256;
        HKEY child = nullptr;
        if (RegEnumKeyExW(key, i, childName, &nameLength, nullptr, nullptr, nullptr, nullptr) ==
                ERROR_SUCCESS &&
            RegOpenKeyExW(key, childName, 0, KEY_READ, &child) == ERROR_SUCCESS) {
            // Children are described depth first after all of the key's values, with the path
            // grown by a backslash, e.g. "QtProject\OrganizationDefaults".
            text += Describe(child, name + "\\" + Narrow(childName));
            RegCloseKey(child);
        }
    }
    return text;
}

}  // namespace

// A new key of the test's own under the real HKEY_CURRENT_USER takes its place for the whole
// process (Qt's reads and writes included) until the object goes, and is then removed.
struct OwnUserSettings::Place {
    // The key carries the process id, so test processes running at once never share one; pid 4242
    // gives a key ending in "\UserSettings-4242".
    std::wstring key = kTestsKey + L"\\UserSettings-" + std::to_wstring(GetCurrentProcessId());
    bool standsIn = false;
};

OwnUserSettings::OwnUserSettings() : place(std::make_unique<Place>()) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, place->key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    // The handle can be closed right after, because the override keeps its own reference to the
    // key. standsIn stays false if either the create or the override fails, and Ready reports it.
    place->standsIn = RegOverridePredefKey(HKEY_CURRENT_USER, key) == ERROR_SUCCESS;
    RegCloseKey(key);
}

OwnUserSettings::~OwnUserSettings() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, place->key.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, kTestsKey.c_str());  // only when no other test's key is left
}

bool OwnUserSettings::Ready() const {
    return place->standsIn;
}

void PutAnotherProgramsQtProjectSettings() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QtProject\\OrganizationDefaults", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        const std::wstring value = L"kept";
        RegSetValueExW(key, L"anotherProgram", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
}

std::string QtProjectSettingsSnapshot() {
    HKEY key = nullptr;
    // "absent" stands for a missing QtProject key, which is how the test tells an empty store from
    // a seeded one.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kStore, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return "absent";
    }
    const std::string text = Describe(key, "QtProject");
    RegCloseKey(key);
    return text;
}

}  // namespace corvane::test
