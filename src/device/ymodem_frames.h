// The layout of the YMODEM-1K frames that the senders build in txBuf.
#pragma once

#include <cstdint>

namespace corvane {

inline constexpr uint8_t kSoh = 0x01;  // a 128-byte block
inline constexpr uint8_t kStx = 0x02;  // a 1024-byte block
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kPadding = 0x1A;  // fills the last data block

// The data of every block start after the mark, the block number and its complement.
inline constexpr int32_t kDataOffset = 3;
inline constexpr int32_t kShortBlockData = 128;
inline constexpr int32_t kLongBlockData = 1024;
inline constexpr int32_t kShortFrameLength = kDataOffset + kShortBlockData + 2;  // 133
inline constexpr int32_t kLongFrameLength = kDataOffset + kLongBlockData + 2;    // 1029

}  // namespace corvane
