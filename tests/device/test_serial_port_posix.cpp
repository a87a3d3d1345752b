// The termios serial port layer, against a bare pseudo-terminal whose other side the test holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/serial_port.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// How long the test's device side waits for what is bound to happen on a busy machine.
constexpr std::chrono::seconds kPatience{30};

// A pty: the test plays the device on the master side; `slave` is kept open so that the
// tty's settings can be read and it survives the port's close.
struct Pty {
    Pty() {
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        char name[256] = {};
        EXPECT_EQ(::ttyname_r(slave, name, sizeof name), 0);
        path = name;
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        CloseMaster();
        if (slave >= 0) {
            ::close(slave);
        }
    }
    void CloseMaster() {
        if (master >= 0) {
            ::close(master);
            master = -1;
        }
    }
    void DeviceSends(const std::string& bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Bounded wait until the bytes sit in the port's input queue.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            int n = 0;
            ::ioctl(slave, FIONREAD, &n);
            if (n >= static_cast<int>(bytes.size())) {
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                FAIL() << "bytes never reached the port";
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    std::string DeviceReceives(size_t count) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            char buf[256];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<size_t>(n));
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        return got;
    }

    int master = -1;
    int slave = -1;
    std::string path;
};

SerialStatus ReadString(SerialPort& port, size_t count, std::string* out) {
    std::vector<uint8_t> buf(count);
    size_t got = 0;
    SerialStatus status = port.Read(buf.data(), count, &got);
    out->assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
    return status;
}

