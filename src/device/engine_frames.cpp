// The YMODEM-1K frames and the two waits for their answers. Every frame is built in txBuf and the
// image is read from the file straight into it, so sending allocates nothing per block.
#include <algorithm>
#include <array>
#include <charconv>

#include "device/boot_loader_protocol.h"
#include "device/upgrade_engine.h"
#include "device/ymodem_frames.h"

namespace corvane {

namespace {

// CRC-16/XMODEM, one table entry per leading byte.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        }
        table[i] = static_cast<uint16_t>(crc);
    }
    return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

void PutCrc(std::array<uint8_t, kLinkBufferSize>& buf, int32_t at, uint16_t crc) {
    buf[static_cast<size_t>(at)] = static_cast<uint8_t>(crc >> 8);
    buf[static_cast<size_t>(at) + 1] = static_cast<uint8_t>(crc & 0xFF);
}

// Reads one byte of a boot loader's answer: true when it is `expected`, else a link error.
bool ReceiveExpecting(UpgradeEngine& engine, uint8_t expected) {
    LinkState& link = engine.State().link;
    engine.Receive(1, false);
    if (link.rxBuf[0] == expected) {
        return true;
    }
    link.linkError = true;
    return false;
}

}  // namespace

uint16_t UpgradeEngine::Crc16(int32_t n) const {
    // Never read past the frame, whatever the caller asks.
    const int32_t count = std::clamp(n, 0, kLinkBufferSize - kDataOffset);
    const uint8_t* data = state_.link.txBuf.data() + kDataOffset;
    uint16_t crc = 0;
    for (int32_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return crc;
}

bool UpgradeEngine::WaitAck() {
    return ReceiveExpecting(*this, kAck);
}

bool UpgradeEngine::WaitAckThenC() {
    // After a first byte that is not ACK, no second byte is read.
    return ReceiveExpecting(*this, kAck) && ReceiveExpecting(*this, kCrcRequest);
}

void UpgradeEngine::SendBlock0() {
    auto& tx = state_.link.txBuf;
    tx.fill(0);
    tx[0] = kSoh;
    tx[1] = 0x00;
    tx[2] = 0xFF;
    // File name "0", NUL, then the size in decimal; nothing else.
    tx[kDataOffset] = '0';
    tx[kDataOffset + 1] = 0;
    char* digits = reinterpret_cast<char*>(tx.data() + kDataOffset + 2);
    std::to_chars(digits, digits + kShortBlockData - 2, state_.file.imageSize.load());
    PutCrc(tx, kDataOffset + kShortBlockData, Crc16(kShortBlockData));
    SendTxBuffer(kShortFrameLength);
}

void UpgradeEngine::SendDataBlock(int32_t n, int32_t count) {
    if (count < 0 || count > kLongBlockData) {
        throw FileError("data block size out of range");
    }
    if (!state_.file.firmwareStream) {
        throw FileError("no firmware file is open");
    }
    auto& tx = state_.link.txBuf;
    uint8_t* data = tx.data() + kDataOffset;
    state_.file.firmwareStream->ReadExact(data, static_cast<size_t>(count));
    const auto number = static_cast<uint8_t>(n & 0xFF);
    tx[0] = kStx;
    tx[1] = number;
    tx[2] = static_cast<uint8_t>(0xFF - number);
    std::fill(data + count, data + kLongBlockData, kPadding);
    PutCrc(tx, kDataOffset + kLongBlockData, Crc16(kLongBlockData));
    SendTxBuffer(kLongFrameLength);
}

void UpgradeEngine::SendEndOfTransfer() {
    state_.link.txBuf[0] = kEot;
    SendTxBuffer(1);
}

void UpgradeEngine::SendEndBlock() {
    auto& tx = state_.link.txBuf;
    tx[0] = kSoh;
    tx[1] = 0x00;
    tx[2] = 0xFF;
    // 128 zero data bytes and their CRC, which is zero too.
    std::fill(tx.begin() + kDataOffset, tx.begin() + kShortFrameLength, uint8_t{0});
    SendTxBuffer(kShortFrameLength);
}

}  // namespace corvane
