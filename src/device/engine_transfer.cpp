// The steps that both senders take alike: bringing a board into its boot loader, and sending
// the image with YMODEM-1K once it waits there, with the progress the user sees.
#include <algorithm>
#include <exception>
#include <optional>

#include "core/texts.h"
#include "device/boot_loader_protocol.h"
#include "device/upgrade_engine.h"
#include "device/ymodem_frames.h"

namespace corvane {

namespace {

// How often the boot loader's "C" (after the enter command) and block 0's answer are waited for.
constexpr int kWaitTries = 5;

}  // namespace

bool UpgradeEngine::EnterBootLoader(const std::string& enterCommand) {
    auto& link = state_.link;
    AppendStatus(TextId::Entering);
    SendCommand(enterCommand);
    Receive(1, false);
    // Only the byte counts here: a cancel meanwhile changes nothing.
    if (link.rxBuf[0] != kAccepted) {
        return EndRun(TextId::Failed);
    }
    AppendStatus(TextId::Accepted);
    for (int attempt = 0; attempt < kWaitTries; ++attempt) {
        Receive(1, false);
        if (link.rxBuf[0] == kCrcRequest) {
            link.linkError = false;
            return true;
        }
        if (link.linkError && !StillRunning()) {
            return false;
        }
    }
    return EndRun(TextId::Failed);
}

bool UpgradeEngine::SendImage(bool shortLastBlock) {
    auto& link = state_.link;
    // After a failed wait: the user's stop is told apart from a device fault by `running`.
    auto failOrCancel = [this] { return StillRunning() ? EndRun(TextId::Failed) : false; };

    // Block 0 goes out once; a try that fails only reads on.
    SendBlock0();
    bool started = false;
    for (int attempt = 0; attempt < kWaitTries && !started; ++attempt) {
        if (WaitAckThenC()) {
            link.linkError = false;
            started = true;
        } else if (!StillRunning()) {
            return false;
        }
    }
    if (!started) {
        return EndRun(TextId::Failed);
    }
    AppendStatus(TextId::Complete);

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
            return EndRun(TextId::Failed);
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

bool UpgradeEngine::SendImageWithProgress(bool shortLastBlock, std::optional<TextId> success) {
    const int32_t imageSize = state_.file.imageSize;
    SetProgressValue(0);
    SetProgressMaximum(imageSize);
    AppendStatus(TextId::Connected);
    if (imageSize <= 0) {
        return EndRun(TextId::Failed);
    }
    if (!SendImage(shortLastBlock)) {
        return false;
    }
    SetProgressValue(imageSize);
    if (success) {
        AppendStatus(*success);
    }
    return true;
}

}  // namespace corvane
