/*
 * Checks the rows of a listing, that is whether a block is clean, its decoded size and the length
 * of its stream, on hand-built blocks, on generated ROMs and as JSON text. Each ROM is listed
 * twice, from entries in memory and from index files on disk, and both must agree. Clean is held
 * against a plain reference decoder that sees only the ROM's own bytes, while sizes follow the
 * window's decode, which reads zeros past the end, so an unclean row can still carry a full size.
 * The index files must be written before ListIndexFiles, which gets nothing but the ROM's path.
 */
#include "scan/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bench/reference/lz77_reference.h"
#include "bench/reference/scan_reference.h"
#include "formats/block_format.h"
#include "formats/workspace.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using Bytes = std::vector<uint8_t>;
using test::RomBuilder;

// Small enough that cases can sit against the last byte: a block cut to its first 10 bytes goes at
// 0x1000 - 10, so its stream meets the end of the ROM exactly where the case wants it.
constexpr uint32_t kRomSize = 0x1000;

// Eight bytes: literals 'a' 'b', a reference of 3 bytes from distance 2, literals 'c' 'd' 'e'.
const Bytes kEight = {0x10, 0x08, 0x00, 0x00, 0x20, 'a', 'b', 0x00, 0x01, 'c', 'd', 'e'};

// Cuts a block to its first n bytes for the cases at the end of the ROM; n must not exceed the
// block's length, as the iterators are not checked.
Bytes First(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)); }

// Clean as the plain reference decoder sees it, from the ROM's bytes alone.
bool ReferenceClean(const Bytes& rom, uint32_t offset) {
    // Tested first because subspan needs an offset inside the ROM; an entry at or past the end is
    // never clean.
    if (offset >= rom.size()) return false;
    Bytes out;
    // The declared size is tested before decoding, so a header that claims more than 65536 bytes
    // is unclean whatever its stream holds.
    return DeclaredBlockSize(std::span(rom).subspan(offset)) <= 65536 &&
           reference::Decode(rom.data() + offset, rom.size() - offset, out);
}

// Each row puts one block into a fresh ROM and gives the expected facts by hand, so the reference
// decoder is itself checked against them before the generated ROMs rely on it.
TEST(ListingTest, CleanAndUncleanFinds) {
    const struct {
        const char* name;
        uint32_t offset;
        Bytes bytes;  // placed at offset
        bool clean;
        // The size is what the window's decode yields and compressed counts the header too. kEight
        // takes 4 header bytes, 1 flag byte, 2 literals, 2 reference bytes and 3 literals, 12 in
        // all. With only 3 header bytes left in the ROM, the rest reads as zeros: size 8, a flag
        // byte of 0 and 8 literals, so 4 + 1 + 8 = 13.
        int32_t size, compressed;
    } cases[] = {
        {"a whole stream", 0x100, kEight, true, 8, 12},
        {"an empty block", 0x100, {0x10, 0x00, 0x00, 0x00}, true, 0, 4},
        {"a reference to the first byte", 0x100, {0x10, 0x04, 0x00, 0x00, 0x40, 'a', 0x00, 0x00}, true, 4, 8},
        // Not clean. A reference before the start: the declared size, and the bytes
        // through that reference.
        {"a reference one byte before the start", 0x100,
         {0x10, 0x08, 0x00, 0x00, 0x20, 'a', 'b', 0x00, 0x02, 'c', 'd', 'e'}, false, 8, 9},
        {"a first token that is a reference", 0x100, {0x10, 0x00, 0x80, 0x00, 0x80, 0x0F, 0xFF}, false, 32768, 7},
        // Past the end of the ROM: as the window decodes it, zeros past the end.
        {"literals past the end", kRomSize - 10, First(kEight, 10), false, 8, 12},
        {"the last reference cut after its first byte", kRomSize - 8, First(kEight, 8), false, 8, 12},
        {"the header cut", kRomSize - 3, First(kEight, 3), false, 8, 13},
        {"an offset past the end", kRomSize + 0x10, {}, false, 0, 4},
        {"type byte 0x11", 0x100, {0x11, 0x08, 0x00, 0x00, 0x00}, false, 0, 4},
        {"a size above 65536", 0x100, {0x10, 0x01, 0x00, 0x01, 0x00}, false, 0, 4},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler 0x5A differs from the type byte 0x10, so bytes around the placed block cannot
        // pass for a header of their own.
        RomBuilder builder(kRomSize, 0x5A);
        if (!c.bytes.empty()) builder.Bytes(c.offset, c.bytes);
        const Bytes& rom = builder.Data();
        // The cases at the end depend on the exact length; if placing a block had made the ROM
        // longer, nothing would be cut.
        ASSERT_EQ(rom.size(), kRomSize);
        EXPECT_EQ(IsCleanFind(rom, c.offset), c.clean);
        EXPECT_EQ(ReferenceClean(rom, c.offset), c.clean);

        // The same offset goes in as an image and as a 256-colour palette, so the palette's flag
        // must not disturb how its block is found or judged.
        const std::vector<uint32_t> images = {ImageEntry(c.offset)}, palettes = {PaletteEntry(c.offset, true)};
        const IndexListing listing = ListEntries(rom, images, palettes);
        ASSERT_EQ(listing.images.size(), 1u);
        ASSERT_EQ(listing.palettes.size(), 1u);
        EXPECT_EQ(listing.images[0].entry, images[0]);
        EXPECT_EQ(listing.images[0].clean, c.clean);
        EXPECT_EQ(listing.images[0].size, c.size);
        EXPECT_EQ(listing.images[0].compressed, c.compressed);
        EXPECT_EQ(listing.palettes[0].entry, palettes[0]);
        EXPECT_EQ(listing.palettes[0].clean, c.clean);

        // The same read from the files.
        const std::string path = builder.WriteTo(dir.File("rom.gba"));
        // Replaces the index files of the previous case, since all cases share one folder and one
        // file name.
        WriteIndexFiles(path, images, palettes);
        const IndexListing fromFile = ListIndexFiles(path);
        ASSERT_EQ(fromFile.images.size(), 1u);
        EXPECT_EQ(fromFile.images[0].clean, c.clean);
        EXPECT_EQ(fromFile.images[0].size, c.size);
        EXPECT_EQ(fromFile.images[0].compressed, c.compressed);
        EXPECT_EQ(fromFile.palettes[0].clean, c.clean);
    }
}

