// The free-run search as first written: a byte map of everything the listed blocks cover,
// the size of the ROM, then a walk a byte at a time. The oracle of the free-space
// differential test and the baseline of its benchmark.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tovane::reference {

struct PlainFreeRun {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint8_t filler = 0;
    bool operator==(const PlainFreeRun&) const = default;
};

// listed: (offset, length) of each listed block; runs start at headerSize or later.
std::vector<PlainFreeRun> FindFreeRunsPlain(std::span<const uint8_t> rom, uint32_t minLength,
                                            std::span<const std::pair<uint32_t, uint32_t>> listed,
                                            uint32_t headerSize);

}  // namespace tovane::reference
