#include "writeback/free_space.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/format.h"
#include "platform/gba.h"

namespace tovane {

namespace {

bool IsFiller(uint8_t b) { return b == 0xFF || b == 0x00; }

// The listed extents sorted by offset, ties in the order they were listed.
std::vector<BlockExtent> Sorted(std::span<const BlockExtent> listed) {
    std::vector<BlockExtent> sorted(listed.begin(), listed.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const BlockExtent& a, const BlockExtent& b) { return a.offset < b.offset; });
    return sorted;
}

}  // namespace

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

uint64_t LoadWord(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// A high bit in each byte of w that is zero (exact, no false positives past the first).
uint64_t ZeroBytes(uint64_t w) { return (w - kOnes) & ~w & kHighs; }

// The first filler byte (0x00 or 0xFF) of [i, end), or end; eight bytes a step.
size_t NextFiller(const uint8_t* rom, size_t i, size_t end) {
    while (i + 8 <= end) {
        const uint64_t w = LoadWord(rom + i);
        if (ZeroBytes(w) | ZeroBytes(~w)) break;
        i += 8;
    }
    while (i < end && !IsFiller(rom[i])) ++i;
    return i;
}

// The end of the run of `filler` that starts at i, at most end; eight bytes a step.
size_t RunEnd(const uint8_t* rom, size_t i, size_t end, uint8_t filler) {
    const uint64_t pattern = filler * kOnes;
    while (i + 8 <= end && LoadWord(rom + i) == pattern) i += 8;
    while (i < end && rom[i] == filler) ++i;
    return i;
}

}  // namespace

std::vector<FreeRun> FindFreeRuns(std::span<const uint8_t> rom, uint32_t minLength,
                                  std::span<const BlockExtent> listed) {
    // The listed blocks as sorted, merged intervals cut to the ROM: the runs are searched
    // only in the gaps between them.
    const size_t n = rom.size();
    std::vector<std::pair<size_t, size_t>> covered;
    covered.reserve(listed.size());
    for (const BlockExtent& block : listed) {
        if (block.offset >= n || block.length == 0) continue;
        covered.emplace_back(block.offset, std::min<size_t>(n, size_t{block.offset} + block.length));
    }
    std::sort(covered.begin(), covered.end());
    std::vector<FreeRun> runs;
    const size_t least = std::max<uint32_t>(minLength, 1);
    // Bytes between the words a long run cannot miss (a multiple of 8); 0: every byte looked at.
    const size_t stride = least >= 15 ? (least - 7) / 8 * 8 : 0;
    size_t gapStart = std::min<size_t>(n, kCartridgeHeaderSize);
    auto next = covered.begin();
    while (gapStart < n) {
        // Skip intervals that end before the gap; the next one that reaches past it ends it.
        while (next != covered.end() && next->second <= gapStart) ++next;
        size_t gapEnd = n;
        if (next != covered.end()) {
            if (next->first <= gapStart) {
                gapStart = next->second;
                ++next;
                continue;
            }
            gapEnd = next->first;
        }
        if (stride == 0) {
            for (size_t i = NextFiller(rom.data(), gapStart, gapEnd); i < gapEnd; i = NextFiller(rom.data(), i, gapEnd)) {
                const uint8_t filler = rom[i];
                const size_t j = RunEnd(rom.data(), i + 1, gapEnd, filler);
                if (j - i >= least) runs.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j - i), filler});
                i = j;
            }
        } else {
            // A run of `least` bytes holds `stride` whole aligned words in a row, so one of
            // the words at multiples of the stride: only those are looked at until one is
            // all one filler, and the run around it is measured.
            for (size_t probe = (gapStart + stride - 1) / stride * stride; probe + 8 <= gapEnd;) {
                const uint64_t w = LoadWord(rom.data() + probe);
                if (w != 0 && w != ~uint64_t{0}) {
                    probe += stride;
                    continue;
                }
                const uint8_t filler = rom[probe];
                size_t i = probe;
                while (i > gapStart && rom[i - 1] == filler) --i;
                const size_t j = RunEnd(rom.data(), probe + 8, gapEnd, filler);
                if (j - i >= least) runs.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j - i), filler});
                probe = (j + stride - 1) / stride * stride;
            }
        }
        gapStart = gapEnd;
    }
    return runs;
}

std::optional<uint32_t> ChooseFreeOffset(std::span<const uint8_t> rom, uint32_t size,
                                         std::span<const BlockExtent> listed) {
    const std::vector<FreeRun> runs = FindFreeRuns(rom, size + kFreeSpaceMargin, listed);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const uint64_t start = (uint64_t{run->offset} + kFreeSpaceMargin + 3) / 4 * 4;
        if (start + size <= uint64_t{run->offset} + run->length) return static_cast<uint32_t>(start);
    }
    // A ROM shorter than its header still gets nothing inside it.
    const uint64_t end = std::max<uint64_t>((uint64_t{rom.size()} + 3) / 4 * 4, kCartridgeHeaderSize);
    if (end + size > kMaxRomSize) return std::nullopt;
    return static_cast<uint32_t>(end);
}

TargetCheck CheckTarget(std::span<const uint8_t> rom, uint32_t offset, uint32_t size,
                        std::span<const BlockExtent> listed) {
    TargetCheck check;
    const uint64_t end = uint64_t{offset} + size;
    check.header = size > 0 && offset < kCartridgeHeaderSize;
    for (const BlockExtent& block : Sorted(listed)) {
        if (block.offset < end && uint64_t{block.offset} + block.length > offset) check.blocks.push_back(block);
    }
    if (offset < rom.size()) {
        const size_t last = static_cast<size_t>(std::min<uint64_t>(end, rom.size()));
        const uint8_t filler = rom[offset];
        for (size_t i = offset; i < last; ++i) {
            if (!IsFiller(rom[i]) || rom[i] != filler) {
                check.nonEmptyAt = static_cast<uint32_t>(i);
                break;
            }
        }
    }
    return check;
}

std::string DescribeOverwrite(const TargetCheck& check) {
    std::vector<std::string> parts;
    if (check.header) parts.push_back("the cartridge header (" + Hex0x8(0) + " to " + Hex0x8(kCartridgeHeaderSize - 1) + ")");
    for (const BlockExtent& block : check.blocks)
        parts.push_back(std::string(block.palette ? "the palette block at " : "the image block at ") + Hex0x8(block.offset));
    if (check.nonEmptyAt) parts.push_back("non-empty bytes at " + Hex0x8(*check.nonEmptyAt));
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

}  // namespace tovane
