// A screen's blocks written as one transaction: all of them or none, in place when the
// new stream fits, each in its old block's format, unchanged blocks left alone.
#include "writeback/screen_write.h"

#include <gtest/gtest.h>

#include <vector>

#include "formats/block_format.h"
#include "scan/index_files.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

constexpr uint32_t kTiles = 0x400, kMap = 0x1400, kPalette = 0x2000;

struct Rom {
    test::TempDir dir;
    std::string path = dir.File("rom.gba");
    // Random bytes: streams of literals, so one changed byte keeps the stream's length.
    std::vector<uint8_t> tiles = test::RandomBytes(2048, 1);
    std::vector<uint8_t> map = test::RandomBytes(2048, 2);
    std::vector<uint8_t> palette = test::RandomBytes(512, 3);
    Rom() {
        test::RomBuilder builder(0x8000, 0xFF);
        builder.Block(kTiles, tiles);
        builder.Block(kMap, map);
        builder.Block(kPalette, palette);
        builder.Pointer(0x200, kTiles).Pointer(0x204, kMap).Pointer(0x208, kPalette);
        builder.WriteTo(path);
        WriteIndexFiles(path, {ImageEntry(kTiles), ImageEntry(kMap)}, {PaletteEntry(kPalette, true)});
    }
    std::vector<uint8_t> Bytes() const { return test::ReadFileBytes(path); }
};

std::vector<uint8_t> Changed(std::vector<uint8_t> bytes, size_t at) {
    bytes[at] ^= 0x5A;
    return bytes;
}

TEST(ScreenWrite, AllBlocksInPlaceAsOneRecordOrNone) {
    Rom rom;
    const std::vector<uint8_t> before = rom.Bytes();
    // The map changed, the tileset as it is, the palette changed: two blocks written.
    ScreenWritePlan plan = PlanScreenWrite(rom.path,
                                           {{.block = ScreenBlock::tiles, .current = kTiles, .decoded = rom.tiles},
                                            {.block = ScreenBlock::map, .current = kMap, .decoded = Changed(rom.map, 9)},
                                            {.block = ScreenBlock::palette, .current = kPalette,
                                             .decoded = Changed(rom.palette, 0)}},
                                           {});
    ASSERT_FALSE(plan.Refused()) << plan.refusals.front();
    ASSERT_EQ(plan.blocks.size(), 3u);
    EXPECT_TRUE(plan.blocks[0].unchanged);
    EXPECT_FALSE(plan.blocks[1].unchanged || plan.blocks[1].moved);
    EXPECT_EQ(plan.blocks[1].offset, kMap);
    EXPECT_EQ(before, rom.Bytes()) << "nothing on disk before the commit";
    EXPECT_TRUE(CommitScreenWrite(plan).recorded);
    std::vector<uint8_t> after = rom.Bytes();
    std::vector<uint8_t> map(2048);
    ASSERT_EQ(DecodeBlock(std::span<const uint8_t>(after).subspan(kMap), map).status, BlockStatus::clean);
    EXPECT_EQ(map, Changed(rom.map, 9));
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + kTiles, after.begin() + kMap),
              std::vector<uint8_t>(before.begin() + kTiles, before.begin() + kMap));
    const UndoOutcome undo = UndoLastWrite(rom.path);
    EXPECT_EQ(undo.result, UndoResult::undone);
    EXPECT_NE(undo.description.find("Screen write: map at 0x00001400, palette at 0x00002000"), std::string::npos)
        << undo.description;
    EXPECT_EQ(rom.Bytes(), before);

    // A tileset that grows does not fit in place: the map that would fit is not written either.
    std::vector<uint8_t> grown = rom.tiles;
    grown.resize(grown.size() + 64, 0x33);
    plan = PlanScreenWrite(rom.path,
                           {{.block = ScreenBlock::tiles, .current = kTiles, .decoded = grown},
                            {.block = ScreenBlock::map, .current = kMap, .decoded = Changed(rom.map, 9)}},
                           {});
    ASSERT_EQ(plan.refusals.size(), 1u);
    EXPECT_NE(plan.refusals[0].find("Tileset block at 0x00000400"), std::string::npos) << plan.refusals[0];
    EXPECT_FALSE(CommitScreenWrite(plan).recorded);
    EXPECT_EQ(rom.Bytes(), before);

    // To free space, with the pointers fixed, and the index entry following it.
    plan = PlanScreenWrite(rom.path, {{.block = ScreenBlock::tiles, .current = kTiles, .decoded = grown, .toFree = true}},
                           {.fixPointers = true});
    ASSERT_FALSE(plan.Refused()) << plan.refusals.front();
    ASSERT_TRUE(plan.blocks[0].moved);
    const uint32_t to = plan.blocks[0].offset;
    EXPECT_GT(to, kPalette);
    EXPECT_EQ(to % 4, 0u);
    EXPECT_EQ(plan.blocks[0].pointers, std::vector<uint32_t>{0x200});
    CommitScreenWrite(plan);
    after = rom.Bytes();
    EXPECT_EQ(after[0x200] | after[0x201] << 8 | after[0x202] << 16, static_cast<int>(to));
    const std::vector<uint32_t> images = ReadIndexEntries(ImageIndexPath(rom.path));
    EXPECT_NE(std::find(images.begin(), images.end(), ImageEntry(to)), images.end());

    // No block where one is named: refused.
    plan = PlanScreenWrite(rom.path, {{.block = ScreenBlock::map, .current = 0x3000, .decoded = rom.map}}, {});
    ASSERT_EQ(plan.refusals.size(), 1u);
    EXPECT_NE(plan.refusals[0].find("no block at 0x00003000"), std::string::npos) << plan.refusals[0];
}

}  // namespace
}  // namespace tovane
