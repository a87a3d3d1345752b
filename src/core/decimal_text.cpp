#include "core/decimal_text.h"

namespace corvane {

std::string ZeroPadded(int64_t value, int width) {
    // The magnitude in unsigned arithmetic, so that the most negative value has one too.
    const uint64_t magnitude =
        value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    if (width > 0 && digits.size() < static_cast<size_t>(width)) {
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    }
    return value < 0 ? "-" + digits : digits;
}

}  // namespace corvane
