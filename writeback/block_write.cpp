#include "writeback/block_write.h"

#include <algorithm>

#include "platform/gba.h"

namespace tovane {

// Walked with room for back-references before the stream's first byte: the length of a
// stream does not depend on what they would read.
std::optional<OldBlock> OldBlockAt(std::span<const uint8_t> rom, uint32_t offset, BlockStatus* why) {
    const std::span<const uint8_t> rest = offset < rom.size() ? rom.subspan(offset) : std::span<const uint8_t>();
    const BlockDecode walked = WalkBlock(rest, kAnyHistory);
    if (why) *why = walked.status;
    if (walked.status != BlockStatus::clean) return std::nullopt;
    OldBlock old;
    old.streamLength = static_cast<uint32_t>(walked.consumed);
    size_t end = size_t{offset} + old.streamLength;
    const size_t paddedEnd = std::min(rom.size(), size_t{offset} + (old.streamLength + 3u) / 4 * 4);
    while (end < paddedEnd && rom[end] == 0) ++end;
    old.writableEnd = static_cast<uint32_t>(end);
    return old;
}

uint32_t StreamLength(std::span<const uint8_t> paddedStream) {
    const BlockDecode walked = WalkBlock(paddedStream, kAnyHistory);
    return static_cast<uint32_t>(walked.consumed);
}

size_t InPlaceLength(std::span<const uint8_t> paddedStream, uint32_t offset, const OldBlock& old) {
    const size_t own = StreamLength(paddedStream);
    // A block that does not fit (written when the size check is off) goes whole.
    if (own > old.streamLength) return paddedStream.size();
    const size_t room = old.writableEnd > offset ? old.writableEnd - offset : 0;
    return std::max(own, std::min(paddedStream.size(), room));
}

std::vector<BlockExtent> ListedBlocks(std::span<const uint8_t> rom, std::span<const uint32_t> imageEntries,
                                      std::span<const uint32_t> paletteEntries) {
    std::vector<BlockExtent> blocks;
    blocks.reserve(imageEntries.size() + paletteEntries.size());
    for (const bool palette : {false, true}) {
        for (const uint32_t entry : palette ? paletteEntries : imageEntries) {
            const uint32_t offset = entry & kRomOffsetMask;
            if (const auto old = OldBlockAt(rom, offset)) blocks.push_back({offset, old->writableEnd - offset, palette});
        }
    }
    return blocks;
}

}  // namespace tovane
