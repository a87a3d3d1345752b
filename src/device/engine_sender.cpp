// Boot-loader entry and the YMODEM-1K sender of one package board.
//
// Every frame is built in txBuf and the image is read from the file straight into it, so sending
// allocates nothing per block; the only strings made are the per-board status texts and the
// enter command.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>

#include "core/texts.h"
#include "device/upgrade_engine.h"
#include "firmware/firmware_files.h"

namespace corvane {

namespace {

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kPadding = 0x1A;
constexpr uint8_t kCrcRequest = 'C';
constexpr uint8_t kAccepted = '1';
constexpr uint8_t kPartHeaderMark = ';';

constexpr int32_t kDataOffset = 3;
constexpr int32_t kShortBlockData = 128;
constexpr int32_t kLongBlockData = 1024;
constexpr int32_t kShortFrameLength = kDataOffset + kShortBlockData + 2;  // 133
constexpr int32_t kLongFrameLength = kDataOffset + kLongBlockData + 2;    // 1029
constexpr int32_t kPartHeaderFrameLength = 1 + kPartHeaderSize;           // 257
// How often the boot loader's "C" (after the enter command) and block 0's answer are waited for.
constexpr int kWaitTries = 5;
// The hand controller's boot loader takes no part header.
constexpr int32_t kNoHeaderBoard = 4;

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

// The success text of a board; boards without one get none.
std::optional<TextId> SuccessText(int32_t boardCode) {
    switch (boardCode) {
        case 20:
            return TextId::SuccessMain;
        case 4:
        case 21:
            return TextId::SuccessHc;
        case 22:
        case 23:
        case 26:
        case 27:
        case 30:
        case 31:
            return TextId::SuccessRa;
        case 24:
        case 25:
        case 28:
        case 29:
        case 32:
        case 33:
            return TextId::SuccessDec;
        case 52:
            return TextId::SuccessFocuser;
        default:
            return std::nullopt;
    }
}

// ":U" + the code with at least three digits + "#", e.g. ":U020#".
std::string EnterCommand(int32_t boardCode) {
    char text[24];
    std::snprintf(text, sizeof text, ":U%03d#", static_cast<int>(boardCode % 1000));
    return text;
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
    Receive(1, false);
    if (state_.link.rxBuf[0] == kAck) {
        return true;
    }
    state_.link.linkError = true;
    return false;
}

bool UpgradeEngine::WaitAckThenC() {
    Receive(1, false);
    if (state_.link.rxBuf[0] == kAck) {
        Receive(1, false);
        if (state_.link.rxBuf[0] == kCrcRequest) {
            return true;
        }
    }
    state_.link.linkError = true;
    return false;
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

bool UpgradeEngine::UpgradeBoard(int32_t boardCode) {
    auto& link = state_.link;
    if (!state_.app.running) {
        Say(TextId::Cancelled);
        EndUpgrade();
        return false;
    }

    // A board that already waits in its boot loader keeps sending "C".
    Receive(1, true);
    const bool waiting = !link.linkError && link.rxBuf[0] == kCrcRequest;
    if (!waiting && !EnterBootLoader(EnterCommand(boardCode))) {
        return false;
    }

    // The boot loader must be the one asked for (QueryBootCode reports an unknown one itself).
    if (QueryBootCode() != boardCode) {
        CloseFirmwareFile(state_);
        ReportFailed();
        return false;
    }

    // Open the package on the board's part; the first part for this code wins.
    const auto& parts = state_.parts;
    int32_t part = -1;
    try {
        OpenFirmwareFile(state_);
        const int32_t partCount = std::min(state_.parts.partCount.load(), kMaxParts);
        int64_t offset = 0;
        for (int32_t i = 0; i < partCount; ++i) {
            if (parts.partIds[static_cast<size_t>(i)] == boardCode) {
                part = i;
                break;
            }
            offset += parts.partLengths[static_cast<size_t>(i)];
        }
        if (part < 0) {
            throw FileError("no part for this board");
        }
        if (offset > std::numeric_limits<int32_t>::max()) {
            throw FileError("part offset out of range");
        }
        state_.file.imageSize = parts.partLengths[static_cast<size_t>(part)];
        SkipFirmwareBytes(state_, static_cast<int32_t>(offset));
    } catch (const std::exception&) {
        CloseFirmwareFile(state_);
        ReportFailed();
        return false;
    }

    if (boardCode != kNoHeaderBoard) {
        auto& tx = link.txBuf;
        tx.fill(0);
        tx[0] = kPartHeaderMark;
        const auto& header = parts.partHeaders[static_cast<size_t>(part)];
        std::copy(header.begin(), header.end(), tx.begin() + 1);
        SendTxBuffer(kPartHeaderFrameLength);
        Receive(1, false);
        if (link.rxBuf[0] != kAccepted) {
            ReportFailed();
            return false;
        }
    }

    const int32_t imageSize = state_.file.imageSize;
    SetProgressValue(0);
    SetProgressMaximum(imageSize);
    Say(TextId::Connected);

    if (!SendImage(false)) {
        return false;
    }

    SetProgressValue(imageSize);
    if (const std::optional<TextId> success = SuccessText(boardCode)) {
        Say(*success);
    }
    return true;
}

bool UpgradeEngine::EnterBootLoader(const std::string& enterCommand) {
    auto& link = state_.link;
    Say(TextId::Entering);
    SendCommand(enterCommand);
    Receive(1, false);
    // Only the byte counts here: a cancel meanwhile changes nothing.
    if (link.rxBuf[0] != kAccepted) {
        ReportFailed();
        EndUpgrade();
        return false;
    }
    Say(TextId::Accepted);
    for (int attempt = 0; attempt < kWaitTries; ++attempt) {
        Receive(1, false);
        if (link.rxBuf[0] == kCrcRequest) {
            link.linkError = false;
            return true;
        }
        if (link.linkError && !state_.app.running) {
            Say(TextId::Cancelled);
            EndUpgrade();
            return false;
        }
    }
    ReportFailed();
    EndUpgrade();
    return false;
}

bool UpgradeEngine::SendImage(bool shortLastBlock) {
    auto& link = state_.link;
    auto& running = state_.app.running;
    auto fail = [this] {
        ReportFailed();
        EndUpgrade();
        return false;
    };
    // After a failed wait: the user's stop is told apart from a device fault by `running`.
    auto failOrCancel = [&] {
        if (!running) {
            Say(TextId::Cancelled);
            EndUpgrade();
            return false;
        }
        return fail();
    };

    // Block 0 goes out once; a try that fails only reads on.
    SendBlock0();
    bool started = false;
    for (int attempt = 0; attempt < kWaitTries && !started; ++attempt) {
        if (WaitAckThenC()) {
            link.linkError = false;
            started = true;
        } else if (!running) {
            Say(TextId::Cancelled);
            EndUpgrade();
            return false;
        }
    }
    if (!started) {
        return fail();
    }
    Say(TextId::Complete);

    // Data blocks: no retransmission, a cancel is seen after every block's wait.
    int32_t remaining = state_.file.imageSize;
    int32_t sent = 0;
    int32_t block = 0;
    int32_t count = kLongBlockData;
    while (shortLastBlock ? count == kLongBlockData : remaining != 0) {
        ++block;
        count = std::min(remaining, kLongBlockData);
        try {
            SendDataBlock(block, count);
        } catch (const std::exception&) {
            return fail();
        }
        remaining -= count;
        sent += count;
        if (!WaitAck() || link.linkError) {
            return failOrCancel();
        }
        SetProgressValue(sent);
    }

    SendEndOfTransfer();
    if (!WaitAckThenC() || link.linkError) {
        return failOrCancel();
    }
    SendEndBlock();
    if (!WaitAck() || link.linkError) {
        return failOrCancel();
    }
    return true;
}

}  // namespace corvane
