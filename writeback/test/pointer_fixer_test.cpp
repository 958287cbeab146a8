// The pointer fixer on ROM files: every occurrence of the old pointer, aligned or not,
// in any chunk or across two, becomes the new one, in file order, each rewrite on disk
// before the next match is reported; and a rewrite that fails leaves its chunk as it was.
#include "writeback/pointer_fixer.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "tests/child_process.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::ReadFileBytes;
using test::RomBuilder;
using test::TempDir;
using test::WriteFileBytes;

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[at + static_cast<size_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
}

// The plain form of the fixer: one pass over the whole file in memory, each position
// tested as the bytes are after the replacements before it.
std::vector<uint32_t> FixInMemory(std::vector<uint8_t>& rom, uint32_t oldOffset, uint32_t newOffset) {
    std::vector<uint32_t> matches;
    for (size_t i = 0; i + 4 <= rom.size(); ++i) {
        if (Le32(rom, i) != (0x08000000u | oldOffset)) continue;
        matches.push_back(static_cast<uint32_t>(i));
        PutLe32(rom, i, 0x08000000u | newOffset);
    }
    return matches;
}

std::vector<uint32_t> Fix(const std::string& path, uint32_t oldOffset, uint32_t newOffset) {
    std::vector<uint32_t> matches;
    const int changed = FixPointersInRom(path, oldOffset, newOffset, [&](uint32_t at) { matches.push_back(at); });
    EXPECT_EQ(changed, static_cast<int>(matches.size()));
    return matches;
}

TEST(PointerFixer, ReplacesEveryOccurrenceInFileOrderWhereverItLies) {
    TempDir dir;
    // 0x1203 bytes: the last chunk holds 3 bytes, so the final match straddles into it.
    RomBuilder rom(0x1203, 0x11);
    const std::vector<uint32_t> at = {
        0x10, 0x403,         // two chunks, the second one unaligned
        0x3FD, 0x7FE, 0xBFF,  // across the end of a chunk by one, two and three bytes
        0x1000,              // the first byte of a chunk
        0xE01, 0xE05,        // back to back, both odd
        0x11FF,              // the last whole value of the file, across the last chunk's start
    };
    for (const uint32_t a : at) rom.Pointer(a, 0x123456);
    const std::string path = rom.WriteTo(dir.File("rom.gba"));
    std::vector<uint8_t> expected = rom.Data();
    ASSERT_EQ(FixInMemory(expected, 0x123456, 0x700000).size(), at.size());

    std::vector<uint32_t> sorted = at;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Fix(path, 0x123456, 0x700000), sorted);
    const std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 0x10, after.begin() + 0x14), (std::vector<uint8_t>{0, 0, 0x70, 0x08}));
}

// The fix is one transaction: all replacements reach the disk together, and each match is
// reported, in order, once they have.
TEST(PointerFixer, MatchesAreReportedInOrderAfterOneCommit) {
    TempDir dir;
    RomBuilder rom(0x1000);
    const std::vector<uint32_t> at = {0x20, 0x21 + 4, 0x3FE, 0x900};
    for (const uint32_t a : at) rom.Pointer(a, 0x4000);
    const std::string path = rom.WriteTo(dir.File("rom.gba"));
    size_t calls = 0;
    FixPointersInRom(path, 0x4000, 0x5000, [&](uint32_t match) {
        EXPECT_EQ(match, at[calls]);
        const std::vector<uint8_t> now = ReadFileBytes(path);
        for (const uint32_t a : at) EXPECT_EQ(Le32(now, a), 0x08005000u) << "match " << calls;
        ++calls;
    });
    EXPECT_EQ(calls, at.size());
}

// Write to Rom and fix-pointers tell each changed pointer in these words, its offset as
// eight digits.
TEST(PointerFixer, TheMessageOfAChangedPointer) {
    struct Case {
        uint32_t at;
        const char* text;
    };
    for (const Case c : {Case{0, "Ptr found at 00000000. Changed."}, Case{0x1F4, "Ptr found at 000001F4. Changed."},
                         Case{0x01FFFFFC, "Ptr found at 01FFFFFC. Changed."}})
        EXPECT_EQ(PointerChangedMessage(c.at), c.text);
}

