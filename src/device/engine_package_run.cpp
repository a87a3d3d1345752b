// One whole upgrade run for a package file: first every board that already waits in its boot
// loader, then the boards that the device's model needs, last planned board first.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "core/texts.h"
#include "device/upgrade_engine.h"

namespace corvane {

namespace {

constexpr uint8_t kCrcRequest = 'C';
// A board restarting after its transfer is given three quiet polls before the run goes on.
constexpr int kRestartPolls = 3;
constexpr size_t kMaxPlanEntries = 3;
constexpr size_t kWorkingPlanSize = 9;

constexpr int32_t kNoModel = -1;

// One row of the plan: the boards of a model as stored, flashed from the last entry to the first.
// `secondBoard` (0 for none) is appended when ":FW1#" shows a second board, so it goes first.
struct PlanRow {
    std::array<int32_t, 2> models;  // kNoModel when the row has one model
    std::array<uint8_t, kMaxPlanEntries> boards;
    uint8_t count;
    uint8_t secondBoard;
};

// clang-format off
constexpr PlanRow kUpgradePlan[] = {
    {{9, kNoModel}, {66}, 1, 0},
    {{10, 11}, {20}, 1, 4},
    {{12, 13}, {58, 59, 54}, 3, 0},
    {{14, 22}, {63, 64, 54}, 3, 0},
    {{15, kNoModel}, {22, 24, 21}, 3, 0},
    {{16, kNoModel}, {23, 24, 21}, 3, 0},
    {{17, 19}, {40, 56, 54}, 3, 0},
    {{18, 20}, {41, 56, 54}, 3, 0},
    {{21, kNoModel}, {21}, 1, 0},
    {{25, kNoModel}, {26, 28, 21}, 3, 0},
    {{30, kNoModel}, {27, 28, 21}, 3, 0},
    {{31, 33}, {40, 42, 21}, 3, 0},
    {{32, 34}, {41, 42, 21}, 3, 0},
    {{35, kNoModel}, {38, 21}, 2, 0},
    {{36, 38}, {40, 42, 54}, 3, 0},
    {{37, 39}, {41, 42, 54}, 3, 0},
    {{42, kNoModel}, {30, 32, 21}, 3, 0},
    {{45, kNoModel}, {31, 32, 21}, 3, 0},
    {{46, kNoModel}, {34, 36, 21}, 3, 0},
    {{47, kNoModel}, {35, 36, 21}, 3, 0},
    {{48, 50}, {44, 46, 21}, 3, 0},
    {{49, 51}, {45, 46, 21}, 3, 0},
    {{52, kNoModel}, {39, 21}, 2, 0},
    {{53, 55}, {44, 46, 54}, 3, 0},
    {{54, 56}, {45, 46, 54}, 3, 0},
    {{57, 59}, {44, 56, 54}, 3, 0},
    {{58, 60}, {45, 56, 54}, 3, 0},
    {{62, 64}, {48, 50, 21}, 3, 0},
    {{63, 65}, {49, 50, 21}, 3, 0},
    {{66, 68}, {48, 50, 54}, 3, 0},
    {{67, 69}, {49, 50, 54}, 3, 0},
    {{73, kNoModel}, {53, 21}, 2, 0},
    {{123, kNoModel}, {60}, 1, 55},
    {{124, 125}, {54, 69, 70}, 3, 0},
    {{126, kNoModel}, {55, 71}, 2, 0},
    {{9998, kNoModel}, {55}, 1, 0},
    {{9999, kNoModel}, {21}, 1, 0},
    {{10002, kNoModel}, {52}, 1, 0},
    {{10003, kNoModel}, {61}, 1, 0},
    {{10004, kNoModel}, {67}, 1, 0},
    {{10005, kNoModel}, {67, 68}, 2, 0},
    {{10098, kNoModel}, {65}, 1, 0},
    {{10099, kNoModel}, {62}, 1, 0},
};
// clang-format on

struct WorkingPlan {
    std::array<uint8_t, kWorkingPlanSize> boards{};
    size_t count = 0;
};

// False when the model has no plan.
bool LookUpPlan(int32_t model, bool secondBoardPresent, WorkingPlan* plan) {
    for (const PlanRow& row : kUpgradePlan) {
        if (std::find(row.models.begin(), row.models.end(), model) == row.models.end()) {
            continue;
        }
        plan->count = 0;
        for (size_t i = 0; i < row.count; ++i) {
            plan->boards[plan->count++] = row.boards[i];
        }
        if (row.secondBoard != 0 && secondBoardPresent) {
            plan->boards[plan->count++] = row.secondBoard;
        }
        return true;
    }
    return false;
}

bool IsUsableBoardCode(int32_t code) {
    return code == 4 || (code >= 20 && code <= 71);
}

}  // namespace

void UpgradeEngine::UpgradeWorker() {
    if (state_.file.legacyMode) {
        UpgradeLegacyOrManual();
        return;
    }

    auto& link = state_.link;
    auto& device = state_.device;
    auto& running = state_.app.running;
    auto say = [this](TextId id) { AppendStatus(std::string(Tr(id, state_.app.appliedLanguage))); };
    auto waitForRestart = [this] {
        for (int i = 0; i < kRestartPolls; ++i) {
            Receive(1, true);
        }
    };

    device.doneCount = 0;
    device.code55Seen = false;

    link.linkError = !OpenSelectedPort();
    if (link.linkError) {
        say(running ? TextId::PortNotOpened : TextId::Cancelled);
        EndUpgrade();
        return;
    }

    // Boards already waiting in their boot loaders, whatever the device is.
    for (;;) {
        Receive(1, true);
        if (link.linkError || link.rxBuf[0] != kCrcRequest) {
            break;
        }
        const int32_t code = QueryBootCode();
        if (!IsUsableBoardCode(code)) {
            say(TextId::UndetectedDevice);
            EndUpgrade();
            return;
        }
        const int32_t done = device.doneCount;
        if (done >= kDoneListSize) {
            ReportFailed();
            EndUpgrade();
            return;
        }
        device.doneList[static_cast<size_t>(done)] = static_cast<uint8_t>(code);
        device.doneCount = done + 1;
        UiBeginUpgrade();
        if (!UpgradeBoard(code)) {
            EndUpgrade();
            return;
        }
        say(TextId::DeviceRestarting);
        waitForRestart();
    }

    if (!running) {
        say(TextId::Cancelled);
        EndUpgrade();
        return;
    }
    // The board that answers 55 is the whole device: nothing more to ask.
    if (device.code55Seen) {
        say(TextId::AllDone);
        EndUpgrade();
        return;
    }

    DetectDeviceType();
    SendCommand(":FW1#");
    Receive(13, false);
    if (!ParseFirmwareDatesReply(13)) {
        say(TextId::FirmwareVersionUndetected);
        EndUpgrade();
        return;
    }

    WorkingPlan planned;
    if (!LookUpPlan(device.deviceModel, device.secondBoardPresent, &planned)) {
        say(TextId::UndetectedDevice);
        EndUpgrade();
        return;
    }
    // Drop the boards already flashed from their boot loaders in this run.
    WorkingPlan plan;
    const auto doneBegin = device.doneList.begin();
    const auto doneEnd = doneBegin + std::clamp<int32_t>(device.doneCount, 0, kDoneListSize);
    for (size_t i = 0; i < planned.count; ++i) {
        if (std::find(doneBegin, doneEnd, planned.boards[i]) == doneEnd) {
            plan.boards[plan.count++] = planned.boards[i];
        }
    }
    if (plan.count == 0) {
        say(TextId::EverythingUpToDate);
        say(TextId::AllDone);
        EndUpgrade();
        return;
    }

    for (size_t i = plan.count; i-- > 0;) {
        UiBeginUpgrade();
        if (!UpgradeBoard(plan.boards[i])) {
            EndUpgrade();
            return;
        }
        if (i > 0) {
            say(TextId::DeviceRestarting);
            waitForRestart();
        }
    }

    say(TextId::AllDone);
    EndUpgrade();
}

}  // namespace corvane
