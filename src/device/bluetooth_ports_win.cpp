// Bluetooth serial ports on Windows: every instance under the Bluetooth enumeration branch whose
// "Device Parameters" key names a COM port. Read-only; any error ends the walk with what was found.
#include <windows.h>

#include <vector>

#include "core/utf8_win.h"
#include "device/bluetooth_ports.h"

namespace corvane {

namespace {

constexpr DWORD kMaxKeyNameChars = 256;  // 255 characters and the terminator

HKEY HiveKey(RegistryHive hive) {
    return hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// An open registry key, closed when it goes out of scope (on every path out of the walk).
class Key {
  public:
    Key() = default;
    ~Key() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    enum class Result { Opened, Missing, Failed };
    Result Open(HKEY parent, const std::wstring& path) {
        LONG rc = RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key_);
        if (rc == ERROR_SUCCESS) {
            return Result::Opened;
        }
        key_ = nullptr;
        return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND ? Result::Missing
                                                                        : Result::Failed;
    }
    HKEY Get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// The names of all subkeys, taken before any of them is opened. False on a registry error.
bool SubkeyNames(HKEY key, std::vector<std::wstring>& names) {
    wchar_t name[kMaxKeyNameChars];
    for (DWORD index = 0;; ++index) {
        DWORD chars = kMaxKeyNameChars;
        LONG rc = RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) {
            return true;
        }
        if (rc != ERROR_SUCCESS) {
            return false;
        }
        names.emplace_back(name, chars);
    }
}

enum class ValueResult { Text, NotText, Failed };

// "PortName" as text. A missing value or one of another type is NotText; a registry error Failed.
ValueResult ReadPortName(HKEY key, std::wstring& text) {
    std::vector<BYTE> data(64);
    for (;;) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        LONG rc = RegQueryValueExW(key, L"PortName", nullptr, &type, data.data(), &size);
        if (rc == ERROR_MORE_DATA) {
            data.resize(size + sizeof(wchar_t));
            continue;
        }
        if (rc == ERROR_FILE_NOT_FOUND) {
            return ValueResult::NotText;
        }
        if (rc != ERROR_SUCCESS) {
            return ValueResult::Failed;
        }
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            return ValueResult::NotText;
        }
        const auto* chars = reinterpret_cast<const wchar_t*>(data.data());
        size_t n = 0;
        while (n < size / sizeof(wchar_t) && chars[n] != L'\0') {
            ++n;
        }
        text.assign(chars, n);
        if (type == REG_EXPAND_SZ && !text.empty()) {
            DWORD need = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
            if (need == 0) {
                return ValueResult::Failed;
            }
            std::wstring expanded(need, L'\0');
            need = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), need);
            if (need == 0 || need > expanded.size()) {
                return ValueResult::Failed;
            }
            expanded.resize(need - 1);
            text = std::move(expanded);
        }
        return ValueResult::Text;
    }
}

// False when the walk must end (an error); the ports found so far are in `ports`.
bool WalkDevice(HKEY device, PortNameSet& ports) {
    std::vector<std::wstring> instances;
    if (!SubkeyNames(device, instances)) {
        return false;
    }
    for (const std::wstring& instance : instances) {
        Key parameters;
        Key::Result opened = parameters.Open(device, instance + L"\\Device Parameters");
        if (opened == Key::Result::Missing) {
            continue;
        }
        if (opened == Key::Result::Failed) {
            return false;
        }
        std::wstring portName;
        ValueResult value = ReadPortName(parameters.Get(), portName);
        if (value == ValueResult::Failed) {
            return false;
        }
        if (value == ValueResult::Text && !portName.empty()) {
            ports.insert(WideToUtf8(portName));
        }
    }
    return true;
}

}  // namespace

PortNameSet WalkBluetoothBranch(RegistryHive hive, const std::string& branchPath) {
    PortNameSet ports;
    Key root;
    if (root.Open(HiveKey(hive), Utf8ToWide(branchPath)) != Key::Result::Opened) {
        return ports;
    }
    std::vector<std::wstring> devices;
    if (!SubkeyNames(root.Get(), devices)) {
        return ports;
    }
    for (const std::wstring& deviceName : devices) {
        Key device;
        Key::Result opened = device.Open(root.Get(), deviceName);
        if (opened == Key::Result::Missing) {
            continue;
        }
        if (opened == Key::Result::Failed || !WalkDevice(device.Get(), ports)) {
            break;
        }
    }
    return ports;
}

PortNameSet GetBluetoothComPorts() {
    return WalkBluetoothBranch(RegistryHive::LocalMachine,
                               "SYSTEM\\CurrentControlSet\\Enum\\BTHENUM");
}

}  // namespace corvane
