/*
 * Runs one start-up step and turns any exception into a single report line on the error stream,
 * returning whether the step succeeded.
 */
#include "shell/startup_step.h"

#include <exception>
#include <string>

#include "shell/native_libraries.h"

namespace corvane {

bool RunStartupStep(const std::function<void()>& step, std::ostream& err) {
    std::string reason;
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown error";
    }
    // The loaders' messages may span lines; the report stays one line.
    for (char& c : reason) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    while (!reason.empty() && reason.back() == ' ') {
        reason.pop_back();
    }
    err << NativeLibraries::AppFolderName << ": start-up failed: " << reason << '\n';
    err.flush();
    return false;
}

}  // namespace corvane
