// One start-up step before the UI toolkit: a failure becomes one line on the error stream, and the
// caller ends the process with a failure status before any window exists.
#pragma once

#include <functional>
#include <ostream>

namespace corvane {

// Runs `step`. A NativeLibraryError (or any other exception) becomes one line on `err`,
// "CorvaneUpgradeUtility: start-up failed: <reason>", and the result false.
bool RunStartupStep(const std::function<void()>& step, std::ostream& err);

}  // namespace corvane
