// The serial port layer: one header, one implementation per platform (termios, Win32).
//
// Reads return as soon as at least one byte is there (up to the count asked) or fail with a
// time-out after the read time-out. Close() may be called from any thread; a Read() or Write()
// blocked in another thread then fails promptly, and no descriptor is closed under it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

enum class SerialStatus { Ok, Timeout, Error };

class SerialPort {
  public:
    static constexpr int kBaudRate = 115200;
    static constexpr std::chrono::milliseconds kDefaultTimeout{2000};

    SerialPort();
    ~SerialPort();  // closes the port
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // False when the platform refuses the name (empty, or not a name it could ever open).
    bool SetPortName(const std::string& name);
    std::string PortName() const;

    // Time-outs are settings of the port object (tests shorten them).
    void SetReadTimeout(std::chrono::milliseconds timeout);
    void SetWriteTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds ReadTimeout() const;
    std::chrono::milliseconds WriteTimeout() const;

    // 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control. False on any failure
    // (already open counts as a failure, as it does for the platform's own port objects).
    bool Open();
    // Any thread, any time; errors are ignored and closing a closed port does nothing.
    void Close();
    bool IsOpen() const;

    // Drop unread input / untransmitted output. False when the port is not open or fails.
    bool DiscardInBuffer();
    bool DiscardOutBuffer();
    // Writes all `count` bytes within the write time-out: Ok, Timeout or Error.
    SerialStatus Write(const uint8_t* data, size_t count);
    // Reads 1..`count` bytes into `dst`, setting `*got`: Ok as soon as at least one byte is
    // there, Timeout when none came within the read time-out, Error otherwise.
    SerialStatus Read(uint8_t* dst, size_t count, size_t* got);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
