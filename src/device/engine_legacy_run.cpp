// The old-file run: the old multi-board package, whose boards the user ticks or Intelligent
// Select picks by comparing the device's firmware dates with the file's, and the single
// hand-controller file. One function per step of the run; each board goes through
// UpgradeLegacyBoard.
#include <string>

#include "core/texts.h"
#include "device/device_versions.h"
#include "device/legacy_boards.h"
#include "device/upgrade_engine.h"
#include "firmware/firmware_files.h"

namespace corvane {

namespace {

// The board kinds flashed from their boot loaders in this run, before the plan is made.
struct DoneKinds {
    bool main = false;
    bool ra = false;
    bool dec = false;
    bool hc = false;

    void Add(LegacyBoardKind kind) {
        main = main || kind == LegacyBoardKind::Main;
        ra = ra || kind == LegacyBoardKind::RA;
        dec = dec || kind == LegacyBoardKind::Dec;
        hc = hc || kind == LegacyBoardKind::HandController;
    }
};

// The code each planned board gets, by the package's hand-controller flag: 0 names the old
// boards (the hand controller then carries the main firmware as code 0), 1, 2 and 255 the newer
// ones; any other flag leaves every planned board at code 0.
struct PlanCodes {
    int32_t hc = 0;
    int32_t dec = 0;
    int32_t ra = 0;
    int32_t main = 0;
};

PlanCodes PlanCodesFor(int32_t hcFlag) {
    if (hcFlag == 0) {
        return {0, 2, 1, 0};
    }
    if (hcFlag == 1 || hcFlag == 2 || hcFlag == 255) {
        return {4, 54, 53, 52};
    }
    return {};
}

// A package with no box ticked ends before the port is opened; false then.
bool SomethingSelected(UpgradeEngine& engine) {
    const UpgradeSelection& s = engine.State().selection;
    return s.selectIntelligent || s.selectMain || s.selectRA || s.selectDec || s.selectHC ||
           engine.EndRun(TextId::NothingSelected);
}

// Boards already waiting in their boot loaders go first, in the order they answer;
// false when the run has ended.
bool FlashWaitingBoards(UpgradeEngine& engine, DoneKinds* done) {
    while (engine.BootLoaderWaits()) {
        const int32_t code = engine.QueryLegacyBootCode();
        const LegacyBoardKind kind = KindOfLegacyBoard(code);
        if (kind == LegacyBoardKind::Undetected) {
            // When the query itself found no board, it has said so already: the text stands twice.
            return engine.EndRun(TextId::UndetectedDevice);
        }
        done->Add(kind);
        if (!engine.FlashBoard(&UpgradeEngine::UpgradeLegacyBoard, code)) {
            return false;
        }
        engine.WaitForRestart();
    }
    return true;
}

// The device's firmware dates, kept in the device state and shown as one text. The
// replies are not checked further: a missing one reads as all zeros, that is 0.
void ReadDeviceVersions(UpgradeEngine& engine) {
    ProgramState& state = engine.State();
    const uint8_t* rx = state.link.rxBuf.data();
    DeviceVersions versions;
    engine.SendCommand(":FW1#");
    engine.Receive(13, false);
    versions.main = ParseVersionField(rx);
    SetHandControllerVersion(ParseVersionField(rx + kVersionFieldSize), &versions);
    engine.SendCommand(":FW2#");
    engine.Receive(13, false);
    versions.ra = ParseVersionField(rx);
    versions.dec = ParseVersionField(rx + kVersionFieldSize);

    DeviceState& device = state.device;
    device.deviceVersionMain = versions.main;
    device.deviceVersionHC = versions.hc;
    device.hcIsNewType = versions.hcNewType;
    device.deviceVersionRA = versions.ra;
    device.deviceVersionDec = versions.dec;
    // One text in one language, even if the user switches while it is built.
    engine.AppendStatus(
        DeviceVersionReport(versions, state.file.hcFlag != 0, state.app.appliedLanguage));
}

// A board is planned when its box is ticked and it was not flashed from its boot loader
// above, or when Intelligent Select finds its date differs from the file's. The date clauses
// ignore the done kinds on purpose: a board flashed above whose date still differs after its
// restart is flashed again. Intelligent Select plans only a hand controller of the newer type.
PlannedBoards PlanBoards(const ProgramState& state, const DoneKinds& done) {
    const UpgradeSelection& selection = state.selection;
    const DeviceState& device = state.device;
    const FirmwareFileState& file = state.file;
    const bool intelligent = selection.selectIntelligent;
    const PlanCodes codes = PlanCodesFor(file.hcFlag);
    PlannedBoards plan;
    if ((device.hcIsNewType && intelligent && device.deviceVersionHC != file.fileVersionHC) ||
        (selection.selectHC && !done.hc)) {
        plan.Add(codes.hc);
    }
    if ((intelligent && device.deviceVersionDec != file.fileVersionDec) ||
        (selection.selectDec && !done.dec)) {
        plan.Add(codes.dec);
    }
    if ((intelligent && device.deviceVersionRA != file.fileVersionRA) ||
        (selection.selectRA && !done.ra)) {
        plan.Add(codes.ra);
    }
    if ((intelligent && device.deviceVersionMain != file.fileVersionMain) ||
        (selection.selectMain && !done.main)) {
        plan.Add(codes.main);
    }
    return plan;
}

}  // namespace

void UpgradeEngine::UpgradeLegacyOrManual() {
    const bool isPackage = state_.file.legacyKind == kLegacyPackageKind;
    if ((isPackage && !SomethingSelected(*this)) || !OpenPortForRun()) {
        return;
    }
    PlannedBoards plan;
    if (!isPackage) {
        // A hand-controller file goes only to a board that already waits; nothing is
        // asked of the device.
        plan.Add(0);
    } else {
        DoneKinds done;
        if (!FlashWaitingBoards(*this, &done) || !StillRunning()) {
            return;
        }
        if (state_.selection.selectIntelligent) {
            ReadDeviceVersions(*this);
        }
        plan = PlanBoards(state_, done);
    }
    // The main board goes first, having taken the last slot.
    FlashPlannedBoards(plan, &UpgradeEngine::UpgradeLegacyBoard, TextId::LegacyUpToDate);
}

}  // namespace corvane
