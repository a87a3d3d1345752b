// What the user sees of a whole upgrade through the window, checked the same way whichever
// serial layer and fake mount carried it (a pseudo-terminal on Linux, a COM port under Wine).
#pragma once

#include <QString>
#include <cstdint>

#include "window_rig.h"

namespace corvane::test {

// The status lines of a run that flashes the main board from running firmware, as shown.
QString MainBoardRunShown(int32_t language);

// The run has ended: the status box ends with `shown` after `report`, the bar is full, and the
// window is back to its idle look in `language` with the port and the file closed.
void ExpectFinishedRun(WindowRig& rig, const QString& report, const QString& shown,
                       int32_t language, uint32_t imageSize);

// The run was cancelled in the middle of its transfer, and the window says so (English).
void ExpectCancelledRun(WindowRig& rig, uint32_t imageSize);

// The window was closed in the middle of a run: the worker has stopped and nothing is held.
void ExpectClosedDuringRun(WindowRig& rig);

}  // namespace corvane::test
