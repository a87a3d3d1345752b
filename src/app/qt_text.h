// The tool's UTF-8 texts as Qt strings.
#pragma once

#include <QString>
#include <cstdint>
#include <string_view>

#include "core/texts.h"

namespace corvane {

inline QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The table's text in `language` (1 Simplified Chinese, every other value English).
inline QString UiText(TextId id, int32_t language) {
    return FromUtf8(Tr(id, language));
}

}  // namespace corvane
