// The bilingual text table. A text is chosen by the language index at the moment it is written;
// Tr alone decides which language an index means, so callers pass the index as they hold it.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

inline constexpr int32_t kLanguageEnglish = 0;
inline constexpr int32_t kLanguageChinese = 1;

enum class TextId : int {
#define CORVANE_TEXT(id, en, zh) id,
#include "core/texts.def"
#undef CORVANE_TEXT
    Count
};

// The text of `id` in Chinese for kLanguageChinese, in English for any other `language`.
std::string_view Tr(TextId id, int32_t language);

// Texts that exist in English only (message boxes, the file picker).
inline constexpr std::string_view kTextFileNotFound = "File not found!";
inline constexpr std::string_view kTextCannotOpenFile = "Cannot open file!";

}  // namespace corvane
