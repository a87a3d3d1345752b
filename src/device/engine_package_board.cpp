// One board of a multi-part package: into its boot loader, the boot loader's code confirmed, the
// board's part found, its header passed in a ";" frame, its image sent, its success told.
#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

#include "core/texts.h"
#include "device/boot_loader_protocol.h"
#include "device/upgrade_engine.h"
#include "firmware/firmware_files.h"

namespace corvane {

namespace {

constexpr uint8_t kPartHeaderMark = ';';
constexpr int32_t kPartHeaderFrameLength = 1 + kPartHeaderSize;  // 257
// The hand controller's boot loader takes no part header.
constexpr int32_t kNoHeaderBoard = 4;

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

// Opens the package on the first part for `boardCode`, with `imageSize` set to its length, and
// returns its index. Throws when there is no such part or the file cannot deliver it.
int32_t OpenPartOf(ProgramState& state, int32_t boardCode) {
    const auto& parts = state.parts;
    OpenFirmwareFile(state);
    const int32_t partCount = std::min(parts.partCount.load(), kMaxParts);
    int64_t offset = 0;
    for (int32_t i = 0; i < partCount; ++i) {
        const auto slot = static_cast<size_t>(i);
        if (parts.partIds[slot] == boardCode) {
            if (offset > std::numeric_limits<int32_t>::max()) {
                throw FileError("part offset out of range");
            }
            state.file.imageSize = parts.partLengths[slot];
            SkipFirmwareBytes(state, static_cast<int32_t>(offset));
            return i;
        }
        offset += parts.partLengths[slot];
    }
    throw FileError("no part for this board");
}

}  // namespace

bool UpgradeEngine::UpgradeBoard(int32_t boardCode) {
    auto& link = state_.link;
    if (!StillRunning()) {
        return false;
    }

    // A board that already waits in its boot loader keeps sending "C".
    if (!BootLoaderWaits() && !EnterBootLoader(ThreeDigitEnterCommand(boardCode))) {
        return false;
    }

    // The boot loader must be the one asked for (QueryBootCode reports an unknown one itself).
    if (QueryBootCode() != boardCode) {
        CloseFirmwareFile(state_);
        ReportFailed();
        return false;
    }

    int32_t part = -1;
    try {
        part = OpenPartOf(state_, boardCode);
    } catch (const std::exception&) {
        CloseFirmwareFile(state_);
        ReportFailed();
        return false;
    }

    if (boardCode != kNoHeaderBoard) {
        auto& tx = link.txBuf;
        tx.fill(0);
        tx[0] = kPartHeaderMark;
        const auto& header = state_.parts.partHeaders[static_cast<size_t>(part)];
        std::copy(header.begin(), header.end(), tx.begin() + 1);
        SendTxBuffer(kPartHeaderFrameLength);
        ReceiveAnswerSkippingC();
        if (link.rxBuf[0] != kAccepted) {
            ReportFailed();
            return false;
        }
    }

    return SendImageWithProgress(false, SuccessText(boardCode));
}

}  // namespace corvane
