// The Win32 serial port against the fake mounts of tests/wine/fake_mount_server_posix.cpp,
// reached through COM ports that Wine maps to their pseudo-terminals. The Wine stage
// (scripts/test.d/40-windows.sh) names the ports in CORVANE_TEST_COM_LINE (running firmware) and
// CORVANE_TEST_COM_BOOT (a waiting boot loader); without them the tests that need a line skip.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8_win.h"
#include "device/serial_port.h"
#include "support/xmodem_crc.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A read time-out that nothing in a test sits out unless the port is broken, however long a busy
// machine holds the fake mount or the test's other thread back.
constexpr std::chrono::milliseconds kUnendingRead = 30s;
// The time-out of a read that a silent line is bound to end.
constexpr std::chrono::milliseconds kShortRead = 300ms;

std::string EnvPort(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? value : "";
}

SerialStatus WriteText(SerialPort& port, const std::string& text) {
    return port.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Reads until `count` bytes came or a read ends without any; returns what came.
Bytes ReadUpTo(SerialPort& port, size_t count) {
    Bytes bytes(count);
    size_t have = 0;
    while (have < count) {
        size_t got = 0;
        if (port.Read(bytes.data() + have, count - have, &got) != SerialStatus::Ok) {
            break;
        }
        have += got;
    }
    bytes.resize(have);
    return bytes;
}

Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Block(uint8_t start, uint8_t number, const Bytes& payload) {
    Bytes frame{start, number, static_cast<uint8_t>(255 - number)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    uint16_t crc = test::XmodemCrc(payload.data(), payload.size());
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    return frame;
}

// The line settings of a COM port as the driver holds them, read through a handle of our own.
struct LineSettings {
    DCB dcb{};
    bool read = false;
};

LineSettings ReadSettings(const std::string& name) {
    LineSettings settings;
    std::wstring path = L"\\\\.\\" + Utf8ToWide(name);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return settings;
    }
    settings.dcb.DCBlength = sizeof(DCB);
    settings.read = GetCommState(h, &settings.dcb) != FALSE;
    CloseHandle(h);
    return settings;
}

// Leaves the port at other settings than ours, with flow control on, so that Open() must set
// every one of them.
bool Scramble(const std::string& name) {
    std::wstring path = L"\\\\.\\" + Utf8ToWide(name);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    bool ok = GetCommState(h, &dcb) != FALSE;
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    ok = ok && SetCommState(h, &dcb) != FALSE;
    CloseHandle(h);
    return ok;
}

class SerialLine : public testing::Test {
  protected:
    void SetUp() override {
        name_ = EnvPort("CORVANE_TEST_COM_LINE");
        if (name_.empty()) {
            GTEST_SKIP() << "CORVANE_TEST_COM_LINE names no port mapped to a fake mount";
        }
        // The tool's own time-outs.
        ASSERT_TRUE(port_.SetPortName(name_));
    }

    std::string name_;
    SerialPort port_;
};

TEST_F(SerialLine, OpenSetsTheLineAndASecondOpenFails) {
    ASSERT_TRUE(Scramble(name_));
    ASSERT_TRUE(port_.Open());
    EXPECT_TRUE(port_.IsOpen());
    EXPECT_EQ(port_.PortName(), name_);
    EXPECT_FALSE(port_.Open());  // already open
    EXPECT_FALSE(port_.SetPortName("COM99"));
    EXPECT_TRUE(port_.IsOpen());
    port_.Close();
    EXPECT_FALSE(port_.IsOpen());

    LineSettings s = ReadSettings(name_);
    ASSERT_TRUE(s.read);
    EXPECT_EQ(s.dcb.BaudRate, 115200u);
    EXPECT_EQ(s.dcb.ByteSize, 8);
    EXPECT_EQ(s.dcb.Parity, NOPARITY);
    EXPECT_EQ(s.dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(s.dcb.fOutxCtsFlow);
    EXPECT_FALSE(s.dcb.fOutxDsrFlow);
    EXPECT_NE(s.dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
    EXPECT_NE(s.dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE));
    EXPECT_FALSE(s.dcb.fOutX);
    EXPECT_FALSE(s.dcb.fInX);

    // The object is reusable after a close.
    ASSERT_TRUE(port_.Open());
    port_.Close();
    port_.Close();  // a second close does nothing
    EXPECT_FALSE(port_.IsOpen());
}

TEST_F(SerialLine, CommandGetsItsReply) {
    ASSERT_TRUE(port_.Open());
    ASSERT_TRUE(port_.DiscardInBuffer());
    ASSERT_TRUE(port_.DiscardOutBuffer());
    ASSERT_EQ(WriteText(port_, ":DeviceInfo#"), SerialStatus::Ok);
    EXPECT_EQ(ReadUpTo(port_, 13), BytesOf("004900000000#"));
}

TEST_F(SerialLine, ReadReturnsWhatCameWithoutWaitingForMore) {
    port_.SetReadTimeout(kUnendingRead);
    ASSERT_TRUE(port_.Open());
    ASSERT_EQ(WriteText(port_, ":FW1#"), SerialStatus::Ok);
    Bytes bytes(64);
    size_t have = 0;
    Clock::time_point start = Clock::now();
    while (have < 13) {
        size_t got = 0;
        ASSERT_EQ(port_.Read(bytes.data() + have, bytes.size() - have, &got), SerialStatus::Ok);
        ASSERT_GT(got, 0u);
        have += got;
    }
    // A read that waited for the whole count would have sat out its time-out.
    EXPECT_LT(Clock::now() - start, kUnendingRead);
    bytes.resize(have);
    EXPECT_EQ(bytes, BytesOf("210101xxxxxx#"));
}

TEST_F(SerialLine, EveryByteValueComesThroughUnchanged) {
    ASSERT_TRUE(port_.Open());
    ASSERT_EQ(WriteText(port_, ":Pattern#"), SerialStatus::Ok);
    Bytes expected(256);
    for (size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(ReadUpTo(port_, 256), expected);
}

TEST_F(SerialLine, ReadWithNothingComingTimesOut) {
    port_.SetReadTimeout(kShortRead);
    ASSERT_TRUE(port_.Open());
    uint8_t byte = 0x55;
    size_t got = 7;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port_.Read(&byte, 1, &got), SerialStatus::Timeout);
    auto waited = Clock::now() - start;
    EXPECT_EQ(got, 0u);
    EXPECT_GE(waited, kShortRead - 50ms);
    // A time-out leaves the port usable.
    port_.SetReadTimeout(SerialPort::kDefaultTimeout);
    ASSERT_EQ(WriteText(port_, ":FW1#"), SerialStatus::Ok);
    EXPECT_EQ(ReadUpTo(port_, 13), BytesOf("210101xxxxxx#"));
}

TEST_F(SerialLine, DiscardDropsAReplyNotYetRead) {
    ASSERT_TRUE(port_.Open());
    ASSERT_EQ(WriteText(port_, ":DeviceInfo#"), SerialStatus::Ok);
    // The mount writes its reply at once: when the first byte has come, the rest waits unread.
    ASSERT_EQ(ReadUpTo(port_, 1), BytesOf("0"));
    ASSERT_TRUE(port_.DiscardInBuffer());
    port_.SetReadTimeout(kShortRead);  // the line stays silent now
    uint8_t byte = 0;
    size_t got = 0;
    EXPECT_EQ(port_.Read(&byte, 1, &got), SerialStatus::Timeout);
    // What arrives after the discard is read as usual.
    port_.SetReadTimeout(SerialPort::kDefaultTimeout);
    ASSERT_EQ(WriteText(port_, ":FW1#"), SerialStatus::Ok);
    EXPECT_EQ(ReadUpTo(port_, 13), BytesOf("210101xxxxxx#"));
}

TEST_F(SerialLine, CloseFromAnotherThreadEndsABlockedReadPromptly) {
    port_.SetReadTimeout(kUnendingRead);
    ASSERT_TRUE(port_.Open());
    uint8_t byte = 0;
    size_t got = 0;
    SerialStatus status = SerialStatus::Ok;
    Clock::duration blocked{};
    std::thread reader([&] {
        Clock::time_point start = Clock::now();
        status = port_.Read(&byte, 1, &got);
        blocked = Clock::now() - start;
    });
    // The pause makes "while the read waits" the usual case; a close before the read fails it
    // as well.
    std::this_thread::sleep_for(200ms);
    port_.Close();
    reader.join();
    EXPECT_EQ(status, SerialStatus::Error);
    EXPECT_EQ(got, 0u);
    // Woken by the close, not ended by its time-out.
    EXPECT_LT(blocked, kUnendingRead);
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(port_.Read(&byte, 1, &got), SerialStatus::Error);
    EXPECT_EQ(WriteText(port_, ":FW1#"), SerialStatus::Error);
    // And the port opens again for the next run.
    port_.SetReadTimeout(SerialPort::kDefaultTimeout);
    ASSERT_TRUE(port_.Open());
    ASSERT_EQ(WriteText(port_, ":FW1#"), SerialStatus::Ok);
    EXPECT_EQ(ReadUpTo(port_, 13), BytesOf("210101xxxxxx#"));
}

TEST(SerialBootLoader, YmodemBlocksArriveIntact) {
    std::string name = EnvPort("CORVANE_TEST_COM_BOOT");
    if (name.empty()) {
        GTEST_SKIP() << "CORVANE_TEST_COM_BOOT names no port mapped to a fake boot loader";
    }
    // The boot loader waits for a whole transfer; this test sends one to the end, so that the
    // next run finds the boot loader waiting again.
    SerialPort port;
    ASSERT_TRUE(port.SetPortName(name));
    ASSERT_TRUE(port.Open());
    ASSERT_TRUE(port.DiscardInBuffer());

    Bytes block0(128, 0);
    const std::string header = std::string("image.bin") + '\0' + "1024";
    std::copy(header.begin(), header.end(), block0.begin());
    Bytes frame = Block(0x01, 0, block0);
    ASSERT_EQ(port.Write(frame.data(), frame.size()), SerialStatus::Ok);
    EXPECT_EQ(ReadUpTo(port, 2), (Bytes{0x06, 'C'}));

    // Every byte value, flow-control and line-end characters included; one changed byte would
    // fail the CRC and be answered NAK.
    Bytes data(1024);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + i / 256);
    }
    frame = Block(0x02, 1, data);
    ASSERT_EQ(port.Write(frame.data(), frame.size()), SerialStatus::Ok);
    EXPECT_EQ(ReadUpTo(port, 1), (Bytes{0x06}));

    // End of the batch: the board restarts and waits for the next transfer.
    const uint8_t eot = 0x04;
    ASSERT_EQ(port.Write(&eot, 1), SerialStatus::Ok);
    EXPECT_EQ(ReadUpTo(port, 2), (Bytes{0x06, 'C'}));
    frame = Block(0x01, 0, Bytes(128, 0));
    ASSERT_EQ(port.Write(frame.data(), frame.size()), SerialStatus::Ok);
    EXPECT_EQ(ReadUpTo(port, 1), (Bytes{0x06}));
}

TEST(SerialPortWin, RefusesNamesItCannotOpen) {
    SerialPort port;
    EXPECT_FALSE(port.SetPortName(""));
    EXPECT_FALSE(port.SetPortName("\\\\.\\COM1"));
    EXPECT_FALSE(port.Open());  // no name yet
    ASSERT_TRUE(port.SetPortName("COM250"));
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.IsOpen());
    // A name that is a file, not a serial device.
    ASSERT_TRUE(port.SetPortName("NUL"));
    EXPECT_FALSE(port.Open());
}

TEST(SerialPortWin, ClosedPortFailsEveryCall) {
    SerialPort port;
    uint8_t byte = 0;
    size_t got = 5;
    EXPECT_EQ(port.Read(&byte, 1, &got), SerialStatus::Error);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(port.Write(&byte, 1), SerialStatus::Error);
    EXPECT_FALSE(port.DiscardInBuffer());
    EXPECT_FALSE(port.DiscardOutBuffer());
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.ReadTimeout(), SerialPort::kDefaultTimeout);
    EXPECT_EQ(port.WriteTimeout(), SerialPort::kDefaultTimeout);
}

}  // namespace
}  // namespace corvane
