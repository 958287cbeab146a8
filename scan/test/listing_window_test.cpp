// The listing's sizes and clean against the codec itself, block by block, on blocks of
// every kind and the headers of garbage: the window's decode for the sizes, a plain
// decode of the ROM's own bytes for clean.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "formats/workspace.h"
#include "platform/gba.h"
#include "scan/index_files.h"
#include "scan/listing.h"
#include "tests/rom_builder.h"

namespace tovane {
namespace {

using test::RomBuilder;

struct Facts {
    int32_t size = 0;
    int32_t compressed = 0;
    bool clean = false;
    friend bool operator==(const Facts&, const Facts&) = default;
};

// What the window's decode gives for the block, and whether the codec decodes it whole
// from the ROM's own bytes. A block reaching before its start has no true end: the
// listing counts its stream through the offending reference.
Facts WindowDecode(std::span<const uint8_t> rom, uint32_t offset) {
    std::vector<uint8_t> out(static_cast<size_t>(CBlockWorkspace::kMaxDecodedSize));
    const auto rest = offset < rom.size() ? rom.subspan(offset) : std::span<const uint8_t>{};
    const BlockDecode result = DecodeAsWindow(rest, out);
    const BlockDecode own = DecodeBlock(rest, out);
    const bool reachesBefore = own.status == BlockStatus::reachesBeforeStart;
    return {result.length, reachesBefore ? own.consumed : result.consumed, own.status == BlockStatus::clean};
}

Facts Listed(std::span<const uint8_t> rom, uint32_t offset) {
    const std::vector<uint32_t> one{ImageEntry(offset)};
    const ListedImage image = ListEntries(rom, one, {}).images.at(0);
    return {image.size, image.compressed, image.clean};
}

struct Case {
    const char* name;
    uint32_t offset;
    bool clean;
};

TEST(ListingWindowTest, AgreesWithTheWindowsDecodeAndTellsCleanBlocks) {
    // Blocks of every kind a scan lists: whole ones, one reaching before its start, one
    // cut by the end of the ROM, bad headers, garbage and offsets past the end.
    const uint32_t romSize = 0x30000;
    RomBuilder rom(romSize, 0);
    rom.Bytes(0x100, test::RandomBytes(0x20000, 7));
    const uint32_t whole = 0;
    rom.Block(whole, test::TileLikeBytes(4096, 1));
    rom.Block(0x21000, test::TileLikeBytes(32, 2));
    rom.Block(0x22000, test::RandomBytes(20000, 3));
    // A reference 16 bytes back as the first token after two literals.
    rom.Bytes(0x28000, {0x10, 0x40, 0x00, 0x00, 0x20, 0xAA, 0xBB, 0x30, 0x0F, 0x00, 0x00, 0x00, 0x00});
    // The last block runs past the end: its stream is cut 100 bytes in.
    const std::vector<uint8_t> lastBlock = test::RandomBytes(8192, 4);
    RomBuilder tail(0, 0);
    const uint32_t tailLength = tail.Block(0, lastBlock);
    ASSERT_GT(tailLength, 200u);
    std::vector<uint8_t>& bytes = rom.Data();
    bytes.resize(romSize - 100);
    std::copy_n(tail.Data().begin(), 100, bytes.end() - 100);
    const auto cut = static_cast<uint32_t>(bytes.size() - 100);
    rom.Header(0x29000, 0x20000);  // above 65536 bytes
    rom.Header(0x29100, 0);

    const Case cases[] = {
        {"whole block at 0", whole, true},
        {"32-byte block", 0x21000, true},
        {"random bytes block", 0x22000, true},
        {"reaches before its start", 0x28000, false},
        {"runs past the end of the ROM", cut, false},
        {"size above the largest block", 0x29000, false},
        {"size 0", 0x29100, true},
        {"garbage", 0x1234, false},
        {"three bytes before the end", static_cast<uint32_t>(bytes.size() - 3), false},
        {"at the end", static_cast<uint32_t>(bytes.size()), false},
        {"far past the end", 0x1FFFFFF, false},
    };
    std::vector<uint32_t> entries;
    for (const Case& c : cases) {
        const Facts facts = Listed(bytes, c.offset);
        const Facts expected = WindowDecode(bytes, c.offset);
        EXPECT_EQ(facts.size, expected.size) << c.name;
        EXPECT_EQ(facts.compressed, expected.compressed) << c.name;
        EXPECT_EQ(facts.clean, c.clean) << c.name;
        EXPECT_EQ(facts.clean, expected.clean) << c.name;
        entries.push_back(ImageEntry(c.offset));
    }
    // All of them at once give the same, and a palette entry the same clean, its flag
    // ignored.
    entries.push_back(PaletteEntry(0x21000, true));
    std::vector<uint32_t> palettes;
    for (const uint32_t entry : entries) palettes.push_back(entry | kPalette256Flag);
    const IndexListing listing = ListEntries(bytes, entries, palettes);
    ASSERT_EQ(listing.images.size(), entries.size());
    ASSERT_EQ(listing.palettes.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const ListedImage& image = listing.images[i];
        EXPECT_EQ((Facts{image.size, image.compressed, image.clean}), Listed(bytes, EntryOffset(entries[i])))
            << "entry " << i;
        EXPECT_EQ(listing.palettes[i].clean, image.clean) << "entry " << i;
    }
}

TEST(ListingWindowTest, EveryHeaderOfAGarbageRomAgreesWithTheWindowsDecode) {
    // Random bytes hold headers of every odd kind; ROMs shorter than one window too.
    for (const size_t size : {size_t{0}, size_t{3}, size_t{5000}, size_t{200000}}) {
        std::vector<uint8_t> rom = test::RandomBytes(size, static_cast<uint32_t>(size) + 11);
        for (size_t i = 0; i + 1 < rom.size(); i += 97) rom[i] = 0x10;
        std::vector<uint32_t> entries;
        for (size_t i = 0; i < rom.size(); ++i)
            if (FormatOf(rom[i]) != nullptr) entries.push_back(ImageEntry(static_cast<uint32_t>(i)));
        entries.push_back(ImageEntry(static_cast<uint32_t>(rom.size())));
        const IndexListing listing = ListEntries(rom, entries, {});
        for (size_t i = 0; i < entries.size(); ++i) {
            const ListedImage& image = listing.images[i];
            ASSERT_EQ((Facts{image.size, image.compressed, image.clean}), WindowDecode(rom, EntryOffset(entries[i])))
                << size << "-byte ROM, offset " << EntryOffset(entries[i]);
        }
    }
}

}  // namespace
}  // namespace tovane