// Over generated ROMs and the entries both scans give, plus entries at awkward places:
// the file and the bytes in memory list the same, clean as the reference decoder says,
// sizes as the window's decode gives them.
TEST(ListingTest, FilesAndMemoryAgreeWithTheDecoders) {
    test::TempDir dir;
    const std::vector<std::pair<size_t, uint32_t>> roms = {{5000, 1}, {300000, 2}, {(1 << 20) + 3, 3}};
    // One buffer serves both decodes of every entry; that is fine because only the returned
    // lengths and status are compared, never the decoded bytes.
    std::vector<uint8_t> window(static_cast<size_t>(CBlockWorkspace::kMaxDecodedSize));
    // Count the image rows of each kind over all ROMs, so the checks at the end can tell that both
    // really occurred.
    size_t clean = 0, unclean = 0;
    for (const auto& [size, seed] : roms) {
        SCOPED_TRACE(size);
        const Bytes rom = reference::MakeScanRom(size, seed);
        const std::string path = dir.File("rom.gba");
        test::WriteFileBytes(path, rom);
        const ScanLists deep = DeepScan(rom.data(), rom.size());
        const ScanLists pointer = PointerScan(rom.data(), rom.size());
        // Both scans' finds, out of order and repeated, and offsets near and past the end.
        std::vector<uint32_t> images = pointer.images;
        // The deep finds go in backwards, and many repeat pointer finds; a listing has to keep the
        // order and the repeats it was given, one row per entry.
        images.insert(images.end(), deep.images.rbegin(), deep.images.rend());
        // Distances from the end that leave 1 or 3 bytes cut the header, 4 leaves just the header,
        // 5 adds one flag byte, and the large ones leave room for a stream. Those greater than the
        // ROM are skipped: the 5000-byte ROM gets none of 70000 and 80000.
        for (const uint32_t back : {1u, 3u, 4u, 5u, 4096u, 70000u, 80000u})
            if (back <= size) images.push_back(ImageEntry(static_cast<uint32_t>(size - back)));
        // An offset equal to the length is the first one outside the ROM.
        images.push_back(ImageEntry(static_cast<uint32_t>(size)));
        // The last offset below 32 MiB, far past the end of these ROMs.
        images.push_back(ImageEntry(0x1FFFFFF));
        std::mt19937 rng(seed);
        // Only the part after the pointer scan's finds is shuffled. The seed is fixed per ROM, so
        // a failure comes back with the same order.
        std::shuffle(images.begin() + static_cast<std::ptrdiff_t>(pointer.images.size()), images.end(), rng);
        // Cut to what an index file may hold, so that the lists in memory and those read back have
        // the same length.
        images.resize(std::min(images.size(), kMaxIndexEntries));
        std::vector<uint32_t> palettes = deep.palettes;
        palettes.insert(palettes.end(), pointer.palettes.begin(), pointer.palettes.end());
        palettes.resize(std::min(palettes.size(), kMaxIndexEntries));
        WriteIndexFiles(path, images, palettes);

        const IndexListing listing = ListEntries(rom, images, palettes);
        const IndexListing fromFile = ListIndexFiles(path);
        ASSERT_EQ(listing.images.size(), images.size());
        ASSERT_EQ(listing.palettes.size(), palettes.size());
        ASSERT_EQ(fromFile.images.size(), images.size());
        ASSERT_EQ(fromFile.palettes.size(), palettes.size());
        for (size_t i = 0; i < images.size(); ++i) {
            const uint32_t offset = EntryOffset(images[i]);
            const ListedImage& row = listing.images[i];
            SCOPED_TRACE(testing::Message() << "image at " << offset);
            EXPECT_EQ(row.entry, images[i]);
            EXPECT_EQ(row.clean, ReferenceClean(rom, offset));
            // Beyond the end the rest is an empty span, as subspan may not start past the ROM's
            // length.
            const std::span<const uint8_t> rest =
                offset < rom.size() ? std::span(rom).subspan(offset) : std::span<const uint8_t>();
            const BlockDecode asWindow = DecodeAsWindow(rest, window);
            EXPECT_EQ(row.size, asWindow.length);
            // Decodes again without the window's zeros, only to learn whether a reference reaches
            // before the start. Such a block has no true end, so its row counts the stream through
            // that reference instead of the window's count.
            const BlockDecode own = DecodeBlock(rest, window);
            EXPECT_EQ(row.compressed,
                      own.status == BlockStatus::reachesBeforeStart ? own.consumed : asWindow.consumed);
            const ListedImage& read = fromFile.images[i];
            EXPECT_EQ(read.entry, row.entry);
            EXPECT_EQ(read.clean, row.clean);
            EXPECT_EQ(read.size, row.size);
            EXPECT_EQ(read.compressed, row.compressed);
            (row.clean ? clean : unclean) += 1;
        }
        for (size_t i = 0; i < palettes.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "palette " << palettes[i]);
            EXPECT_EQ(listing.palettes[i].entry, palettes[i]);
            EXPECT_EQ(listing.palettes[i].clean, ReferenceClean(rom, EntryOffset(palettes[i])));
            EXPECT_EQ(fromFile.palettes[i].clean, listing.palettes[i].clean);
        }
    }
    // Without these a generator that gave only one kind of block would let the test pass while
    // checking half of it.
    EXPECT_GT(clean, 20u);
    EXPECT_GT(unclean, 20u);
}