TEST(PointerFixer, NoOccurrenceLeavesTheFileAlone) {
    TempDir dir;
    RomBuilder rom(0x900);
    rom.Pointer(0x40, 0x123457).Word(0x80, 0x09123456).Word(0x90, 0x00123456);  // near misses
    const std::string path = rom.WriteTo(dir.File("rom.gba"));
    EXPECT_TRUE(Fix(path, 0x123456, 0x700000).empty());
    EXPECT_EQ(ReadFileBytes(path), rom.Data());
}

// Values whose replacement can make a new match with the bytes after it: the file must
// come out as one pass over it in memory, whatever the chunk boundaries.
TEST(PointerFixer, MatchesTheInMemoryPassOnDenseAndOverlappingValues) {
    TempDir dir;
    const uint32_t oldOffset = 0x080808, newOffset = 0x000808;  // 08 08 08 08 -> 08 08 00 08
    for (const size_t size : {size_t{4}, size_t{1023}, size_t{1024}, size_t{1027}, size_t{3000}, size_t{4099}}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE("size " + std::to_string(size) + ", seed " + std::to_string(seed));
            std::vector<uint8_t> bytes = test::RandomBytes(size, seed);
            // Runs of 0x08 of random lengths, some across chunk boundaries.
            const std::vector<uint8_t> lengths = test::RandomBytes(64, seed + 100);
            for (size_t k = 0; k < lengths.size(); ++k) {
                const size_t start = (k * 977 + seed * 131) % size;
                for (size_t j = start; j < std::min(size, start + lengths[k] % 13); ++j) bytes[j] = 0x08;
            }
            if (size >= 1026) std::fill(bytes.begin() + 1018, bytes.begin() + 1026, 0x08);
            const std::string path = dir.File("rom.gba");
            WriteFileBytes(path, bytes);
            std::vector<uint8_t> expected = bytes;
            const std::vector<uint32_t> expectedMatches = FixInMemory(expected, oldOffset, newOffset);
            EXPECT_EQ(Fix(path, oldOffset, newOffset), expectedMatches);
            EXPECT_EQ(ReadFileBytes(path), expected);
        }
    }
}

TEST(PointerFixer, AMissingRomIsAFileErrorNamingIt) {
    TempDir dir;
    const std::string path = dir.File("gone.gba");
    try {
        Fix(path, 0x100, 0x200);
        FAIL() << "no error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetMessage(), path + " was not found.");
    }
    EXPECT_FALSE(test::FileExists(path));
}

// A commit that the file system refuses (here: the file-size limit lies inside the ROM)
// leaves the whole ROM as it was, wherever the pointers lie.
TEST(PointerFixer, AFailedCommitLeavesTheRomAsItWas) {
    for (const uint32_t limit : {0x800u, 0xA10u, 0xC00u}) {
        SCOPED_TRACE(limit);
        TempDir dir;
        RomBuilder rom(0x1400, 0x5A);
        rom.Pointer(0x100, 0x3000).Pointer(0x7F1, 0x3000).Pointer(0xBFE, 0x3000).Pointer(0x1300, 0x3000);
        const std::string path = rom.WriteTo(dir.File("rom.gba"));

        const std::string outcome = test::RunInChild(test::FileSizeLimit(limit), [&] {
            std::string matches;
            try {
                FixPointersInRom(path, 0x3000, 0x3100, [&](uint32_t at) { matches += std::to_string(at) + " "; });
            } catch (const CFileException& e) {
                return matches + "| " + e.GetMessage();
            }
            return matches + "| no error";
        });
        EXPECT_EQ(outcome, "| " + path + " would exceed the file-size limit.");
        EXPECT_EQ(ReadFileBytes(path), rom.Data());
    }
}

}  // namespace
}  // namespace tovane
