// The boards that a run has planned to flash, flashed from the last entry back to the first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane {

struct PlannedBoards {
    // Three boards stored for a model and the second board that may follow them; or the four
    // board kinds of an old package.
    static constexpr size_t kCapacity = 4;

    std::array<int32_t, kCapacity> codes{};
    size_t count = 0;

    void Add(int32_t code) { codes[count++] = code; }
    bool Empty() const { return count == 0; }
};

}  // namespace corvane
