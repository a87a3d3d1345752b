// Image bytes for the runs' test files. No test framework here: the benchmarks use them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::test {

// `length` bytes that differ from block to block and from seed to seed (xorshift), so that a
// block sent twice, out of order, from a wrong offset or from the wrong part or section shows.
std::vector<uint8_t> PatternImage(int seed, size_t length);

}  // namespace corvane::test
