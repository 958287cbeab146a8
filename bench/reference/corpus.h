// Deterministic sample data shared by the tests and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovane::reference {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed);
// Bytes that look like 4-bit tile graphics: solid tiles, repeated tiles, and tiles of
// a few colours in horizontal runs.
std::vector<uint8_t> TileLikeBytes(size_t n, uint32_t seed);

}  // namespace tovane::reference
