#include "writeback/free_space.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bench/reference/free_space_reference.h"
#include "platform/gba.h"
#include "writeback/pointer_fixer.h"

namespace tovane {
namespace {

// A ROM shaped like a game's: code, a listed block, a table ending in 0xFF bytes, a run of
// zeros, and 0xFF filler padding it to its size.
std::vector<uint8_t> GameLikeRom() {
    std::vector<uint8_t> rom(0x4000, 0xFF);
    for (size_t i = 0; i < 0x1000; ++i) rom[i] = static_cast<uint8_t>(i * 7 + 1);  // code
    for (size_t i = 0x1000; i < 0x1200; ++i) rom[i] = 0xFF;                      // a listed block of 0xFF
    for (size_t i = 0x1200; i < 0x1300; ++i) rom[i] = static_cast<uint8_t>(i);     // a table...
    for (size_t i = 0x1300; i < 0x1340; ++i) rom[i] = 0x00;                      // ...a run of zeros
    for (size_t i = 0x1340; i < 0x2000; ++i) rom[i] = static_cast<uint8_t>(i % 200 + 1);
    return rom;  // 0x2000..0x4000: filler
}

const std::vector<BlockExtent> kListed = {{0x1000, 0x200, false}, {0x3000, 0x10, true}};

TEST(FreeSpace, RunsOfOneFillerAreCutByListedBlocks) {
    const std::vector<uint8_t> rom = GameLikeRom();
    const std::vector<FreeRun> runs = FindFreeRuns(rom, 0x20, kListed);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].offset, 0x1300u);
    EXPECT_EQ(runs[0].length, 0x40u);
    EXPECT_EQ(runs[0].filler, 0x00);
    EXPECT_EQ(runs[1].offset, 0x2000u);
    EXPECT_EQ(runs[1].length, 0x1000u);
    EXPECT_EQ(runs[2].offset, 0x3010u);
    EXPECT_EQ(runs[2].length, 0x0FF0u);
    EXPECT_EQ(FindFreeRuns(rom, 0x1000, kListed).size(), 1u);
}

// The word-at-a-time search over sorted intervals against the byte map and byte walk it
// replaced: ROMs of every small size (shorter than the header, not a multiple of 8) made
// of filler runs of both values and every length, cut by listed blocks that overlap, nest,
// touch, are empty or reach past the end.
TEST(FreeSpace, RunsEqualThePlainByteMapSearch) {
    std::mt19937 random(91);
    for (int round = 0; round < 400; ++round) {
        const size_t size = round < 40 ? static_cast<size_t>(round * 7) : 0x100 + random() % 0x3000;
        std::vector<uint8_t> rom;
        while (rom.size() < size) {
            const uint32_t kind = random() % 4, length = 1 + random() % (random() % 3 ? 12 : 300);
            const uint8_t value = kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<uint8_t>(1 + random() % 254);
            for (uint32_t k = 0; k < length && rom.size() < size; ++k)
                rom.push_back(kind == 3 ? static_cast<uint8_t>(random()) : value);
        }
        std::vector<BlockExtent> listed;
        std::vector<std::pair<uint32_t, uint32_t>> plain;
        for (uint32_t k = random() % 12; k > 0; --k) {
            const uint32_t offset = static_cast<uint32_t>(random() % (size + 64)), length = random() % 600;
            listed.push_back({offset, length, k % 2 == 0});
            plain.emplace_back(offset, length);
        }
        for (const uint32_t minLength : {0u, 1u, 2u, 7u, 8u, 9u, 14u, 15u, 16u, 22u, 23u, 24u, 33u, 250u, 1000u}) {
            const std::vector<reference::PlainFreeRun> want =
                reference::FindFreeRunsPlain(rom, minLength, plain, kCartridgeHeaderSize);
            std::vector<reference::PlainFreeRun> got;
            for (const FreeRun& run : FindFreeRuns(rom, minLength, listed)) got.push_back({run.offset, run.length, run.filler});
            ASSERT_EQ(got, want) << "round " << round << ", size " << size << ", at least " << minLength;
        }
    }
}

