// The process entry: start-up steps that run before the toolkit, then the toolkit's event loop.
#pragma once

#include <functional>
#include <ostream>

namespace corvane {

// Formatting and parsing follow the C ("invariant") rules on every thread, whatever the user's
// regional settings: the C and C++ global locales and Qt's default locale.
void UseInvariantCulture();

namespace Launcher {

// Unpacks and loads the native libraries, makes the process-wide dark-mode request, switches to
// the invariant culture, then runs the application; its exit code is the process's.
int Main(int argc, char** argv);

// Main with the library step and the error stream given: a failing step ends start-up with
// EXIT_FAILURE and one line on `err`, before any window or application object exists.
int Main(int argc, char** argv, const std::function<void()>& loadLibraries, std::ostream& err);

// Called with the event loop's exit code as soon as the loop has returned, before the window or
// the application object is destroyed: returns `code`. When the window's closing left a check or
// a run behind in a file read (a stalled network share), it ends the process at once with `code`
// instead, its port already closed: what that thread still uses (the window, the program state
// and its open file) must not be destroyed under it. Its read is cancelled first where the
// system needs that for the process to go.
int EndProcess(int code);

}  // namespace Launcher
}  // namespace corvane
