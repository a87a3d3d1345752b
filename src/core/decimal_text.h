// Numbers written for the status box: ASCII digits in the invariant culture, no grouping.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// `value` in decimal with at least `width` digits (leading zeros); a negative value keeps its
// sign in front of them ("-000017").
std::string ZeroPadded(int64_t value, int width);

}  // namespace corvane