// Rows are filled in by hand without any ROM, so the test pins the text alone: key order, spacing,
// and numbers in decimal.
TEST(ListingTest, JsonKeepsItsKeysAndAddsCleanLast) {
    IndexListing listing;
    listing.images = {{ImageEntry(0x1000000), 1024, 300, true}, {ImageEntry(0x40), 64, 9, false}};
    listing.palettes = {{PaletteEntry(0x80, false), true}, {PaletteEntry(0x1000200, true), false}};
    // A row of no format (an entry that leads to no header) says so.
    listing.images[0].format = listing.palettes[0].format = &kRleFormat;
    listing.images[1].format = &kLz77Format;
    // Offsets come from the entries: 150994944 is 0x09000000, which leads to 0x1000000 or
    // 16777216. A palette's flag turns into its colours and leaves the offset alone: 419430912 is
    // 0x19000200, so 256 colours at 0x1000200.
    EXPECT_EQ(ListingJson(listing),
              "{\n"
              "  \"images\": [\n"
              "    {\"entry\": 150994944, \"offset\": 16777216, \"size\": 1024, \"compressed\": 300, \"clean\": true, \"format\": \"rle\"},\n"
              "    {\"entry\": 134217792, \"offset\": 64, \"size\": 64, \"compressed\": 9, \"clean\": false, \"format\": \"lz77\"}\n"
              "  ],\n"
              "  \"palettes\": [\n"
              "    {\"entry\": 134217856, \"offset\": 128, \"colors\": 16, \"clean\": true, \"format\": \"rle\"},\n"
              "    {\"entry\": 419430912, \"offset\": 16777728, \"colors\": 256, \"clean\": false, \"format\": null}\n"
              "  ]\n"
              "}\n");
    // Empty lists stay on one line as [], and both keys remain present.
    EXPECT_EQ(ListingJson({}), "{\n  \"images\": [],\n  \"palettes\": []\n}\n");
}

}  // namespace
}  // namespace tovane
