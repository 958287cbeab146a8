// What the lists of blocks show for each index entry without decoding it: the decoded and
// compressed sizes and whether the block is clean, found by walking its tokens.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tovane {

struct BlockFacts {
    // As the window's decode gives them (and tovane-cli list shows them): the block read
    // into a window of zeros, a reference before the first byte reading the window's end.
    int32_t size = 0;
    int32_t compressed = 0;
    // The block decodes to its full size from the ROM's own bytes without reaching before
    // its start.
    bool clean = false;

    friend bool operator==(const BlockFacts&, const BlockFacts&) = default;
};

// The facts of the block at `offset` of the ROM's bytes; any offset, also past the end.
BlockFacts MeasureBlock(std::span<const uint8_t> rom, uint32_t offset);

// The same for every entry of an index (the offset is entry & kRomOffsetMask), sharing
// the one window of zeros the blocks near the end of the ROM need.
std::vector<BlockFacts> MeasureBlocks(std::span<const uint8_t> rom, std::span<const uint32_t> entries);

}  // namespace tovane
