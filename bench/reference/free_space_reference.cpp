/*
 * Marks the listed blocks in a byte map, then scans once from the header's end for uncovered
 * stretches of a single filler value, 0x00 or 0xFF. Runs come out in rising offset order and never
 * overlap.
 */
#include "bench/reference/free_space_reference.h"

#include <algorithm>

namespace tovane::reference {

std::vector<PlainFreeRun> FindFreeRunsPlain(std::span<const uint8_t> rom, uint32_t minLength,
                                            std::span<const std::pair<uint32_t, uint32_t>> listed,
                                            uint32_t headerSize) {
    std::vector<uint8_t> covered(rom.size(), 0);
    for (const auto& [offset, length] : listed) {
        if (offset >= rom.size()) continue;
        // Widened to size_t so that offset + length cannot wrap at 32 bits.
        const size_t end = std::min<size_t>(rom.size(), size_t{offset} + length);
        std::fill(covered.begin() + offset, covered.begin() + static_cast<std::ptrdiff_t>(end), uint8_t{1});
    }
    std::vector<PlainFreeRun> runs;
    const size_t n = rom.size();
    size_t i = std::min<size_t>(n, headerSize);
    while (i < n) {
        if (covered[i] || (rom[i] != 0xFF && rom[i] != 0x00)) {
            ++i;
            continue;
        }
        const uint8_t filler = rom[i];
        size_t j = i + 1;
        while (j < n && !covered[j] && rom[j] == filler) ++j;
        // A minLength of 0 acts as 1.
        if (j - i >= std::max<uint32_t>(minLength, 1))
            runs.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j - i), filler});
        // Resuming at j lets a change of filler start a new run: FF FF 00 gives runs of 2 and 1.
        i = j;
    }
    return runs;
}

}  // namespace tovane::reference
