/*
 * GetAvailablePorts lists the system's serial ports in their own order and drops those named in
 * the Bluetooth set. PortNameLess orders names with only ASCII letters case-folded.
 */
#include "device/port_discovery.h"

#include <algorithm>

namespace corvane {

namespace {
// Only a to z are folded, and every other byte passes unchanged, so the locale plays no part.
char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
}  // namespace

bool PortNameLess::operator()(const std::string& a, const std::string& b) const {
    // Bytes compare as unsigned, so bytes above 127 sort after ASCII. "com3" and "COM3" compare
    // equal.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(FoldAscii(x)) < static_cast<unsigned char>(FoldAscii(y));
    });
}

std::vector<std::string> GetAvailablePorts() {
    return ExcludeBluetoothPorts(GetSystemPortNames(), GetBluetoothPortNames());
}

std::vector<std::string> ExcludeBluetoothPorts(const std::vector<std::string>& names,
                                               const PortNameSet& bluetooth) {
    std::vector<std::string> kept;
    kept.reserve(names.size());
    for (const std::string& name : names) {
        // The lookup uses the set's own ordering, not plain string equality.
        if (bluetooth.find(name) == bluetooth.end()) {
            kept.push_back(name);
        }
    }
    return kept;
}

bool ContainsPortName(const std::vector<std::string>& list, const std::string& name) {
    // An empty name is never reported as present, even if the list holds an empty string.
    if (name.empty()) {
        return false;
    }
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::vector<std::string> GetSystemPortNames() {
    return ListSerialPorts();
}

PortNameSet GetBluetoothPortNames() {
    return GetBluetoothComPorts();
}

}  // namespace corvane
