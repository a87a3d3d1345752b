// The boards behind the old boot loaders, by the code a board reports or a run asks for: its
// kind, its enter command, its name, the package section it takes and its success text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/texts.h"

namespace corvane {

// Every code without a row of its own is undetected, among them kNoBoardCode.
enum class LegacyBoardKind { Main, RA, Dec, HandController, Undetected };

LegacyBoardKind KindOfLegacyBoard(int32_t code);

// The one-digit command of the boards that have one (":U5#"), else the three-digit form.
std::string LegacyEnterCommand(int32_t code);

// Name of the board in the mismatch explanation; none for most codes.
std::optional<TextId> LegacyBoardName(int32_t code);

// The package section that a waiting boot loader which reported `reported` takes when the run
// asked for `requested`; nothing when it may not take that firmware. A boot loader only ever
// gets its own section, whatever board was asked for.
std::optional<int> LegacySectionFor(int32_t reported, int32_t requested);

// The success text follows the file and the board that was asked for, not the one that
// answered; some boards have none.
std::optional<TextId> LegacySuccessText(int32_t legacyKind, int32_t requested);

}  // namespace corvane
