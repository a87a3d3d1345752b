// Port discovery on Linux, against sysfs and /dev trees built in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/port_discovery.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class FakeTree : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-ports-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        sysfs_ = root_ / "sys";
        dev_ = root_ / "dev";
        fs::create_directories(sysfs_ / "class" / "tty");
        fs::create_directories(dev_);
        fs::create_directories(root_ / "devices");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path Tty(const std::string& name) const { return sysfs_ / "class" / "tty" / name; }

    // A tty class entry; with a device behind it (a symlink, as sysfs has it) when `withDevice`.
    void AddTty(const std::string& name, bool withDevice) {
        fs::create_directories(Tty(name));
        if (withDevice) {
            fs::path target = root_ / "devices" / name;
            fs::create_directories(target);
            fs::create_directory_symlink(target, Tty(name) / "device");
        }
    }
    // A serial-core port with the probed UART type (0: nothing answered).
    void AddUart(const std::string& name, const std::string& type) {
        AddTty(name, true);
        std::ofstream(Tty(name) / "type") << type << "\n";
    }

    fs::path root_;
    fs::path sysfs_;
    fs::path dev_;
};

TEST_F(FakeTree, ListsRealPortsInNaturalOrderAsDeviceNodes) {
    AddTty("ttyUSB0", true);
    AddTty("ttyACM0", true);
    AddUart("ttyS0", "4");  // 16550A
    AddUart("ttyS1", "0");  // phantom: the 8250 driver's placeholder
    AddUart("ttyS10", "4");
    AddUart("ttyS2", "1");  // 8250
    AddTty("ttyS3", true);  // no type attribute: nothing proves it is a phantom
    AddTty("tty0", false);  // virtual consoles and the like have no device
    AddTty("console", false);
    AddTty("ptmx", false);
    EXPECT_EQ(ListSysfsSerialPorts(sysfs_), (Names{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS2",
                                                   "/dev/ttyS3", "/dev/ttyS10", "/dev/ttyUSB0"}));
}

TEST_F(FakeTree, UnreadableOrOddTypeKeepsThePort) {
    AddUart("ttyS4", "");
    AddUart("ttyS5", "garbage");
    fs::create_directories(Tty("ttyS6") / "type");  // a folder: cannot be read as a number
    AddTty("ttyS6", true);
    EXPECT_EQ(ListSysfsSerialPorts(sysfs_), (Names{"/dev/ttyS4", "/dev/ttyS5", "/dev/ttyS6"}));
}

TEST_F(FakeTree, NoTreeOrNoPortsGivesAnEmptyList) {
    EXPECT_TRUE(ListSysfsSerialPorts(sysfs_).empty());
    EXPECT_TRUE(ListSysfsSerialPorts(root_ / "missing").empty());
    AddUart("ttyS0", "0");
    EXPECT_TRUE(ListSysfsSerialPorts(sysfs_).empty());
}

TEST_F(FakeTree, RfcommPortsFromSysfsAndDevAreTheBluetoothSet) {
    AddTty("rfcomm0", true);
    AddTty("rfcomm2", false);
    std::ofstream(dev_ / "rfcomm0");
    std::ofstream(dev_ / "rfcomm1");
    std::ofstream(dev_ / "rfcomm");  // not a port: no number
    std::ofstream(dev_ / "rfcommX");
    std::ofstream(dev_ / "ttyUSB0");
    PortNameSet set = ListRfcommPorts(sysfs_, dev_);
    EXPECT_EQ(Names(set.begin(), set.end()),
              (Names{"/dev/rfcomm0", "/dev/rfcomm1", "/dev/rfcomm2"}));
    EXPECT_TRUE(ListRfcommPorts(root_ / "none", root_ / "none").empty());
}

TEST_F(FakeTree, ConnectedRfcommPortIsNotOffered) {
    AddTty("ttyUSB0", true);
    AddTty("rfcomm0", true);  // a connected rfcomm tty has a device, so sysfs lists it
    Names system = ListSysfsSerialPorts(sysfs_);
    ASSERT_EQ(system, (Names{"/dev/rfcomm0", "/dev/ttyUSB0"}));
    EXPECT_EQ(ExcludeBluetoothPorts(system, ListRfcommPorts(sysfs_, dev_)),
              (Names{"/dev/ttyUSB0"}));
}

TEST(LinuxPorts, MachineListComesFromSysAndDev) {
    EXPECT_EQ(GetSystemPortNames(), ListSysfsSerialPorts("/sys"));
    PortNameSet bluetooth = GetBluetoothPortNames();
    PortNameSet expected = ListRfcommPorts("/sys", "/dev");
    EXPECT_EQ(Names(bluetooth.begin(), bluetooth.end()), Names(expected.begin(), expected.end()));
    EXPECT_EQ(GetAvailablePorts(), ExcludeBluetoothPorts(GetSystemPortNames(), expected));
}

}  // namespace
}  // namespace corvane
