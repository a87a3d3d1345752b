/*
 * Fills an image with bytes from a 32-bit xorshift generator seeded from `seed`, taking each byte
 * from the state's top eight bits.
 */
#include "support/image_pattern.h"

namespace corvane::test {

std::vector<uint8_t> PatternImage(int seed, size_t length) {
    std::vector<uint8_t> bytes(length);
    uint32_t x = 0x9E3779B9u ^ static_cast<uint32_t>(seed * 7919 + 17);
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

}  // namespace corvane::test