SerialStatus WriteString(SerialPort& port, const std::string& text) {
    return port.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(SerialPort, OpensRaw115200EightNoneOneWithoutFlowControl) {
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.SetPortName(pty.path));
    EXPECT_EQ(port.PortName(), pty.path);
    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(port.IsOpen());

    termios t{};
    ASSERT_EQ(::tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST(SerialPort, RefusesNamesItCouldNeverOpen) {
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {
        {"", false},
        {std::string("/dev/tty\0S0", 11), false},
        {"/dev/ttyS0", true},
        {"COM3", true},  // a name; whether it opens is Open()'s business
    };
    for (const Case& c : cases) {
        SerialPort port;
        EXPECT_EQ(port.SetPortName(c.name), c.accepted) << c.name;
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST(SerialPort, OpenFailsOnWhatIsNoSerialPort) {
    for (const char* name : {"/nonexistent/ttyUSB9", "/dev/null", "/tmp"}) {
        SerialPort port;
        ASSERT_TRUE(port.SetPortName(name));
        EXPECT_FALSE(port.Open()) << name;
        EXPECT_FALSE(port.IsOpen()) << name;
    }
    SerialPort unnamed;
    EXPECT_FALSE(unnamed.Open());
}

TEST(SerialPort, SecondOpenerIsRefusedUntilTheFirstCloses) {
    Pty pty;
    SerialPort first;
    SerialPort second;
    ASSERT_TRUE(first.SetPortName(pty.path));
    ASSERT_TRUE(second.SetPortName(pty.path));
    ASSERT_TRUE(first.Open());
    EXPECT_FALSE(second.Open());
    EXPECT_FALSE(first.Open()) << "already open counts as a failure";
    EXPECT_TRUE(first.IsOpen());
    first.Close();
    EXPECT_TRUE(second.Open());
}

// Whether the tty is in exclusive mode, asked through a descriptor of the test's own. Root may
// open an exclusive tty and then asks the kernel; anyone else is refused, which answers too.
bool TtyIsExclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == EBUSY;
    }
    int on = 0;
    const bool asked = ::ioctl(fd, TIOCGEXCL, &on) == 0;
    ::close(fd);
    EXPECT_TRUE(asked) << "TIOCGEXCL";
    return on != 0;
}

TEST(SerialPort, ARefusedOpenerLeavesTheHolderExclusive) {
    // Only a privileged second opener gets past open() to be refused by the lock; it must not
    // lift the exclusive use that keeps other accounts off the port being flashed.
    Pty pty;
    SerialPort first;
    SerialPort second;
    ASSERT_TRUE(first.SetPortName(pty.path));
    ASSERT_TRUE(second.SetPortName(pty.path));
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(TtyIsExclusive(pty.path));

    EXPECT_FALSE(second.Open());
    EXPECT_TRUE(TtyIsExclusive(pty.path));
    EXPECT_FALSE(second.Open());
    EXPECT_TRUE(TtyIsExclusive(pty.path));

    first.Close();
    EXPECT_FALSE(TtyIsExclusive(pty.path));
    EXPECT_TRUE(second.Open());
    EXPECT_TRUE(TtyIsExclusive(pty.path));
}

// The line settings a port is left with, field by field.
struct LineSettings {
    tcflag_t iflag, oflag, cflag, lflag;
    speed_t ispeed, ospeed;
    std::string cc;

    explicit LineSettings(int fd) {
        termios t{};
        EXPECT_EQ(::tcgetattr(fd, &t), 0);
        iflag = t.c_iflag;
        oflag = t.c_oflag;
        cflag = t.c_cflag;
        lflag = t.c_lflag;
        ispeed = ::cfgetispeed(&t);
        ospeed = ::cfgetospeed(&t);
        cc.assign(reinterpret_cast<const char*>(t.c_cc), sizeof t.c_cc);
    }
    bool operator==(const LineSettings&) const = default;
};

TEST(SerialPort, APortThatAnotherProgramMadeExclusiveIsInUse) {
    // Another program holds the port with TIOCEXCL and no lock, at 9600 baud with a cooked line.
    // Only a privileged opener gets past open(); it must refuse the port as one in use, change
    // none of its settings and leave it exclusive, on the engine's retry as well.
    Pty pty;
    termios held{};
    ASSERT_EQ(::tcgetattr(pty.slave, &held), 0);
    held.c_lflag |= ICANON | ECHO | ISIG;
    held.c_iflag |= ICRNL | IXON;
    ASSERT_EQ(::cfsetispeed(&held, B9600), 0);
    ASSERT_EQ(::cfsetospeed(&held, B9600), 0);
    ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &held), 0);
    ASSERT_EQ(::ioctl(pty.slave, TIOCEXCL), 0);
    const LineSettings before(pty.slave);

    // For anyone else the kernel refuses the open itself, and Open()'s own check would never run.
    const int probe = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const int probeError = errno;
    if (probe < 0 && probeError == EBUSY) {
        GTEST_SKIP() << "needs CAP_SYS_ADMIN (root): without it open() refuses a tty made "
                        "exclusive with EBUSY before SerialPort::Open's own TIOCGEXCL check";
    }
    ASSERT_GE(probe, 0) << std::strerror(probeError);
    ::close(probe);

    SerialPort port;
    ASSERT_TRUE(port.SetPortName(pty.path));
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(port.Open()) << "attempt " << attempt;
        EXPECT_FALSE(port.IsOpen());
        port.Close();
        EXPECT_TRUE(LineSettings(pty.slave) == before) << "attempt " << attempt;
        EXPECT_TRUE(TtyIsExclusive(pty.path)) << "attempt " << attempt;
    }

    // Once the holder lets go, the port is free to use, and this open's close frees it again.
    ASSERT_EQ(::ioctl(pty.slave, TIOCNXCL), 0);
    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(TtyIsExclusive(pty.path));
    EXPECT_EQ(LineSettings(pty.slave).ispeed, static_cast<speed_t>(B115200));
    port.Close();
    EXPECT_FALSE(TtyIsExclusive(pty.path));
}

// Lets exactly one more descriptor be made, so that Open() gets its tty but not its wake pipe
// and fails after it has claimed the port.
class OneMoreDescriptor {
  public:
    OneMoreDescriptor() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest free number
        if (spare >= 0) {
            ::close(spare);
        }
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(spare) + 1;
        ok_ = spare >= 0 && ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~OneMoreDescriptor() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    OneMoreDescriptor(const OneMoreDescriptor&) = delete;
    OneMoreDescriptor& operator=(const OneMoreDescriptor&) = delete;
    bool Ok() const { return ok_; }

  private:
    rlimit saved_{};
    bool ok_ = false;
};

