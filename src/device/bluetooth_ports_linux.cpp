// Bluetooth serial ports on Linux are the rfcomm ttys: those the kernel lists in sysfs and the
// device nodes that `rfcomm bind` created (a bound but unconnected port may show only there).
#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

#include "device/bluetooth_ports.h"

namespace corvane {

namespace {

bool IsRfcommName(const std::string& name) {
    constexpr std::string_view kPrefix = "rfcomm";
    if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) {
        return false;
    }
    return std::all_of(name.begin() + kPrefix.size(), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

void AddRfcommEntries(const std::filesystem::path& dir, PortNameSet& ports) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (IsRfcommName(name)) {
            ports.insert("/dev/" + name);
        }
    }
}

}  // namespace

PortNameSet ListRfcommPorts(const std::filesystem::path& sysfsRoot,
                            const std::filesystem::path& devRoot) {
    PortNameSet ports;
    AddRfcommEntries(sysfsRoot / "class" / "tty", ports);
    AddRfcommEntries(devRoot, ports);
    return ports;
}

PortNameSet GetBluetoothComPorts() {
    return ListRfcommPorts("/sys", "/dev");
}

}  // namespace corvane
