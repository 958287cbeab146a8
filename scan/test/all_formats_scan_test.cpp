// The scans with every format: on ROMs of blocks of all the BIOS's formats they find
// exactly what the plain reference scans find, in memory, over the file and in pieces;
// without it they find only LZ77 blocks, so the index files stay as other programs read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "bench/reference/scan_reference.h"
#include "formats/block_format.h"
#include "scan/index_files.h"
#include "scan/listing.h"
#include "scan/scanner.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

void ExpectSame(const ScanLists& got, const ScanLists& want, const std::string& what) {
    EXPECT_EQ(got.images, want.images) << what << " images";
    EXPECT_EQ(got.palettes, want.palettes) << what << " palettes";
}

std::set<const BlockFormat*> FormatsOf(const std::vector<uint8_t>& rom, const ScanLists& lists) {
    std::set<const BlockFormat*> formats;
    for (const auto* list : {&lists.images, &lists.palettes})
        for (const uint32_t entry : *list) formats.insert(FormatOf(rom[EntryOffset(entry)]));
    return formats;
}

TEST(AllFormatsScan, BothScansFindWhatTheReferenceModelFinds) {
    for (const auto& [size, seed] : std::vector<std::pair<size_t, uint32_t>>{{65536, 1}, {(1 << 20) + 3, 2}, {4 << 20, 3}}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> rom = reference::MakeAllFormatsScanRom(size, seed);
        test::TempDir dir;
        const std::string path = dir.File("rom.gba");
        test::WriteFileBytes(path, rom);
        for (const bool deep : {false, true}) {
            SCOPED_TRACE(deep ? "deep scan" : "pointer scan");
            const ScanLists want = deep ? reference::DeepScanFile(path, ScanFormats::all)
                                        : reference::PointerScanFile(path, ScanFormats::all);
            ExpectSame(deep ? DeepScan(rom.data(), rom.size(), ScanFormats::all)
                            : PointerScan(rom.data(), rom.size(), ScanFormats::all),
                       want, "in memory");
            ExpectSame(ScanRomFile(path, deep, ScanFormats::all), want, "over the file");
            CRomScanner pieces(deep, rom.size(), ScanFormats::all);
            for (size_t at = 0; at < rom.size();) {
                const size_t n = std::min<size_t>(rom.size() - at, 1 + (at * 7919) % 5000);
                pieces.Feed(rom.data() + at, n);
                at += n;
            }
            ExpectSame(pieces.Finish(), want, "in pieces");
            // Every format was found, and LZ77 alone is what the LZ77 scan finds.
            EXPECT_EQ(FormatsOf(rom, want).size(), 6u);
            const ScanLists lz77 = deep ? DeepScan(rom.data(), rom.size()) : PointerScan(rom.data(), rom.size());
            ExpectSame(lz77, deep ? reference::DeepScanFile(path) : reference::PointerScanFile(path), "LZ77 only");
            EXPECT_EQ(FormatsOf(rom, lz77), std::set<const BlockFormat*>{&kLz77Format});
        }
    }
}

// The index files of a scan without every format are those of the LZ77 scan byte for
// byte; with it they take the other blocks, and the listing names each one's format.
TEST(AllFormatsScan, IndexFilesChangeOnlyWhenAsked) {
    const std::vector<uint8_t> rom = reference::MakeAllFormatsScanRom(1 << 20, 4);
    test::TempDir dir;
    const std::string path = dir.File("rom.gba");
    test::WriteFileBytes(path, rom);
    BuildIndexFiles(path, false);
    const auto images = test::ReadFileBytes(ImageIndexPath(path));
    const auto palettes = test::ReadFileBytes(PaletteIndexPath(path));
    const ScanLists lz77 = reference::PointerScanFile(path);
    EXPECT_EQ(ReadIndexEntries(ImageIndexPath(path)), lz77.images);
    EXPECT_EQ(ReadIndexEntries(PaletteIndexPath(path)), lz77.palettes);

    BuildIndexFiles(path, false, ScanFormats::all);
    EXPECT_GT(test::ReadFileBytes(ImageIndexPath(path)).size(), images.size());
    const IndexListing listing = ListIndexFiles(path);
    std::set<std::string> keys;
    for (const ListedImage& row : listing.images) {
        ASSERT_NE(row.format, nullptr);
        keys.insert(row.format->key);
        EXPECT_EQ(row.format, FormatOf(rom[EntryOffset(row.entry)]));
    }
    EXPECT_EQ(keys, (std::set<std::string>{"lz77", "huffman4", "huffman8", "rle", "diff8", "diff16"}));

    BuildIndexFiles(path, false);
    EXPECT_EQ(test::ReadFileBytes(ImageIndexPath(path)), images);
    EXPECT_EQ(test::ReadFileBytes(PaletteIndexPath(path)), palettes);
}

}  // namespace
}  // namespace tovane
