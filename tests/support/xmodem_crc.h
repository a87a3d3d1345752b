// CRC-16/XMODEM for the tests and the fake mount, computed independently of the tool's own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::test {

uint16_t XmodemCrc(const uint8_t* data, size_t count);

}  // namespace corvane::test
