// The steps that the package run and the old-file run take alike.
#include "core/texts.h"
#include "device/boot_loader_protocol.h"
#include "device/upgrade_engine.h"

namespace corvane {

bool UpgradeEngine::OpenPortForRun() {
    auto& link = state_.link;
    link.linkError = !OpenSelectedPort();
    return !link.linkError ||
           EndRun(state_.app.running ? TextId::PortNotOpened : TextId::Cancelled);
}

bool UpgradeEngine::StillRunning() {
    return state_.app.running || EndRun(TextId::Cancelled);
}

bool UpgradeEngine::EndRun(TextId why) {
    AppendStatus(why);
    EndUpgrade();
    return false;
}

bool UpgradeEngine::BootLoaderWaits() {
    Receive(1, true);
    // A "C" read while an earlier step left linkError set does not count.
    return !state_.link.linkError && state_.link.rxBuf[0] == kCrcRequest;
}

void UpgradeEngine::WaitForRestart() {
    AppendStatus(TextId::DeviceRestarting);
    for (int i = 0; i < kRestartPolls; ++i) {
        Receive(1, true);
    }
}

bool UpgradeEngine::FlashBoard(bool (UpgradeEngine::*flashBoard)(int32_t), int32_t code) {
    UiBeginUpgrade();
    if ((this->*flashBoard)(code)) {
        return true;
    }
    // The board may have ended the run itself; ending it again changes nothing.
    EndUpgrade();
    return false;
}

void UpgradeEngine::FlashPlannedBoards(const PlannedBoards& plan,
                                       bool (UpgradeEngine::*flashBoard)(int32_t),
                                       TextId upToDate) {
    if (plan.Empty()) {
        AppendStatus(upToDate);
    }
    for (size_t i = plan.count; i-- > 0;) {
        if (!FlashBoard(flashBoard, plan.codes[i])) {
            return;
        }
        if (i > 0) {
            WaitForRestart();
        }
    }
    EndRun(TextId::AllDone);
}

}  // namespace corvane
