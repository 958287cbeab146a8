// Inputs that push the BIOS formats' encoders to their limits, for the codec tests and the
// tests against the emulated BIOS alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tovane::test {

// Runs of random lengths (1 to 300) of a few values: every token kind and length limit.
inline std::vector<uint8_t> Runs(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    while (out.size() < n) {
        const size_t length = 1 + rng() % (rng() % 4 == 0 ? 300 : 4);
        out.insert(out.end(), length, static_cast<uint8_t>(rng() % 5));
    }
    out.resize(n);
    return out;
}

// Skewed counts (a Fibonacci-like spread over all 256 values): a deep tree of 255 inner
// nodes, far more than one 6-bit offset reaches from the root.
inline std::vector<uint8_t> Skewed(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) {
        uint32_t v = 0;
        while (v < 255 && rng() % 3 != 0) ++v;
        b = static_cast<uint8_t>(rng() % 2 ? v : 255 - v);
    }
    return out;
}

}  // namespace tovane::test
