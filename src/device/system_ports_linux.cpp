// Serial ports from sysfs. A tty is a port when /sys/class/tty/<name>/device exists (USB serial
// ttyUSB*, CDC ACM ttyACM*, on-board UARTs, ...). The 8250 driver registers ttyS0..ttyS31
// whether or not a UART sits behind them; the serial core shows the probed port type in
// /sys/class/tty/<name>/type, and 0 (PORT_UNKNOWN) means nothing answered there, so such a
// phantom is left out. Reading that attribute needs no open() of the device (which could block
// or toggle the modem lines) and works whatever the driver's name.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>
#include <system_error>

#include "device/port_discovery.h"

namespace corvane {

namespace {

bool PathPresent(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found &&
           !ec;
}

// True when the serial core says no UART answered at this line. An attribute that is missing or
// unreadable proves nothing, so the port is kept.
bool IsPhantomUart(const std::filesystem::path& ttyDir) {
    std::ifstream in(ttyDir / "type");
    long type = -1;
    if (!(in >> type)) {
        return false;
    }
    return type == 0;
}

// ttyS2 before ttyS10: text parts compared as text, digit runs by value.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ei = i;
            size_t ej = j;
            while (ei < a.size() && digit(a[ei])) {
                ++ei;
            }
            while (ej < b.size() && digit(b[ej])) {
                ++ej;
            }
            // Compare the runs by value without converting (they may be long).
            std::string_view ra(a.data() + i, ei - i);
            std::string_view rb(b.data() + j, ej - j);
            while (ra.size() > 1 && ra.front() == '0') {
                ra.remove_prefix(1);
            }
            while (rb.size() > 1 && rb.front() == '0') {
                rb.remove_prefix(1);
            }
            if (ra.size() != rb.size()) {
                return ra.size() < rb.size();
            }
            if (ra != rb) {
                return ra < rb;
            }
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) {
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            }
            ++i;
            ++j;
        }
    }
    if ((a.size() - i) != (b.size() - j)) {
        return (a.size() - i) < (b.size() - j);
    }
    return a < b;  // equal by value ("ttyS01" vs "ttyS1"): any fixed order
}

}  // namespace

std::vector<std::string> ListSysfsSerialPorts(const std::filesystem::path& sysfsRoot) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(sysfsRoot / "class" / "tty", ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& ttyDir = it->path();
        std::string name = ttyDir.filename().string();
        if (!PathPresent(ttyDir / "device") || IsPhantomUart(ttyDir)) {
            continue;
        }
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    for (std::string& name : names) {
        name.insert(0, "/dev/");
    }
    return names;
}

std::vector<std::string> ListSerialPorts() {
    return ListSysfsSerialPorts("/sys");
}

}  // namespace corvane
