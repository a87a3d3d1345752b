/*
 * Returns the version text that the build supplies as a macro.
 */
#include "app/window_texts.h"

namespace corvane {

std::string ProgramVersionText() {
    return CORVANE_VERSION_TEXT;
}

}  // namespace corvane
