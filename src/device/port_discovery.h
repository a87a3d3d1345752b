// The port list of the main window: the machine's serial ports minus the Bluetooth ones. Nothing
// is cached; every call asks the system afresh, and no call raises.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "device/bluetooth_ports.h"

namespace corvane {

// The system's serial ports, in the system's order, minus the Bluetooth set (letter case ignored).
std::vector<std::string> GetAvailablePorts();
// The filter behind GetAvailablePorts: keeps order and duplicates.
std::vector<std::string> ExcludeBluetoothPorts(const std::vector<std::string>& names,
                                               const PortNameSet& bluetooth);
// True when `name` is not empty and equals an entry of `list` exactly (letter case counts).
bool ContainsPortName(const std::vector<std::string>& list, const std::string& name);

// The two sources that GetAvailablePorts combines.
std::vector<std::string> GetSystemPortNames();
PortNameSet GetBluetoothPortNames();

// ---- The platform's own list of serial ports (system_ports_<platform>.cpp).
std::vector<std::string> ListSerialPorts();

// Windows build only: the port names held as text values of `keyPath` (UTF-8) of `hive`, in the
// registry's order. ListSerialPorts reads HKLM "HARDWARE\DEVICEMAP\SERIALCOMM".
std::vector<std::string> ReadSerialCommPorts(RegistryHive hive, const std::string& keyPath);

// Linux build only: the serial ports that really exist under `sysfsRoot` ("/sys" on a real
// machine), each named "/dev/<name>", in natural order (ttyS2 before ttyS10).
std::vector<std::string> ListSysfsSerialPorts(const std::filesystem::path& sysfsRoot);

}  // namespace corvane
