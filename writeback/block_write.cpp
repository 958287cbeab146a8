#include "writeback/block_write.h"

#include <algorithm>
#include <atomic>
#include <thread>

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
    struct Listed {
        uint32_t offset;
        bool palette;
    };
    std::vector<Listed> all;
    all.reserve(imageEntries.size() + paletteEntries.size());
    for (const bool palette : {false, true})
        for (const uint32_t entry : palette ? paletteEntries : imageEntries) all.push_back({entry & kRomOffsetMask, palette});
    // Walking every listed stream is most of a write's or a free-space search's work on
    // full index files (20480 + 20480 entries, hundreds of MB of tokens): a few threads
    // take pieces of the list in turn (image streams are far longer than palettes, so
    // fixed shares would leave some idle), and are joined before the list is made.
    std::vector<std::optional<OldBlock>> found(all.size());
    constexpr size_t kPiece = 256;
    std::atomic<size_t> next{0};
    const auto walk = [&] {
        for (size_t begin; (begin = next.fetch_add(kPiece)) < all.size();)
            for (size_t i = begin; i < std::min(all.size(), begin + kPiece); ++i) found[i] = OldBlockAt(rom, all[i].offset);
    };
    const size_t threads = std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), all.size() / 2048 + 1});
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(walk);
    walk();
    for (std::thread& worker : workers) worker.join();
    std::vector<BlockExtent> blocks;
    blocks.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        if (found[i]) blocks.push_back({all[i].offset, found[i]->writableEnd - all[i].offset, all[i].palette});
    return blocks;
}

namespace {

// The end of what the block at offset may cover (stream and padding), from its header
// alone; 0 when no block can start there.
uint64_t ReachOf(std::span<const uint8_t> rom, uint32_t offset) {
    if (offset >= rom.size() || rom.size() - offset < kBlockHeaderSize) return 0;
    const std::span<const uint8_t> header = rom.subspan(offset, kBlockHeaderSize);
    const BlockFormat* format = FormatOf(header);
    if (format == nullptr) return 0;
    if (format->maxStreamLength == nullptr) return rom.size();
    return std::min<uint64_t>(rom.size(), uint64_t{offset} + (format->maxStreamLength(format->declaredSize(header)) + 3) / 4 * 4);
}

// The headers of a full index lie hundreds of bytes apart all over the ROM, each a miss of
// the caches and of the page table's: asking for the ones a few entries ahead lets the
// misses overlap instead of waiting for each in turn.
constexpr size_t kPrefetchAhead = 16;

void PrefetchHeader(std::span<const uint8_t> rom, std::span<const uint32_t> entries, size_t i) {
    if (i >= entries.size()) return;
    const uint32_t offset = entries[i] & kRomOffsetMask;
    if (offset < rom.size()) __builtin_prefetch(rom.data() + offset);
}

}  // namespace

ListedBlockSet::ListedBlockSet(std::span<const uint8_t> rom, std::span<const uint32_t> imageEntries,
                               std::span<const uint32_t> paletteEntries)
    : m_rom(rom) {
    m_entries.reserve(imageEntries.size() + paletteEntries.size());
    for (const bool palette : {false, true})
        for (const uint32_t entry : palette ? paletteEntries : imageEntries)
            m_entries.push_back({entry & kRomOffsetMask, 0, palette, 0, false, 0});
}

std::vector<BlockExtent> ListedBlockSet::Overlapping(uint32_t begin, uint64_t end) {
    std::vector<BlockExtent> found;
    // Only a block that starts before end may reach [begin, end): the headers of the
    // others are not read.
    size_t fetched = 0;  // the headers asked for ahead so far
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        if (entry.offset >= end) continue;
        if (!entry.reachKnown) {
            for (fetched = std::max(fetched, i + 1); fetched < m_entries.size() && fetched <= i + kPrefetchAhead; ++fetched) {
                const Entry& ahead = m_entries[fetched];
                if (!ahead.reachKnown && ahead.offset < end && ahead.offset < m_rom.size())
                    __builtin_prefetch(m_rom.data() + ahead.offset);
            }
            entry.reach = ReachOf(m_rom, entry.offset);
            entry.reachKnown = true;
        }
        if (entry.reach <= begin) continue;
        if (entry.walked == 0) {
            const std::optional<OldBlock> old = OldBlockAt(m_rom, entry.offset);
            entry.walked = old ? 1 : -1;
            if (old) entry.length = old->writableEnd - entry.offset;
        }
        if (entry.walked > 0 && uint64_t{entry.offset} + entry.length > begin)
            found.push_back({entry.offset, entry.length, entry.palette});
    }
    for (const BlockExtent& block : m_added)
        if (block.offset < end && uint64_t{block.offset} + block.length > begin) found.push_back(block);
    return found;
}

std::vector<BlockExtent> ListedBlocksNearFreeRuns(std::span<const uint8_t> rom, std::span<const uint32_t> imageEntries,
                                                  std::span<const uint32_t> paletteEntries, uint32_t minLength) {
    // Every final run lies inside one of these uncut runs; a block that reaches none of
    // them covers only other bytes and runs too short, whether it is listed or not.
    const std::vector<FreeRun> uncut = FindFreeRuns(rom, minLength, {});
    const auto mayReach = [&](uint32_t entry) {
        const uint32_t offset = entry & kRomOffsetMask;
        const uint64_t end = ReachOf(rom, offset);
        if (uncut.empty() || end == 0) return false;
        // The first run that ends after the block starts.
        const auto run = std::upper_bound(uncut.begin(), uncut.end(), offset,
                                          [](uint32_t at, const FreeRun& r) { return at < uint64_t{r.offset} + r.length; });
        return run != uncut.end() && run->offset < end;
    };
    std::vector<uint32_t> images, palettes;
    for (size_t i = 0; i < imageEntries.size(); ++i) {
        PrefetchHeader(rom, imageEntries, i + kPrefetchAhead);
        if (mayReach(imageEntries[i])) images.push_back(imageEntries[i]);
    }
    for (size_t i = 0; i < paletteEntries.size(); ++i) {
        PrefetchHeader(rom, paletteEntries, i + kPrefetchAhead);
        if (mayReach(paletteEntries[i])) palettes.push_back(paletteEntries[i]);
    }
    return ListedBlocks(rom, images, palettes);
}

}  // namespace tovane
