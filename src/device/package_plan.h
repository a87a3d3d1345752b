// Which boards each model needs from a multi-part package.
#pragma once

#include <cstdint>

#include "device/planned_boards.h"

namespace corvane {

// The model's boards as stored, and the second board that some models add when ":FW1#" shows
// one (so that it goes first); false when the model has no plan.
bool LookUpPlan(int32_t model, bool secondBoardPresent, PlannedBoards* plan);

}  // namespace corvane