TEST(SerialPort, AnOpenThatFailsPartWayUndoesOnlyWhatItDid) {
    for (const bool exclusiveBefore : {false, true}) {
        SCOPED_TRACE(exclusiveBefore ? "exclusive before" : "not exclusive before");
        Pty pty;
        if (exclusiveBefore) {
            ASSERT_EQ(::ioctl(pty.slave, TIOCEXCL), 0);
        }
        SerialPort port;
        ASSERT_TRUE(port.SetPortName(pty.path));
        bool opened = true;
        {
            OneMoreDescriptor limit;
            ASSERT_TRUE(limit.Ok());
            opened = port.Open();
        }
        EXPECT_FALSE(opened);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(TtyIsExclusive(pty.path), exclusiveBefore);
        if (!exclusiveBefore) {
            // Nothing of the failed attempt is left: not the flag, not the lock.
            EXPECT_TRUE(port.Open());
        }
    }
}

TEST(SerialPort, DestroyingAnOpenPortReleasesIt) {
    Pty pty;
    {
        SerialPort first;
        ASSERT_TRUE(first.SetPortName(pty.path));
        ASSERT_TRUE(first.Open());
    }
    SerialPort second;
    ASSERT_TRUE(second.SetPortName(pty.path));
    EXPECT_TRUE(second.Open());
}

TEST(SerialPort, TimeoutsAreSettingsOfThePortObject) {
    SerialPort port;
    EXPECT_EQ(port.ReadTimeout(), 2000ms);
    EXPECT_EQ(port.WriteTimeout(), 2000ms);
    port.SetReadTimeout(150ms);
    port.SetWriteTimeout(250ms);
    EXPECT_EQ(port.ReadTimeout(), 150ms);
    EXPECT_EQ(port.WriteTimeout(), 250ms);
}

TEST(SerialPort, ReadReturnsWhatIsThereUpToTheCountAsked) {
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.SetPortName(pty.path));
    ASSERT_TRUE(port.Open());

    pty.DeviceSends("abc");
    std::string got;
    EXPECT_EQ(ReadString(port, 10, &got), SerialStatus::Ok);
    EXPECT_EQ(got, "abc");

    pty.DeviceSends("defghi");
    EXPECT_EQ(ReadString(port, 4, &got), SerialStatus::Ok);
    EXPECT_EQ(got, "defg");
    EXPECT_EQ(ReadString(port, 4, &got), SerialStatus::Ok);
    EXPECT_EQ(got, "hi");
}

TEST(SerialPort, ReadWaitsForALateByteWithinTheTimeout) {
    Pty pty;
    SerialPort port;  // the tool's time-out, far beyond the byte's delay
    ASSERT_TRUE(port.SetPortName(pty.path));
    ASSERT_TRUE(port.Open());
    std::thread device([&] {
        std::this_thread::sleep_for(50ms);
        ASSERT_EQ(::write(pty.master, "Z", 1), 1);
    });
    std::string got;
    EXPECT_EQ(ReadString(port, 5, &got), SerialStatus::Ok);
    EXPECT_EQ(got, "Z");
    device.join();
}

// The device side stays silent in the next two: a short time-out is bound to pass.
TEST(SerialPort, ReadTimesOutWhenNothingComes) {
    Pty pty;
    SerialPort port;
    port.SetReadTimeout(50ms);
    ASSERT_TRUE(port.SetPortName(pty.path));
    ASSERT_TRUE(port.Open());
    std::string got = "untouched";
    EXPECT_EQ(ReadString(port, 1, &got), SerialStatus::Timeout);
    EXPECT_EQ(got, "");
}

TEST(SerialPort, DiscardInBufferDropsUnreadInput) {
    Pty pty;
    SerialPort port;
    port.SetReadTimeout(50ms);
    ASSERT_TRUE(port.SetPortName(pty.path));
    ASSERT_TRUE(port.Open());
    pty.DeviceSends("CCC");
    EXPECT_TRUE(port.DiscardInBuffer());
    EXPECT_TRUE(port.DiscardOutBuffer());
    std::string got;
    EXPECT_EQ(ReadString(port, 1, &got), SerialStatus::Timeout);
    pty.DeviceSends("1");
    EXPECT_EQ(ReadString(port, 1, &got), SerialStatus::Ok);
    EXPECT_EQ(got, "1");
}

