// Scans with progress and cancel: the same lists and files as without, reports that end
// at the ROM's length, and a cancelled scan that leaves the old index files alone.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "scan/index_files.h"
#include "scan/scanner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::ReadFileBytes;
using test::RomBuilder;
using test::TempDir;

// Larger than several pieces of the file reader, with blocks of both kinds on pointers.
std::vector<uint8_t> ScannedRom() {
    // The odd 123 bytes keep the length off any round piece size, so the last piece is a short
    // one.
    RomBuilder rom(0x180000 + 123, 0);
    // Noise goes in first, as the blocks below overwrite parts of it. It starts at 0x1000 and so
    // leaves the pointer table at 0x200 alone.
    rom.Bytes(0x1000, test::RandomBytes(0x170000, 5));
    for (uint32_t i = 0; i < 12; ++i) {
        // Blocks lie 0x10040 apart, each shifted a little further within its 64 KiB: 0x10000,
        // 0x20040, 0x30080 and so on.
        const uint32_t at = 0x10000 * (i + 1) + 0x40 * i;
        // Every third block is 32 bytes, a palette only; the others are multiples of 32 from 1056
        // up, which are images.
        rom.Block(at, test::TileLikeBytes(i % 3 == 0 ? 32 : 1024 + 32 * i, i));
        rom.Pointer(0x200 + 4 * i, at);
    }
    return rom.Data();
}

// Every report in the order it came, as bytes done and total.
struct Reports {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
};

TEST(ScanProgressTest, ReportsEndAtTheLengthAndTheFilesMatchAScanWithout) {
    const std::vector<uint8_t> bytes = ScannedRom();
    for (const bool deep : {false, true}) {
        // Separate folders, so that the index files of one scan cannot stand in for those of the
        // other.
        TempDir plainDir, reportedDir;
        const std::string plain = plainDir.File("rom.gba"), reported = reportedDir.File("rom.gba");
        test::WriteFileBytes(plain, bytes);
        test::WriteFileBytes(reported, bytes);
        const ScanLists expected = BuildIndexFiles(plain, deep);

        Reports reports;
        // The progress object holds only a pointer to this flag, so the flag has to outlive the
        // scan. It stays false here: being cancellable must not change the result.
        const std::atomic<bool> cancel{false};
        const ScanProgress progress{[&](uint64_t done, uint64_t total) { reports.calls.emplace_back(done, total); },
                                    &cancel};
        // With a progress pointer the call returns an optional, which is empty only when
        // cancelled; without one it returns the lists themselves.
        const std::optional<ScanLists> lists = BuildIndexFiles(reported, deep, &progress);
        ASSERT_TRUE(lists) << deep;
        EXPECT_EQ(lists->images, expected.images) << deep;
        EXPECT_EQ(lists->palettes, expected.palettes) << deep;
        EXPECT_FALSE(expected.images.empty());
        EXPECT_EQ(ReadFileBytes(ImageIndexPath(reported)), ReadFileBytes(ImageIndexPath(plain))) << deep;
        EXPECT_EQ(ReadFileBytes(PaletteIndexPath(reported)), ReadFileBytes(PaletteIndexPath(plain))) << deep;

        ASSERT_GE(reports.calls.size(), 2u) << "a ROM of several pieces reports more than once";
        uint64_t last = 0;
        for (const auto& [done, total] : reports.calls) {
            EXPECT_EQ(total, bytes.size());
            // Starting from 0, this also rules out a first report of no progress.
            EXPECT_GT(done, last) << "every report is further on";
            last = done;
        }
        EXPECT_EQ(last, bytes.size());
    }
}

// The flag is raised before the scan or from inside its own report callback, which makes the
// moment of cancelling exact without a second thread.
TEST(ScanProgressTest, ACancelledScanWritesNothingAndKeepsTheOldIndexFiles) {
    const std::vector<uint8_t> bytes = ScannedRom();
    struct Case {
        const char* name;
        bool deep;
        int cancelAfterReports;  // 0: before the scan starts
    };
    const Case cases[] = {
        {"pointer scan cancelled up front", false, 0},
        {"deep scan cancelled up front", true, 0},
        {"pointer scan cancelled after the first piece", false, 1},
        {"deep scan cancelled after two pieces", true, 2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string rom = dir.File("rom.gba");
        test::WriteFileBytes(rom, bytes);
        // Old index files that no scan of this ROM gives.
        const std::vector<uint8_t> oldImages{1, 2, 3, 4, 5, 6, 7, 8}, oldPalettes{9, 9, 9};
        // The old palette file is 3 bytes, not even one whole entry, so any rewrite would show.
        test::WriteFileBytes(ImageIndexPath(rom), oldImages);
        test::WriteFileBytes(PaletteIndexPath(rom), oldPalettes);

        std::atomic<bool> cancel{c.cancelAfterReports == 0};
        int reports = 0;
        const ScanProgress progress{[&](uint64_t, uint64_t) {
                                        // With cancelAfterReports at 0 this never matches, as the
                                        // count is already 1 at the first report; the flag was set
                                        // from the start.
                                        if (++reports == c.cancelAfterReports) cancel = true;
                                    },
                                    &cancel};
        EXPECT_FALSE(BuildIndexFiles(rom, c.deep, &progress)) << c.name;
        // The flag is still up from the call before, so this scan is cancelled from its beginning.
        EXPECT_FALSE(ScanRomFile(rom, c.deep, &progress)) << c.name;
        EXPECT_EQ(ReadFileBytes(ImageIndexPath(rom)), oldImages) << c.name;
        EXPECT_EQ(ReadFileBytes(PaletteIndexPath(rom)), oldPalettes) << c.name;
        // No half-written temporary may stay behind in the folder either.
        EXPECT_TRUE(test::Temporaries(dir.Path()).empty()) << c.name;
        // The count covers both calls above, so together they may make one report more than the
        // case asked for.
        EXPECT_LE(reports, c.cancelAfterReports + 1) << c.name << ": the scan stops at the next piece";
    }
}

TEST(ScanProgressTest, WithoutReportOrCancelItIsThePlainScan) {
    const std::vector<uint8_t> bytes = ScannedRom();
    TempDir dir;
    const std::string rom = dir.File("rom.gba");
    test::WriteFileBytes(rom, bytes);
    // Has neither a callback nor a flag; the scan must cope with both being absent.
    const ScanProgress nothing{};
    for (const bool deep : {false, true}) {
        const std::optional<ScanLists> lists = BuildIndexFiles(rom, deep, &nothing);
        ASSERT_TRUE(lists);
        const ScanLists plain = ScanRomFile(rom, deep);
        EXPECT_EQ(lists->images, plain.images);
        EXPECT_EQ(lists->palettes, plain.palettes);
        // The file is read back on each round, so the deep scan must have replaced the index the
        // pointer scan wrote.
        EXPECT_EQ(ReadIndexEntries(ImageIndexPath(rom)), plain.images);
    }
}

}  // namespace
}  // namespace tovane
