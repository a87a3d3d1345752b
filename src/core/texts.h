// The bilingual text table. A text is chosen by the language index at the moment it is written:
// 1 selects Simplified Chinese, every other value English.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

enum class TextId : int {
#define CORVANE_TEXT(id, en, zh) id,
#include "core/texts.def"
#undef CORVANE_TEXT
    Count
};

std::string_view Tr(TextId id, int32_t language);

// Texts that exist in English only (message boxes, the file picker).
inline constexpr std::string_view kTextFileNotFound = "File not found!";
inline constexpr std::string_view kTextCannotOpenFile = "Cannot open file!";

}  // namespace corvane
