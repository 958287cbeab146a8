// The rules of writing a new block over an old one or into free space.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/block_format.h"
#include "writeback/free_space.h"
#include "writeback/rom_transaction.h"

namespace tovane {

// The old block at an offset of the ROM as it is now: the length of its own stream and
// how far its zero padding reaches (up to the next multiple of 4 of its length).
struct OldBlock {
    BlockStatus status = BlockStatus::clean;
    uint32_t streamLength = 0;  // header and tokens, without padding
    uint32_t writableEnd = 0;   // ROM offset: the stream and its zero padding end here
};

// Nothing when no block of any format (formats/block_format.h) decodes at offset from the
// ROM's bytes (past the end, a wrong header, a stream that runs past the end); a block
// whose references reach before its start still has a length.
std::optional<OldBlock> OldBlockAt(std::span<const uint8_t> rom, uint32_t offset, BlockStatus* why = nullptr);

// The length of a stream without the zero padding the encoder adds.
uint32_t StreamLength(std::span<const uint8_t> paddedStream);

// How many bytes of a new padded stream go over the old block in place: the stream
// itself and as much of its padding as covers only the old stream or its zero padding.
// A stream longer than the old one goes whole, padding and all.
size_t InPlaceLength(std::span<const uint8_t> paddedStream, uint32_t offset, const OldBlock& old);

// The blocks the index files list, each with the bytes its stream covers (entries where
// no block decodes are left out).
std::vector<BlockExtent> ListedBlocks(std::span<const uint8_t> rom, std::span<const uint32_t> imageEntries,
                                      std::span<const uint32_t> paletteEntries);

// The blocks the index files list, each walked the first time a question reaches it: a
// write asks only about the bytes it covers, and each format's bound on its stream's
// length (BlockFormat::maxStreamLength) tells from the header which blocks may reach
// them; only the headers of blocks that start before a question's end are read. `rom` must stay as it is while the set is asked.
class ListedBlockSet {
public:
    ListedBlockSet(std::span<const uint8_t> rom, std::span<const uint32_t> imageEntries,
                   std::span<const uint32_t> paletteEntries);
    // The listed blocks that overlap [begin, end), as ListedBlocks gives them (images
    // first, each in the index's order), then the added ones that do.
    std::vector<BlockExtent> Overlapping(uint32_t begin, uint64_t end);
    // A block written meanwhile, which later questions see too.
    void Add(const BlockExtent& extent) { m_added.push_back(extent); }

private:
    struct Entry {
        uint32_t offset;
        uint64_t reach;  // the end of the bytes its stream may cover, once its header was read
        bool palette;
        int8_t walked;   // 0: not yet; 1: a block; -1: none decodes there
        bool reachKnown;
        uint32_t length;
    };
    std::span<const uint8_t> m_rom;
    std::vector<Entry> m_entries;
    std::vector<BlockExtent> m_added;
};

// Those of the listed blocks that FindFreeRuns(rom, minLength, ...) needs, for the same
// runs as all of them give: only a block that may reach into a run of one filler value
// of at least minLength bytes can cut one, and each format's bound on its stream's length
// (BlockFormat::maxStreamLength) tells that from the header, so only those are walked.
std::vector<BlockExtent> ListedBlocksNearFreeRuns(std::span<const uint8_t> rom, std::span<const uint32_t> imageEntries,
                                                  std::span<const uint32_t> paletteEntries, uint32_t minLength);

}  // namespace tovane
