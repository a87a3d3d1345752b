/*
 * Expands texts.def into a table whose order matches TextId, so each id indexes its own pair.
 */
#include "core/texts.h"

#include <array>

namespace corvane {

namespace {
struct BilingualText {
    std::string_view en;
    std::string_view zh;
};

constexpr std::array<BilingualText, static_cast<size_t>(TextId::Count)> kTexts{{
#define CORVANE_TEXT(id, en, zh) {en, zh},
#include "core/texts.def"
#undef CORVANE_TEXT
}};
}  // namespace

std::string_view Tr(TextId id, int32_t language) {
    // at() throws std::out_of_range for Count or any out-of-range id.
    const BilingualText& t = kTexts.at(static_cast<size_t>(id));
    return language == kLanguageChinese ? t.zh : t.en;
}

}  // namespace corvane
