#include "device/package_plan.h"

#include <algorithm>
#include <array>

namespace corvane {

namespace {

constexpr size_t kMaxPlanEntries = 3;
// Fills the second model slot of a one-model row; it is no model, so nothing matches it.
constexpr int32_t kNoModel = -1;

// One row of the plan: the boards of a model as stored. `secondBoard` (0 for none) is appended
// when ":FW1#" shows a second board.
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

bool IsPlanOf(const PlanRow& row, int32_t model) {
    return std::any_of(row.models.begin(), row.models.end(),
                       [model](int32_t m) { return m != kNoModel && m == model; });
}

}  // namespace

bool LookUpPlan(int32_t model, bool secondBoardPresent, PlannedBoards* plan) {
    for (const PlanRow& row : kUpgradePlan) {
        if (!IsPlanOf(row, model)) {
            continue;
        }
        *plan = {};
        for (size_t i = 0; i < row.count; ++i) {
            plan->Add(row.boards[i]);
        }
        if (row.secondBoard != 0 && secondBoardPresent) {
            plan->Add(row.secondBoard);
        }
        return true;
    }
    return false;
}

}  // namespace corvane
