#include "writeback/free_space.h"

#include <algorithm>
#include <cstdio>

#include "platform/format.h"
#include "platform/gba.h"

namespace tovane {

namespace {

bool IsFiller(uint8_t b) { return b == 0xFF || b == 0x00; }

// The listed extents sorted by offset, cut to the ROM.
std::vector<BlockExtent> Sorted(std::span<const BlockExtent> listed) {
    std::vector<BlockExtent> sorted(listed.begin(), listed.end());
    std::sort(sorted.begin(), sorted.end(), [](const BlockExtent& a, const BlockExtent& b) { return a.offset < b.offset; });
    return sorted;
}

}  // namespace

std::vector<FreeRun> FindFreeRuns(std::span<const uint8_t> rom, uint32_t minLength,
                                  std::span<const BlockExtent> listed) {
    // A byte map of what listed blocks cover keeps the cut simple and linear.
    std::vector<uint8_t> covered(rom.size(), 0);
    for (const BlockExtent& block : listed) {
        if (block.offset >= rom.size()) continue;
        const size_t end = std::min<size_t>(rom.size(), size_t{block.offset} + block.length);
        std::fill(covered.begin() + block.offset, covered.begin() + static_cast<std::ptrdiff_t>(end), uint8_t{1});
    }
    std::vector<FreeRun> runs;
    const size_t n = rom.size();
    size_t i = std::min<size_t>(n, kCartridgeHeaderSize);
    while (i < n) {
        if (covered[i] || !IsFiller(rom[i])) {
            ++i;
            continue;
        }
        const uint8_t filler = rom[i];
        size_t j = i + 1;
        while (j < n && !covered[j] && rom[j] == filler) ++j;
        if (j - i >= std::max<uint32_t>(minLength, 1))
            runs.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j - i), filler});
        i = j;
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
