#include "app/window_texts.h"

namespace corvane {

std::string MakeVersionText(int major, int minor, int build) {
    return std::to_string(major) + "." + std::to_string(minor) + std::to_string(build);
}

std::string ProgramVersionText() {
    return MakeVersionText(CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR, CORVANE_VERSION_BUILD);
}

}  // namespace corvane
