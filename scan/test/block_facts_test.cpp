#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "lz77/workspace.h"
#include "scan/block_facts.h"
#include "scan/index_files.h"
#include "tests/rom_builder.h"

namespace tovane {
namespace {

using test::RomBuilder;

// What the window's decode gives for the block, the numbers tovane-cli list shows.
BlockFacts WindowDecode(std::span<const uint8_t> rom, uint32_t offset) {
    std::vector<uint8_t> out(static_cast<size_t>(lz77::kMaxDecodedSize));
    const auto rest = offset < rom.size() ? rom.subspan(offset) : std::span<const uint8_t>{};
    const lz77::DecodeResult result = lz77::DecodeAsWindow(rest, out);
    const lz77::DecodeResult own = lz77::Decode(rest, out);
    return {result.length, result.consumed, own.status == lz77::DecodeStatus::clean};
}

struct Case {
    const char* name;
    uint32_t offset;
    bool clean;
};

TEST(BlockFacts, AgreeWithTheWindowsDecodeAndTellCleanBlocks) {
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
        const BlockFacts facts = MeasureBlock(bytes, c.offset);
        const BlockFacts expected = WindowDecode(bytes, c.offset);
        EXPECT_EQ(facts.size, expected.size) << c.name;
        EXPECT_EQ(facts.compressed, expected.compressed) << c.name;
        EXPECT_EQ(facts.clean, c.clean) << c.name;
        EXPECT_EQ(facts.clean, expected.clean) << c.name;
        entries.push_back(ImageEntry(c.offset));
    }
    // The list gives the same facts entry by entry, the palette flag ignored.
    entries.push_back(PaletteEntry(0x21000, true));
    const std::vector<BlockFacts> listed = MeasureBlocks(bytes, entries);
    ASSERT_EQ(listed.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(listed[i], MeasureBlock(bytes, EntryOffset(entries[i]))) << "entry " << i;
}

TEST(BlockFacts, EveryHeaderOfAGarbageRomAgreesWithTheWindowsDecode) {
    // Random bytes hold headers of every odd kind; ROMs shorter than one window too.
    for (const size_t size : {size_t{0}, size_t{3}, size_t{5000}, size_t{200000}}) {
        std::vector<uint8_t> rom = test::RandomBytes(size, static_cast<uint32_t>(size) + 11);
        for (size_t i = 0; i + 1 < rom.size(); i += 97) rom[i] = 0x10;
        std::vector<uint32_t> entries;
        for (size_t i = 0; i < rom.size(); ++i)
            if (rom[i] == 0x10) entries.push_back(ImageEntry(static_cast<uint32_t>(i)));
        entries.push_back(ImageEntry(static_cast<uint32_t>(rom.size())));
        const std::vector<BlockFacts> listed = MeasureBlocks(rom, entries);
        for (size_t i = 0; i < entries.size(); ++i) {
            ASSERT_EQ(listed[i], WindowDecode(rom, EntryOffset(entries[i])))
                << size << "-byte ROM, offset " << EntryOffset(entries[i]);
        }
    }
}

}  // namespace
}  // namespace tovane
