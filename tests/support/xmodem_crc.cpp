/*
 * Computes CRC-16 with polynomial 0x1021, starting at zero with no final inversion, taking each
 * byte into the high bits and shifting most significant bit first.
 */
#include "support/xmodem_crc.h"

namespace corvane::test {

uint16_t XmodemCrc(const uint8_t* data, size_t count) {
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                      : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

}  // namespace corvane::test