TEST(SerialPort, WriteReachesTheDeviceUnchanged) {
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.SetPortName(pty.path));
    ASSERT_TRUE(port.Open());
    const std::string bytes("\x01\x00\xFF\r\n:U#\x1A", 9);
    EXPECT_EQ(WriteString(port, bytes), SerialStatus::Ok);
    EXPECT_EQ(pty.DeviceReceives(bytes.size()), bytes);
}

TEST(SerialPort, WriteTimesOutWhenTheDeviceTakesNothing) {
    Pty pty;  // nobody reads the master side: the line fills up
    SerialPort port;
    port.SetWriteTimeout(100ms);
    ASSERT_TRUE(port.SetPortName(pty.path));
    ASSERT_TRUE(port.Open());
    std::vector<uint8_t> big(1 << 20, 0x55);
    EXPECT_EQ(port.Write(big.data(), big.size()), SerialStatus::Timeout);
}

TEST(SerialPort, EveryOperationFailsOnAPortThatIsNotOpen) {
    Pty pty;
    SerialPort neverOpened;
    SerialPort closed;
    ASSERT_TRUE(closed.SetPortName(pty.path));
    ASSERT_TRUE(closed.Open());
    closed.Close();
    for (SerialPort* port : {&neverOpened, &closed}) {
        uint8_t b = 'x';
        size_t got = 7;
        EXPECT_FALSE(port->IsOpen());
        EXPECT_FALSE(port->DiscardInBuffer());
        EXPECT_FALSE(port->DiscardOutBuffer());
        EXPECT_EQ(port->Write(&b, 1), SerialStatus::Error);
        EXPECT_EQ(port->Read(&b, 1, &got), SerialStatus::Error);
        EXPECT_EQ(got, 0u);
    }
}

TEST(SerialPort, AVanishedDeviceIsAnErrorNotATimeout) {
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.SetPortName(pty.path));
    ASSERT_TRUE(port.Open());
    pty.CloseMaster();
    std::string got;
    EXPECT_EQ(ReadString(port, 4, &got), SerialStatus::Error);
    EXPECT_EQ(got, "");
    EXPECT_EQ(WriteString(port, ":U#"), SerialStatus::Error);
}

TEST(SerialPort, CloseFromAnotherThreadEndsABlockedRead) {
    Pty pty;
    SerialPort port;
    port.SetReadTimeout(kPatience);
    ASSERT_TRUE(port.SetPortName(pty.path));
    ASSERT_TRUE(port.Open());
    SerialStatus status = SerialStatus::Ok;
    std::thread reader([&] {
        uint8_t b = 0;
        size_t got = 0;
        status = port.Read(&b, 1, &got);
    });
    std::this_thread::sleep_for(50ms);
    port.Close();
    reader.join();
    // A time-out would mean the read sat out its whole time-out. (The pause makes "while it
    // waits" the usual case; a close before the read fails it as well.)
    EXPECT_EQ(status, SerialStatus::Error);
    EXPECT_FALSE(port.IsOpen());
    // The object stays usable.
    EXPECT_TRUE(port.Open());
}

TEST(SerialPort, CloseFromAnotherThreadEndsABlockedWrite) {
    Pty pty;  // nobody reads the master side
    SerialPort port;
    port.SetWriteTimeout(kPatience);
    ASSERT_TRUE(port.SetPortName(pty.path));
    ASSERT_TRUE(port.Open());
    SerialStatus status = SerialStatus::Ok;
    std::thread writer([&] {
        std::vector<uint8_t> big(1 << 20, 0x55);
        status = port.Write(big.data(), big.size());
    });
    std::this_thread::sleep_for(50ms);
    port.Close();
    writer.join();
    EXPECT_EQ(status, SerialStatus::Error);
}

TEST(SerialPort, ClosingTwiceOrNeverOpenedDoesNothing) {
    Pty pty;
    SerialPort port;
    port.Close();
    ASSERT_TRUE(port.SetPortName(pty.path));
    ASSERT_TRUE(port.Open());
    port.Close();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.Open());
}

}  // namespace
}  // namespace corvane
