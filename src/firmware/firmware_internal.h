// Helpers shared by the validators; not part of the room's interface.
#pragma once

#include <cstdint>
#include <string>

#include "core/program_state.h"
#include "core/texts.h"

namespace corvane::detail {

// The text in the language applied to the window right now.
inline std::string Text(const ProgramState& state, TextId id) {
    return std::string(Tr(id, state.app.appliedLanguage.load()));
}

// An open firmware stream, or FileError when there is none (reading a closed file is a fault of
// the caller, never a crash).
FileReader& Stream(ProgramState& state);

}  // namespace corvane::detail
