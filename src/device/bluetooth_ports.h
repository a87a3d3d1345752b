// Serial ports that the system has given to Bluetooth devices. They are left out of the port list:
// opening one starts a radio connection rather than reaching a mount on a cable.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// Port names compared ordinally with ASCII letters folded, so COM7 and com7 are one name. Port
// names are ASCII in practice; other bytes compare exactly.
struct PortNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using PortNameSet = std::set<std::string, PortNameLess>;

// The Bluetooth ports of this machine. Never raises: a failure part-way keeps what was found.
PortNameSet GetBluetoothComPorts();

// ---- Windows build only.
enum class RegistryHive { LocalMachine, CurrentUser };
// Walks device -> instance -> "<instance>\Device Parameters" -> "PortName" below `branchPath`
// (UTF-8) of `hive`. GetBluetoothComPorts walks HKLM "SYSTEM\CurrentControlSet\Enum\BTHENUM";
// tests walk a branch they built themselves.
PortNameSet WalkBluetoothBranch(RegistryHive hive, const std::string& branchPath);

// ---- Linux build only.
// rfcomm ports named in the sysfs tree (`sysfsRoot`/class/tty/rfcommN) or present as device
// nodes (`devRoot`/rfcommN), each reported as "/dev/rfcommN".
PortNameSet ListRfcommPorts(const std::filesystem::path& sysfsRoot,
                            const std::filesystem::path& devRoot);

}  // namespace corvane
