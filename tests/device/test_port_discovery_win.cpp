// Port discovery on Windows: the registry walk of the Bluetooth branch and the SERIALCOMM list,
// on branches the tests build under HKEY_CURRENT_USER; and, in the Wine stage, the machine's own
// keys with the COM ports mapped to the fake mounts.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <sddl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/utf8_win.h"
#include "device/port_discovery.h"

namespace corvane {
namespace {

using Names = std::vector<std::string>;

Names Sorted(const PortNameSet& set) {
    return Names(set.begin(), set.end());
}

std::string EnvPort(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? value : "";
}

// A registry branch of the test's own, deleted with everything below it at the end.
class Branch {
  public:
    Branch(HKEY hive, std::wstring path) : hive_(hive), path_(std::move(path)) {
        RegDeleteTreeW(hive_, path_.c_str());  // left over from an aborted run
    }
    ~Branch() { RegDeleteTreeW(hive_, path_.c_str()); }
    Branch(const Branch&) = delete;
    Branch& operator=(const Branch&) = delete;

    std::string Utf8Path() const { return WideToUtf8(path_); }

    // Creates `sub` (may be empty: the branch itself) and, when given, one value in it.
    void Add(const std::wstring& sub, const wchar_t* valueName = nullptr, DWORD type = REG_SZ,
             const void* data = nullptr, DWORD size = 0) {
        HKEY key = nullptr;
        std::wstring full = sub.empty() ? path_ : path_ + L"\\" + sub;
        ASSERT_EQ(RegCreateKeyExW(hive_, full.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS)
            << WideToUtf8(full);
        if (valueName != nullptr) {
            EXPECT_EQ(RegSetValueExW(key, valueName, 0, type, static_cast<const BYTE*>(data), size),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }
    void AddText(const std::wstring& sub, const wchar_t* valueName, const std::wstring& text,
                 DWORD type = REG_SZ) {
        Add(sub, valueName, type, text.c_str(),
            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    void AddPortName(const std::wstring& instancePath, const std::wstring& port) {
        AddText(instancePath + L"\\Device Parameters", L"PortName", port);
    }

  private:
    HKEY hive_;
    std::wstring path_;
};

std::wstring UniquePath(const wchar_t* what) {
    return L"Software\\CorvaneTests\\" + std::wstring(what) + L"-" +
           std::to_wstring(GetCurrentProcessId());
}

TEST(BluetoothRegistryWalk, CollectsTextPortNamesOfEveryInstance) {
    Branch branch(HKEY_CURRENT_USER, UniquePath(L"BTHENUM"));
    branch.AddPortName(L"{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002\\7&1a&0&001122",
                       L"com5");
    branch.AddPortName(L"{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002\\7&1a&0&334455",
                       L"COM7");
    // The same port under another device, in another case: one member.
    branch.AddPortName(L"{00001101-0000-1000-8000-00805f9b34fb}_VID&0001\\8&2b&0&001122", L"COM5");
    // Instances that name no port.
    DWORD number = 9;
    branch.Add(L"Dev_Numeric\\inst\\Device Parameters", L"PortName", REG_DWORD, &number,
               sizeof number);
    branch.Add(L"Dev_NoValue\\inst\\Device Parameters", L"Other", REG_DWORD, &number,
               sizeof number);
    branch.AddPortName(L"Dev_Empty\\inst", L"");
    branch.Add(L"Dev_NoParameters\\inst");
    branch.Add(L"Dev_NoInstances");
    // A multi-string is not text either.
    const wchar_t multi[] = L"COM11\0COM12\0";
    branch.Add(L"Dev_Multi\\inst\\Device Parameters", L"PortName", REG_MULTI_SZ, multi,
               sizeof multi);
    // An expandable text is text.
    branch.AddText(L"Dev_Expand\\inst\\Device Parameters", L"PortName", L"COM13", REG_EXPAND_SZ);

    PortNameSet ports = WalkBluetoothBranch(RegistryHive::CurrentUser, branch.Utf8Path());
    EXPECT_EQ(Sorted(ports), (Names{"COM13", "com5", "COM7"}));
    EXPECT_EQ(ports.count("COM5"), 1u);
}

TEST(BluetoothRegistryWalk, MissingBranchExcludesNothing) {
    Branch branch(HKEY_CURRENT_USER, UniquePath(L"NoBranch"));
    EXPECT_TRUE(WalkBluetoothBranch(RegistryHive::CurrentUser, branch.Utf8Path()).empty());
    branch.Add(L"");  // present but empty
    EXPECT_TRUE(WalkBluetoothBranch(RegistryHive::CurrentUser, branch.Utf8Path()).empty());
}

// Sets the key's access list from SDDL; "D:" (no entry) refuses everyone but its owner's
// right to change the list again.
bool SetKeyAccess(HKEY hive, const std::wstring& path, const wchar_t* sddl) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, path.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) {
        return false;
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    bool ok =
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr) &&
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
    LocalFree(sd);
    RegCloseKey(key);
    return ok;
}

TEST(BluetoothRegistryWalk, AnErrorEndsTheWalkWithWhatWasFound) {
    std::wstring path = UniquePath(L"Denied");
    Branch branch(HKEY_CURRENT_USER, path);
    // Subkeys come in name order: A before B before C.
    branch.AddPortName(L"A_Device\\inst", L"COM21");
    branch.AddPortName(L"B_Locked\\inst", L"COM22");
    branch.AddPortName(L"C_Device\\inst", L"COM23");
    ASSERT_TRUE(SetKeyAccess(HKEY_CURRENT_USER, path + L"\\B_Locked", L"D:"));
    // Make sure the registry really refuses, so that the walk meets an error there.
    HKEY probe = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, (path + L"\\B_Locked").c_str(), 0, KEY_READ, &probe);
    if (rc == ERROR_SUCCESS) {
        RegCloseKey(probe);
    }
    PortNameSet ports = WalkBluetoothBranch(RegistryHive::CurrentUser, branch.Utf8Path());
    EXPECT_TRUE(SetKeyAccess(HKEY_CURRENT_USER, path + L"\\B_Locked", L"D:(A;;KA;;;WD)"));
    ASSERT_EQ(rc, ERROR_ACCESS_DENIED) << "the registry does not enforce the access list";
    EXPECT_EQ(Sorted(ports), (Names{"COM21"}));
}

TEST(SerialCommList, TextValuesInRegistryOrder) {
    Branch branch(HKEY_CURRENT_USER, UniquePath(L"SERIALCOMM"));
    branch.AddText(L"", L"\\Device\\Serial0", L"COM3");
    branch.AddText(L"", L"\\Device\\Serial1", L"COM1");
    branch.AddText(L"", L"\\Device\\Serial2", L"COM3");
    DWORD number = 4;
    branch.Add(L"", L"\\Device\\Serial3", REG_DWORD, &number, sizeof number);
    branch.AddText(L"", L"\\Device\\Serial4", L"");
    // Longer than the first buffer the reader tries.
    branch.AddText(L"", L"\\Device\\VeryLong", std::wstring(300, L'X'));
    Names names = ReadSerialCommPorts(RegistryHive::CurrentUser, branch.Utf8Path());
    EXPECT_EQ(names, (Names{"COM3", "COM1", "COM3", std::string(300, 'X')}));
    EXPECT_TRUE(
        ReadSerialCommPorts(RegistryHive::CurrentUser, branch.Utf8Path() + "\\missing").empty());
}

// The machine's own keys. Only in the Wine stage, which maps the two fake mounts to COM ports
// (so SERIALCOMM lists them) and owns its registry; a real machine's HKLM is left alone.
class MachinePorts : public testing::Test {
  protected:
    void SetUp() override {
        line_ = EnvPort("CORVANE_TEST_COM_LINE");
        boot_ = EnvPort("CORVANE_TEST_COM_BOOT");
        if (line_.empty() || boot_.empty()) {
            GTEST_SKIP() << "needs the Wine stage's COM ports";
        }
    }
    std::string line_;
    std::string boot_;
};

TEST_F(MachinePorts, SystemListHoldsTheMappedPorts) {
    Names system = GetSystemPortNames();
    EXPECT_TRUE(ContainsPortName(system, line_));
    EXPECT_TRUE(ContainsPortName(system, boot_));
    EXPECT_EQ(system,
              ReadSerialCommPorts(RegistryHive::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM"));
}

TEST_F(MachinePorts, BluetoothPortInTheEnumBranchIsNotOffered) {
    std::string lower = boot_;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    Branch device(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Enum\\BTHENUM\\CorvaneTest-" +
                                          std::to_wstring(GetCurrentProcessId()));
    device.AddPortName(L"inst", Utf8ToWide(lower));

    PortNameSet bluetooth = GetBluetoothComPorts();
    EXPECT_EQ(bluetooth.count(boot_), 1u);
    EXPECT_EQ(Sorted(GetBluetoothPortNames()), Sorted(bluetooth));
    Names offered = GetAvailablePorts();
    EXPECT_TRUE(ContainsPortName(offered, line_));
    EXPECT_FALSE(ContainsPortName(offered, boot_));
    EXPECT_EQ(offered, ExcludeBluetoothPorts(GetSystemPortNames(), bluetooth));
}

}  // namespace
}  // namespace corvane
