// One whole upgrade run for a package file: first every board that already waits in its boot
// loader, then the boards that the device's model needs, last planned board first.
#include <algorithm>
#include <cstdint>

#include "core/texts.h"
#include "device/boot_loader_protocol.h"
#include "device/package_plan.h"
#include "device/upgrade_engine.h"

namespace corvane {

namespace {

// Flashes every board that waits in its boot loader, whatever the device is, and notes it in
// the done list; false when the run has ended.
bool FlashWaitingBoards(UpgradeEngine& engine) {
    DeviceState& device = engine.State().device;
    while (engine.BootLoaderWaits()) {
        const int32_t code = engine.QueryBootCode();
        if (!IsValidBoardCode(code)) {
            // QueryBootCode has told it already; the text stands twice.
            return engine.EndRun(TextId::UndetectedDevice);
        }
        const int32_t done = device.doneCount;
        if (done >= kDoneListSize) {
            return engine.EndRun(TextId::Failed);
        }
        device.doneList[static_cast<size_t>(done)] = static_cast<uint8_t>(code);
        device.doneCount = done + 1;
        if (!engine.FlashBoard(&UpgradeEngine::UpgradeBoard, code)) {
            return false;
        }
        engine.WaitForRestart();
    }
    return true;
}

// The model's boards less those flashed from their boot loaders in this run; false when the run
// has ended because the model or its firmware dates could not be told.
bool PlanBoards(UpgradeEngine& engine, PlannedBoards* plan) {
    DeviceState& device = engine.State().device;
    engine.DetectDeviceType();
    // Asked whatever the model turned out to be.
    engine.SendCommand(":FW1#");
    engine.Receive(13, false);
    if (!engine.ParseFirmwareDatesReply(13)) {
        return engine.EndRun(TextId::FirmwareVersionUndetected);
    }
    PlannedBoards planned;
    if (!LookUpPlan(device.deviceModel, device.secondBoardPresent, &planned)) {
        return engine.EndRun(TextId::UndetectedDevice);
    }
    const auto doneBegin = device.doneList.begin();
    const auto doneEnd = doneBegin + std::clamp<int32_t>(device.doneCount, 0, kDoneListSize);
    *plan = {};
    for (size_t i = 0; i < planned.count; ++i) {
        if (std::find(doneBegin, doneEnd, planned.codes[i]) == doneEnd) {
            plan->Add(planned.codes[i]);
        }
    }
    return true;
}

}  // namespace

void UpgradeEngine::UpgradeWorker() {
    if (state_.file.legacyMode) {
        UpgradeLegacyOrManual();
        return;
    }
    DeviceState& device = state_.device;
    device.doneCount = 0;
    device.code55Seen = false;

    if (!OpenPortForRun() || !FlashWaitingBoards(*this) || !StillRunning()) {
        return;
    }
    // The board that answers 55 is the whole device: nothing more to ask.
    if (device.code55Seen) {
        EndRun(TextId::AllDone);
        return;
    }
    PlannedBoards plan;
    if (PlanBoards(*this, &plan)) {
        FlashPlannedBoards(plan, &UpgradeEngine::UpgradeBoard, TextId::EverythingUpToDate);
    }
}

}  // namespace corvane