TEST(FreeSpace, TheLatestRunThatHoldsTheBlockAfterTheMarginElseTheEnd) {
    const std::vector<uint8_t> rom = GameLikeRom();
    const struct {
        uint32_t size;
        std::optional<uint32_t> offset;
    } cases[] = {
        {0x100, 0x3010 + kFreeSpaceMargin},             // the padding at the end
        {0x0FF0 - kFreeSpaceMargin, 0x3010 + kFreeSpaceMargin},
        {0x0FF0, 0x2000 + kFreeSpaceMargin},            // no longer fits after the margin: the run before
        {0x1000, 0x4000},                               // none holds it: the end of the ROM
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseFreeOffset(rom, c.size, kListed), c.offset) << std::hex << c.size;
    // Unaligned ends are rounded up; nothing past 32 MiB.
    std::vector<uint8_t> odd(0x1001, 0x5A);
    EXPECT_EQ(ChooseFreeOffset(odd, 8, {}), 0x1004u);
    EXPECT_EQ(ChooseFreeOffset(odd, 0x2000000, {}), std::nullopt);
}

TEST(FreeSpace, TheTargetCheckNamesWhatWouldBeOverwritten) {
    const std::vector<uint8_t> rom = GameLikeRom();
    const struct {
        uint32_t offset, size;
        bool free;
        const char* description;
    } cases[] = {
        {0x2000, 0x100, true, ""},
        {0x3FF0, 0x100, true, ""},   // runs past the end: the part inside is filler
        {0x5000, 0x100, true, ""},   // wholly past the end
        {0x1300, 0x40, true, ""},    // the run of zeros
        {0x12F0, 0x20, false, "non-empty bytes at 0x000012F0"},
        {0x1330, 0x20, false, "non-empty bytes at 0x00001340"},
        {0x1FF0, 0x20, false, "non-empty bytes at 0x00001FF0"},
        {0x0F00, 0x200, false, "the image block at 0x00001000 and non-empty bytes at 0x00000F00"},
        {0x1100, 0x20, false, "the image block at 0x00001000"},
        {0x2F00, 0x200, false, "the palette block at 0x00003000"},
    };
    for (const auto& c : cases) {
        const TargetCheck check = CheckTarget(rom, c.offset, c.size, kListed);
        EXPECT_EQ(check.Free(), c.free) << std::hex << c.offset;
        EXPECT_EQ(DescribeOverwrite(check), c.description) << std::hex << c.offset;
    }
}

// The cartridge header's unused bytes are zeros, but never free: no run starts in it, no
// free place is chosen in it (not even in a ROM no longer than it), and an explicit target
// covering any of it names it first.
TEST(FreeSpace, TheCartridgeHeaderIsNeverFree) {
    std::vector<uint8_t> rom(0x400, 0x00);
    for (size_t i = 0xC0; i < 0x300; ++i) rom[i] = static_cast<uint8_t>(i % 200 + 1);
    const std::vector<FreeRun> runs = FindFreeRuns(rom, 0x10, {});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].offset, 0x300u);
    EXPECT_EQ(FindFreeRuns(std::vector<uint8_t>(0x200, 0xFF), 1, {})[0].offset, 0xC0u);  // cut at the header's end
    EXPECT_EQ(ChooseFreeOffset(rom, 0x200, {}), 0x400u);  // only the header would hold it: the end
    EXPECT_EQ(ChooseFreeOffset(std::vector<uint8_t>(0x40, 0x00), 0x20, {}), 0xC0u);

    const struct {
        uint32_t offset, size;
        const char* description;
    } cases[] = {
        {0x14, 0x20, "the cartridge header (0x00000000 to 0x000000BF)"},
        {0xBC, 0x04, "the cartridge header (0x00000000 to 0x000000BF)"},
        {0xA0, 0x40, "the cartridge header (0x00000000 to 0x000000BF) and non-empty bytes at 0x000000C0"},
        {0x300, 0x20, ""},
    };
    for (const auto& c : cases) {
        const TargetCheck check = CheckTarget(rom, c.offset, c.size, {});
        EXPECT_EQ(check.Free(), !*c.description) << std::hex << c.offset;
        EXPECT_EQ(DescribeOverwrite(check), c.description) << std::hex << c.offset;
    }
}

TEST(PointerMatches, BytesOfSparedBlocksAreNeverPointers) {
    std::vector<uint8_t> rom(64, 0);
    const auto old = PointerBytes(0x6000);
    for (const size_t at : {size_t{4}, size_t{21}, size_t{40}}) std::copy(old.begin(), old.end(), rom.begin() + at);
    EXPECT_EQ(FindPointerMatches(rom, 0x6000, 0x7000), (std::vector<uint32_t>{4, 21, 40}));
    // The new block covers 20..27 (its tiles happen to hold the old pointer at 21), and a
    // pointer straddling into a spared range is spared too.
    const std::vector<BlockExtent> spared = {{20, 8, false}, {42, 2, false}};
    EXPECT_EQ(FindPointerMatches(rom, 0x6000, 0x7000, spared), (std::vector<uint32_t>{4}));
}

}  // namespace
}  // namespace tovane
