/*
 * Holds the pointer scan and the deep scan against slow reference scans and against hand-written
 * lists. Nearly all scan tests go through ScanAndCompare, which runs each scan on bytes in memory
 * and on a file and expects the same lists as the reference; the tests then look at the returned
 * lists for exact entries. Small ROMs pin the header rules, ordering, list limits and boundaries,
 * and random ones look for differences between the implementations. The last tests cover the index
 * files: what is written, what a failed build leaves alone, and when existing files are reused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "bench/reference/scan_reference.h"
#include "platform/file.h"
#include "platform/user_error.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro and Clang through __has_feature. The Clang test
// is nested because a compiler without __has_feature could not parse the call in the same
// condition.
#define TOVANE_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVANE_SLOW_BUILD 1
#endif
#endif

namespace tovane {
namespace {

using Entries = std::vector<uint32_t>;
using test::RomBuilder;

// Runs both scans on the bytes in memory and over the file, and both references on the
// file, and checks that they agree.
struct BothScans {
    ScanLists pointer, deep;
};

// Returns the lists from memory, so callers can check exact entries after the agreement is
// settled. The checks are EXPECTs: a mismatch is reported and the caller goes on, with its
// SCOPED_TRACE naming the ROM.
BothScans ScanAndCompare(const std::vector<uint8_t>& rom) {
    test::TempDir dir;
    const std::string path = dir.File("rom.gba");
    test::WriteFileBytes(path, rom);
    BothScans result{PointerScan(rom.data(), rom.size()), DeepScan(rom.data(), rom.size())};
    const ScanLists pointerReference = reference::PointerScanFile(path);
    const ScanLists deepReference = reference::DeepScanFile(path);
    EXPECT_EQ(result.pointer.images, pointerReference.images) << "pointer scan images, " << rom.size() << " bytes";
    EXPECT_EQ(result.pointer.palettes, pointerReference.palettes) << "pointer scan palettes, " << rom.size() << " bytes";
    EXPECT_EQ(result.deep.images, deepReference.images) << "deep scan images, " << rom.size() << " bytes";
    EXPECT_EQ(result.deep.palettes, deepReference.palettes) << "deep scan palettes, " << rom.size() << " bytes";
    const ScanLists pointerFile = ScanRomFile(path, false);
    const ScanLists deepFile = ScanRomFile(path, true);
    EXPECT_EQ(pointerFile.images, pointerReference.images) << "pointer scan of the file, " << rom.size() << " bytes";
    EXPECT_EQ(pointerFile.palettes, pointerReference.palettes) << "pointer scan of the file, " << rom.size() << " bytes";
    EXPECT_EQ(deepFile.images, deepReference.images) << "deep scan of the file, " << rom.size() << " bytes";
    EXPECT_EQ(deepFile.palettes, deepReference.palettes) << "deep scan of the file, " << rom.size() << " bytes";
    return result;
}

// The build function gets an empty 0x800-byte ROM. The two lists are the exact result, order
// included, so a case with empty lists says that the scan must reject what was built.
struct Case {
    const char* name;
    std::function<void(RomBuilder&)> build;
    Entries images, palettes;
};

TEST(PointerScanTest, HeaderTestsAndLists) {
    // The rules these cases fix: a header counts if its type byte is 0x10, five bytes of it lie in
    // the ROM and the first flag byte is below 0x40, so that the first two tokens are literals.
    // Images are multiples of 32 from 64 to 32768. Palettes are exactly 32 bytes, listed as
    // 0x08000000 + offset, or 512, listed with 0x10000000 added. A 512-byte block therefore lands
    // in both lists, as 0x08000100 and 0x18000100.
    const Case cases[] = {
        {"image at an unaligned pointer", [](RomBuilder& r) { r.Header(0x100, 1024).Pointer(0x401, 0x100); },
         {0x08000100}, {}},
        {"first flag 0x40", [](RomBuilder& r) { r.Header(0x100, 1024, 0x40).Pointer(0x400, 0x100); }, {}, {}},
        {"first flag 0x80", [](RomBuilder& r) { r.Header(0x100, 1024, 0x80).Pointer(0x400, 0x100); }, {}, {}},
        {"first flag 0x3F", [](RomBuilder& r) { r.Header(0x100, 1024, 0x3F).Pointer(0x400, 0x100); }, {0x08000100}, {}},
        {"size 32: palette only", [](RomBuilder& r) { r.Header(0x100, 32).Pointer(0x400, 0x100); }, {}, {0x08000100}},
        {"size 512: both", [](RomBuilder& r) { r.Header(0x100, 512).Pointer(0x400, 0x100); }, {0x08000100}, {0x18000100}},
        {"size 64: smallest image", [](RomBuilder& r) { r.Header(0x100, 64).Pointer(0x400, 0x100); }, {0x08000100}, {}},
        {"size 32736", [](RomBuilder& r) { r.Header(0x100, 32736).Pointer(0x400, 0x100); }, {0x08000100}, {}},
        {"size 32768: largest image", [](RomBuilder& r) { r.Header(0x100, 32768).Pointer(0x400, 0x100); }, {0x08000100}, {}},
        {"size 32800", [](RomBuilder& r) { r.Header(0x100, 32800).Pointer(0x400, 0x100); }, {}, {}},
        {"size 48", [](RomBuilder& r) { r.Header(0x100, 48).Pointer(0x400, 0x100); }, {}, {}},
        {"type byte 0x11", [](RomBuilder& r) { r.Header(0x100, 1024).Bytes(0x100, {0x11}).Pointer(0x400, 0x100); }, {}, {}},
        {"two pointers, one block", [](RomBuilder& r) { r.Header(0x100, 512).Pointer(0x400, 0x100).Pointer(0x600, 0x100); },
         {0x08000100}, {0x18000100}},
        {"top byte 0x09", [](RomBuilder& r) { r.Header(0x100, 1024).Word(0x400, 0x09000100); }, {}, {}},
        {"target past the end", [](RomBuilder& r) { r.Pointer(0x400, 0x800).Pointer(0x404, 0xFFFFFF); }, {}, {}},
        {"target in the last four bytes",
         [](RomBuilder& r) { r.Bytes(0x7FC, {0x10, 0x20, 0x00, 0x00}).Pointer(0x400, 0x7FC); }, {}, {}},
        {"target in the last five bytes", [](RomBuilder& r) { r.Header(0x7FB, 32).Pointer(0x400, 0x7FB); }, {}, {0x080007FB}},
        {"pointers at the first and the last position",
         [](RomBuilder& r) { r.Header(0x100, 96).Header(0x200, 128).Pointer(0, 0x100).Pointer(0x7FC, 0x200); },
         {0x08000100, 0x08000200}, {}},
        {"sorted, 16-colour palettes first",
         [](RomBuilder& r) {
             // The expected lists are sorted by entry value, not by offset: the 256-colour palette
             // at 0x180 comes after the 16-colour one at 0x200, because its flag makes 0x18000180
             // the larger number.
             r.Header(0x300, 512).Header(0x100, 32).Header(0x200, 32).Header(0x180, 512);
             r.Pointer(0x400, 0x300).Pointer(0x404, 0x100).Pointer(0x408, 0x200).Pointer(0x40C, 0x180);
         },
         {0x08000180, 0x08000300}, {0x08000100, 0x08000200, 0x18000180, 0x18000300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RomBuilder rom(0x800);
        c.build(rom);
        // Cases at 0x7FB and 0x7FC mean something only if the ROM ends at 0x800.
        ASSERT_EQ(rom.Data().size(), 0x800u);
        const ScanLists lists = ScanAndCompare(rom.Data()).pointer;
        EXPECT_EQ(lists.images, c.images);
        EXPECT_EQ(lists.palettes, c.palettes);
    }
}

// A pointer at 1020 ends exactly on the 1024-byte line, those at 1021 to 1023 have bytes on both
// sides, and 2045 and 2047 do the same at the next line. A scan that dropped the bytes carried
// over between chunks would miss them.
TEST(PointerScanTest, PointersAcrossAChunkBoundaryAreFound) {
    for (const uint32_t at : {1020u, 1021u, 1022u, 1023u, 2045u, 2047u}) {
        SCOPED_TRACE(at);
        RomBuilder rom(0xC00);
        rom.Header(0x100, 512).Pointer(at, 0x100);
        const ScanLists lists = ScanAndCompare(rom.Data()).pointer;
        EXPECT_EQ(lists.images, Entries{0x08000100});
        EXPECT_EQ(lists.palettes, Entries{0x18000100});
    }
}

TEST(PointerScanTest, PointersIntoTheSecondBankCountOnlyInRomsAbove16MiB) {
    // 16 MiB, the range a pointer's lower three bytes can reach; a top byte of 0x09 means the next
    // such range.
    constexpr uint32_t kBank = 0x1000000;
    // Both ROMs: a block at 0x100 and the last header of the first bank, reached by 0x08
    // pointers, and 0x09 pointers whose targets lie in a second bank if there is one.
    const auto firstBank = [](RomBuilder& r) {
        // The header at kBank - 5 fills the last five bytes of the first bank, so it is still
        // whole in a ROM of exactly 16 MiB. Its entry is 0x08FFFFFB.
        r.Header(0x100, 96).Header(kBank - 5, 512).Pointer(0x400, 0x100).Pointer(0x404, kBank - 5);
        // 0x09000100 stands twice to show that a block in the second bank is also listed once
        // only.
        r.Word(0x408, 0x09000100).Word(0x40C, 0x09000100).Word(0x410, 0x09000200).Word(0x414, 0x09000300);
        // In the larger ROM, which ends at 0x800 in the second bank, these lead to a whole header,
        // to its last four bytes, to the first byte outside and far outside. Only the first gives
        // a find.
        r.Word(0x418, 0x090007F0).Word(0x41C, 0x090007FC).Word(0x420, 0x09000800).Word(0x424, 0x09FFFFFF);
    };
    const struct {
        const char* name;
        size_t size;
        Entries images, palettes;
    } cases[] = {
        {"exactly 16 MiB: 0x09 pointers lead nowhere", kBank, {0x08000100, 0x08FFFFFB}, {0x18FFFFFB}},
        {"16 MiB and 0x800: the second bank's blocks, once each, headers inside the ROM only",
         kBank + 0x800,
         {0x08000100, 0x08FFFFFB, 0x09000100, 0x09000300},
         {0x09000200, 0x090007F0, 0x18FFFFFB, 0x19000300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RomBuilder rom(c.size);
        firstBank(rom);
        // The exact 16 MiB ROM has no room for these headers, and writing them could change the
        // size under test.
        if (c.size > kBank) {
            rom.Header(kBank + 0x100, 32768).Header(kBank + 0x200, 32).Header(kBank + 0x300, 512);
            // The four bytes at 0x7FC would be a valid palette header but for the missing flag
            // byte.
            rom.Header(kBank + 0x7F0, 32).Bytes(kBank + 0x7FC, {0x10, 0x20, 0x00, 0x00});
        }
        ASSERT_EQ(rom.Data().size(), c.size);
        const ScanLists lists = ScanAndCompare(rom.Data()).pointer;
        EXPECT_EQ(lists.images, c.images);
        EXPECT_EQ(lists.palettes, c.palettes);
        // The offset of the form 0x08000000 + offset sets bit 24 in the second bank.
        for (const uint32_t entry : lists.images) EXPECT_EQ(ImageEntry(EntryOffset(entry)), entry);
    }
}

// The limit applies to the order in which pointers are met, and sorting comes after it. Sorting
// first would keep the lowest blocks instead of the highest.
TEST(PointerScanTest, ListsKeepTheirFirstFindsInPointerOrder) {
    // 20500 image blocks pointed at from the highest down, with repeats: the first 20480
    // distinct finds are the highest blocks, so the 20 lowest are left out. The palette
    // list still grows once the image list is full. Once in the first bank, and once
    // across the line to the second, where the pointers' top byte turns from 0x08 to 0x09.
    for (const uint32_t kBase : {0x1000u, 0xFF0000u}) {
    SCOPED_TRACE(kBase);
    // A stride of 8 leaves room for the five header bytes of each block without touching the next.
    constexpr uint32_t kImages = 20500, kStride = 8;
    // The palettes lie behind the last image, and the pointer table 0x100 bytes further on, clear
    // of both.
    const uint32_t palettes = kBase + kImages * kStride;
    const uint32_t table = palettes + 0x100;
    RomBuilder rom(table + 4 * (kImages + 200 + 8));
    for (uint32_t i = 0; i < kImages; ++i) rom.Header(kBase + i * kStride, 64);
    // Every second palette is 512 bytes and would be an image as well. Its pointer comes when the
    // image list is already full, so it is taken as a palette only.
    for (uint32_t i = 0; i < 8; ++i) rom.Header(palettes + 8 * i, i % 2 ? 512 : 32);
    uint32_t at = table;
    // Walks from block 20499 down to 0. The 20480th distinct find is block 20, which is why blocks
    // 0 to 19 are left out.
    for (uint32_t i = kImages; i-- > 0;) {
        rom.Pointer(at, kBase + i * kStride);
        at += 4;
        if (i % 100 == 0) {  // a repeat of a block already taken does not count
            // Points at the highest block, which was the very first find. If repeats took up
            // places, the list would fill before block 20 was reached.
            rom.Pointer(at, kBase + (kImages - 1) * kStride);
            at += 4;
        }
    }
    // The palette pointers come last in the table, after the image list has filled up; a scan that
    // stopped there would return no palettes.
    for (uint32_t i = 0; i < 8; ++i, at += 4) rom.Pointer(at, palettes + 8 * i);

    const ScanLists lists = ScanAndCompare(rom.Data()).pointer;
    ASSERT_EQ(lists.images.size(), kMaxIndexEntries);
    // The lowest kept block, number 20, comes first after sorting although it was found last.
    EXPECT_EQ(lists.images.front(), ImageEntry(kBase + 20 * kStride));
    EXPECT_EQ(lists.images.back(), ImageEntry(kBase + (kImages - 1) * kStride));
    EXPECT_EQ(lists.palettes.size(), 8u);
    }
}

// No case here writes a pointer: the deep scan tests every offset for a header by itself.
TEST(DeepScanTest, HeaderTestsAndOrder) {
    // The header rules match the pointer scan's except that images start at 96 bytes, not 64. The
    // order differs too: palettes stay in offset order whatever their flag, so 0x18000100 comes
    // before 0x08000200. The header at 1022 has two bytes before the 1024-byte line and three
    // after it.
    const Case cases[] = {
        {"header at offset 0", [](RomBuilder& r) { r.Header(0, 96); }, {0x08000000}, {}},
        {"header across a chunk boundary", [](RomBuilder& r) { r.Header(1022, 96); }, {0x080003FE}, {}},
        {"header in the last four bytes", [](RomBuilder& r) { r.Bytes(0x7FC, {0x10, 0x20, 0x00, 0x00}); }, {}, {}},
        {"header in the last five bytes", [](RomBuilder& r) { r.Header(0x7FB, 32); }, {}, {0x080007FB}},
        {"size 64 is no image here", [](RomBuilder& r) { r.Header(0x100, 64); }, {}, {}},
        {"sizes 96 and 32736", [](RomBuilder& r) { r.Header(0x100, 96).Header(0x200, 32736); }, {0x08000100, 0x08000200}, {}},
        {"size 32768: largest image", [](RomBuilder& r) { r.Header(0x100, 32768); }, {0x08000100}, {}},
        {"sizes 32800 and 48", [](RomBuilder& r) { r.Header(0x100, 32800).Header(0x200, 48); }, {}, {}},
        {"size 512: both", [](RomBuilder& r) { r.Header(0x100, 512); }, {0x08000100}, {0x18000100}},
        {"size 32: palette only", [](RomBuilder& r) { r.Header(0x100, 32); }, {}, {0x08000100}},
        {"first flag 0x40 or above", [](RomBuilder& r) { r.Header(0x100, 512, 0x40).Header(0x200, 512, 0xC0); }, {}, {}},
        {"kinds of palettes interleaved in offset order",
         [](RomBuilder& r) { r.Header(0x300, 32).Header(0x100, 512).Header(0x200, 32); },
         {0x08000100}, {0x18000100, 0x08000200, 0x08000300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RomBuilder rom(0x800);
        c.build(rom);
        ASSERT_EQ(rom.Data().size(), 0x800u);
        const ScanLists lists = ScanAndCompare(rom.Data()).deep;
        EXPECT_EQ(lists.images, c.images);
        EXPECT_EQ(lists.palettes, c.palettes);
    }
}

TEST(DeepScanTest, FullListKeepsItsFirstFindsInOffsetOrder) {
    // Ten more than a list holds. The five-byte headers stand back to back, so every fifth offset
    // is a find.
    constexpr uint32_t kPalettes = 20490;
    RomBuilder rom(kPalettes * 5 + 0x100);
    for (uint32_t i = 0; i < kPalettes; ++i) rom.Header(5 * i, 32);
    // Both blocks come after the palette list has filled at offset 5 * 20479 = 102395. The
    // 512-byte one is then dropped as a palette but must still be listed as an image.
    rom.Header(kPalettes * 5 + 0x10, 96).Header(kPalettes * 5 + 0x20, 512);
    const ScanLists lists = ScanAndCompare(rom.Data()).deep;
    ASSERT_EQ(lists.palettes.size(), kMaxIndexEntries);
    // The last entry kept is find number 20480, at index 20479, with no flag as it has 16 colours.
    EXPECT_EQ(lists.palettes.back(), PaletteEntry(5 * (kMaxIndexEntries - 1), false));
    EXPECT_EQ(lists.images, (Entries{ImageEntry(kPalettes * 5 + 0x10), ImageEntry(kPalettes * 5 + 0x20)}));
}

// Bytes from a small alphabet, so that pointers, headers and sizes of both kinds turn up
// at every alignment and across chunk ends.
std::vector<uint8_t> SaltedBytes(size_t n, uint32_t seed) {
    // Chosen from the bytes that headers and pointers are made of: 0x10 is the type byte, 0x20
    // 0x00 0x00 is size 32, 0x00 0x02 0x00 is size 512, and 0x08 ends a pointer. 0x00 stands three
    // times as it is needed most often. 0x40 as a first flag byte makes a header fail, so near
    // misses occur too.
    static constexpr uint8_t kAlphabet[] = {0x00, 0x00, 0x00, 0x08, 0x10, 0x20, 0x02, 0x01, 0x04, 0x40};
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    // About one byte in eight is fully random, so values outside the alphabet appear as well. The
    // generator is seeded, so a size and seed shown by a failing trace give the same ROM again.
    for (auto& b : bytes) b = rng() % 8 == 0 ? static_cast<uint8_t>(rng()) : kAlphabet[rng() % std::size(kAlphabet)];
    return bytes;
}

TEST(ScanDifferentialTest, SmallAndSaltedRomsMatchTheReferences) {
    size_t finds = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        // Sizes 0 to 4 are too short for any header and 5 is the first that can hold one; those
        // around 1024 and 2048 put the end of the ROM next to a chunk line.
        for (const size_t size : {0, 1, 2, 3, 4, 5, 6, 9, 177, 1023, 1024, 1025, 1027, 1028, 2051, 8192, 40000}) {
            SCOPED_TRACE(testing::Message() << size << " bytes, seed " << seed);
            const auto salted = ScanAndCompare(SaltedBytes(size, seed));
            // Counts finds from the salted ROMs only. Plain random bytes seldom form a header, so
            // for them agreement is all that is asked.
            finds += salted.pointer.images.size() + salted.pointer.palettes.size() + salted.deep.palettes.size();
            ScanAndCompare(test::RandomBytes(size, seed));
        }
    }
    EXPECT_GT(finds, 200u);  // the salted ROMs did exercise the lists
}

// Both scanners are fed the same random pieces, and the lists must equal those of a scan in one
// go. What a scanner keeps between two calls of Feed is tested here, as a header of five bytes or
// a pointer of four may be spread over several pieces.
TEST(ScanDifferentialTest, PiecesOfAnySizeGiveTheSameLists) {
    // Pointers and headers across every kind of piece boundary, down to single bytes.
    const std::vector<std::vector<uint8_t>> roms = {reference::MakeScanRom(300000, 5), SaltedBytes(20000, 7),
                                                    SaltedBytes(9, 8)};
    for (size_t r = 0; r < roms.size(); ++r) {
        const auto& rom = roms[r];
        const ScanLists pointer = PointerScan(rom.data(), rom.size());
        const ScanLists deep = DeepScan(rom.data(), rom.size());
        // With 1, every piece is a single byte, so each header and pointer is split at every
        // place; with 70000, one piece can hold thousands of them.
        for (const size_t largest : {1, 2, 3, 5, 8, 1024, 70000}) {
            SCOPED_TRACE(testing::Message() << "ROM " << r << ", pieces up to " << largest);
            std::mt19937 rng(static_cast<uint32_t>(largest));
            // The scanner learns the whole length before the first byte arrives, and the loop
            // feeds exactly that many bytes before Finish.
            CRomScanner pointerPieces(false, rom.size()), deepPieces(true, rom.size());
            for (size_t at = 0; at < rom.size();) {
                // A length from 1 to largest, cut to what is left. The 1 added keeps it from being
                // 0, which would not move the loop on.
                const size_t n = std::min(rom.size() - at, 1 + rng() % largest);
                pointerPieces.Feed(rom.data() + at, n);
                deepPieces.Feed(rom.data() + at, n);
                if (rng() % 4 == 0) {
                    // Goes to the pointer scanner alone, so it is also out of step with the deep
                    // one in the number of calls.
                    pointerPieces.Feed(rom.data() + at, 0);  // an empty piece changes nothing
                }
                at += n;
            }
            const ScanLists p = pointerPieces.Finish(), d = deepPieces.Finish();
            EXPECT_EQ(p.images, pointer.images);
            EXPECT_EQ(p.palettes, pointer.palettes);
            EXPECT_EQ(d.images, deep.images);
            EXPECT_EQ(d.palettes, deep.palettes);
        }
    }
}

TEST(ScanDifferentialTest, GeneratedRomsMatchTheReferences) {
    // Three of the lengths are chosen for where they end: 3 bytes past 64 KiB, exactly 1 MiB, and
    // 1021 bytes past 4 MiB, which is 3 short of a chunk line.
    for (const auto& [size, seed] : std::vector<std::pair<size_t, uint32_t>>{
             {4096, 1}, {65536 + 3, 2}, {1 << 20, 3}, {(4 << 20) + 1021, 4}}) {
        SCOPED_TRACE(size);
        const BothScans scans = ScanAndCompare(reference::MakeScanRom(size, seed));
        // Two empty lists would agree as well, so the ROMs must really contain finds.
        EXPECT_FALSE(scans.pointer.images.empty());
        EXPECT_FALSE(scans.pointer.palettes.empty());
        // Only a rough lower bound, since the deep scan refuses 64-byte images that the pointer
        // scan takes and its list may be the shorter one.
        EXPECT_GT(scans.deep.images.size(), scans.pointer.images.size() / 2);
    }
}

TEST(ScanDifferentialTest, Generated32MiBRomMatchesTheReferences) {
#ifdef TOVANE_SLOW_BUILD
    // Skipped, not left out of the build, so the test still shows up in the results with its
    // reason.
    GTEST_SKIP() << "the chunked references take too long on 32 MiB under the sanitizers";
#endif
    // 32 MiB is the largest ROM the scans accept, and it fills both banks.
    const auto rom = reference::MakeScanRom(32u << 20, 32);
    const BothScans scans = ScanAndCompare(rom);
    // More finds than the lists hold, for both scans.
    EXPECT_EQ(scans.pointer.images.size(), kMaxIndexEntries);
    EXPECT_EQ(scans.pointer.palettes.size(), kMaxIndexEntries);
    EXPECT_EQ(scans.deep.images.size(), kMaxIndexEntries);
    EXPECT_EQ(scans.deep.palettes.size(), kMaxIndexEntries);
    // Pointers into the second bank were followed.
    EXPECT_TRUE(std::any_of(scans.pointer.images.begin(), scans.pointer.images.end(),
                            [](uint32_t entry) { return EntryOffset(entry) >= 0x1000000; }));
}

// Refusal has to come before any file is touched: an index that is already there keeps its bytes
// and a missing one is not created.
TEST(ReadRomForScanTest, RomsAbove32MiBAreRefusedAndNothingIsWritten) {
    test::TempDir dir;
    const std::string big = dir.File("big.gba");
    test::WriteFileBytes(big, {});
    // Grows the empty file to one byte over the limit without writing 32 MiB of data.
    std::filesystem::resize_file(big, (32u << 20) + 1);  // sparse
    // An old image index with the single entry 0x08000001, stored with its lowest byte first.
    test::WriteFileBytes(dir.File("big.gba.spr"), {1, 0, 0, 8});
    for (const bool deep : {false, true}) {
        try {
            BuildIndexFiles(big, deep);
            // Reached only if the call returned normally. ADD_FAILURE does not throw, so the
            // handler below cannot take it for the refusal.
            ADD_FAILURE() << "no refusal";
        } catch (const UserError& e) {
            const std::string text = e.what();
            // The message has to name the file and its exact size, 33554432 + 1.
            EXPECT_NE(text.find(big), std::string::npos) << text;
            EXPECT_NE(text.find("33554433 bytes"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(test::ReadFileBytes(dir.File("big.gba.spr")), (std::vector<uint8_t>{1, 0, 0, 8}));
    EXPECT_FALSE(test::FileExists(dir.File("big.gba.pal")));

    // Exactly 32 MiB is still accepted, so the limit itself is inclusive.
    std::filesystem::resize_file(big, 32u << 20);
    EXPECT_EQ(ReadRomForScan(big).size(), 32u << 20);
}

TEST(BuildIndexFilesTest, WritesWhatTheScanFound) {
    test::TempDir dir;
    const std::string rom = dir.File("game.gba");
    const auto bytes = reference::MakeScanRom(1 << 18, 9);
    test::WriteFileBytes(rom, bytes);
    // Both scans use the same ROM file, so the second round also shows that existing index files
    // are replaced rather than added to.
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep);
        const ScanLists lists = BuildIndexFiles(rom, deep);
        const ScanLists expected = deep ? DeepScan(bytes.data(), bytes.size()) : PointerScan(bytes.data(), bytes.size());
        EXPECT_EQ(lists.images, expected.images);
        EXPECT_EQ(lists.palettes, expected.palettes);
        EXPECT_EQ(ReadIndexEntries(ImageIndexPath(rom)), expected.images);
        EXPECT_EQ(ReadIndexEntries(PaletteIndexPath(rom)), expected.palettes);
    }
}

// A missing file and a folder fail in different ways, yet both must end in a CFileException with
// no index left beside the name.
TEST(BuildIndexFilesTest, AnUnreadableRomWritesNothing) {
    test::TempDir dir;
    try {
        BuildIndexFiles(dir.File("missing.gba"), false);
        ADD_FAILURE() << "no error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetMessage(), dir.File("missing.gba") + " was not found.");
    }
    // A folder exists under the ROM's name, so a mere test for existence would let it through;
    // reading it is what has to fail.
    std::filesystem::create_directory(dir.File("folder.gba"));
    EXPECT_THROW(BuildIndexFiles(dir.File("folder.gba"), true), CFileException);
    EXPECT_FALSE(test::FileExists(dir.File("missing.gba.spr")));
    EXPECT_FALSE(test::FileExists(dir.File("missing.gba.pal")));
    EXPECT_FALSE(test::FileExists(dir.File("folder.gba.pal")));
}

// The return value tells whether a scan was made: true when files were built, false when both were
// present and left alone.
TEST(EnsureIndexFilesTest, RebuildsBothWhenEitherIsMissing) {
    test::TempDir dir;
    const std::string rom = dir.File("game.gba");
    // One 512-byte block with one pointer to it, so a rebuilt pair of files holds exactly one
    // image and one palette entry.
    RomBuilder(0x800).Header(0x100, 512).Pointer(0x400, 0x100).WriteTo(rom);
    // The entry 0x08ADBEEF, which lies far outside this 0x800-byte ROM and so cannot come from a
    // scan of it.
    const std::vector<uint8_t> stale = {0xEF, 0xBE, 0xAD, 0x08};

    EXPECT_TRUE(EnsureIndexFiles(rom));  // none there
    EXPECT_EQ(ReadIndexEntries(ImageIndexPath(rom)), Entries{0x08000100});

    // Both there: used as they are, whatever they hold.
    test::WriteFileBytes(ImageIndexPath(rom), stale);
    EXPECT_FALSE(EnsureIndexFiles(rom));
    EXPECT_EQ(test::ReadFileBytes(ImageIndexPath(rom)), stale);

    // The palette index deleted: both are made anew.
    std::filesystem::remove(PaletteIndexPath(rom));
    // The image index still holds the stale entry at this point. Rebuilding only the missing file
    // would leave it there, and the two files would not come from the same scan.
    EXPECT_TRUE(EnsureIndexFiles(rom));
    EXPECT_EQ(ReadIndexEntries(ImageIndexPath(rom)), Entries{0x08000100});
    EXPECT_EQ(ReadIndexEntries(PaletteIndexPath(rom)), Entries{0x18000100});
}

}  // namespace
}  // namespace tovane
