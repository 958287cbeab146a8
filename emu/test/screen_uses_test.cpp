// The screens a trace names: the map's tileset (the one drawn most), its palette and
// where that palette lay, and the palette words placed where the console had them.
#include <gtest/gtest.h>

#include "emu/screen_uses.h"

namespace tovane::emu {
namespace {

BlockUse TilesUse(uint8_t layer, uint8_t bank, uint32_t map, uint32_t frames, std::optional<PaletteUse> palette) {
    BlockUse use;
    use.kind = UseKind::bgTiles;
    use.layer = layer;
    use.colors = 16;
    use.bank = bank;
    use.palette = palette;
    use.maps = {map};
    use.frames = frames;
    return use;
}

TracedBlock Block(uint32_t offset, std::vector<BlockUse> uses) {
    TracedBlock block;
    block.source = {SourceFormat::lz77, offset, 0x800};
    block.uses = std::move(uses);
    return block;
}

TEST(ScreenUsesTest, AMapsTilesetIsTheOneItsEntriesDrewMost) {
    const SourceRef pal{SourceFormat::lz77, 0x9000, 64};
    BlockUse shown;
    shown.kind = UseKind::bgScreen;
    shown.layer = 1;
    shown.screens = {28, 29};
    shown.frames = 40;
    TraceFile trace;
    trace.blocks = {
        // Drawn for 5 frames only: not the tileset.
        Block(0x1000, {TilesUse(1, 0, 0x3000, 5, PaletteUse{pal, 0})}),
        // Banks 5 and 4 from the palette loaded at bank 4 (its second bank starts at byte 32).
        Block(0x2000, {TilesUse(1, 5, 0x3000, 40, PaletteUse{pal, 32}), TilesUse(1, 4, 0x3000, 40, PaletteUse{pal, 0}),
                       // Another layer's use of the same tiles names another map.
                       TilesUse(0, 0, 0x4000, 90, std::nullopt)}),
        Block(0x3000, {shown}),
    };
    const std::optional<TracedScreen> screen = TracedScreenOf(trace, 0x3000);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->tiles);
    EXPECT_EQ(screen->tiles->offset, 0x2000u);
    ASSERT_TRUE(screen->palette);
    EXPECT_EQ(screen->palette->source, pal);
    EXPECT_EQ(screen->firstColour, 64);
    EXPECT_EQ(screen->screenBlocks, 2u);
    EXPECT_EQ(screen->layer, 1);
    // No character base recorded (a trace from before it was): no place in video memory.
    EXPECT_FALSE(screen->screenBlock);
    EXPECT_FALSE(screen->charBase);

    // A block that was never a screen, or an offset the trace does not know: nothing.
    EXPECT_FALSE(TracedScreenOf(trace, 0x2000));
    EXPECT_FALSE(TracedScreenOf(trace, 0x5000));
    // A screen whose entries drew from no ROM block has no tileset.
    trace.blocks.push_back(Block(0x6000, {shown}));
    ASSERT_TRUE(TracedScreenOf(trace, 0x6000));
    EXPECT_FALSE(TracedScreenOf(trace, 0x6000)->tiles);
    EXPECT_EQ(TracedScreens(trace).size(), 2u);
}

// Where the background lay: its first screen block and the layer's character base, when
// one base was seen; a map shown from two bases has no one place.
TEST(ScreenUsesTest, AScreensPlaceInVideoMemoryIsItsFirstScreenBlockAndItsOneCharBase) {
    struct Case {
        std::set<uint8_t> screens, charBases;
        std::optional<uint8_t> screenBlock, charBase;
    };
    const Case cases[] = {
        {{30}, {1}, 30, 1},
        {{28, 29}, {0}, 28, 0},
        {{30}, {0, 1}, std::nullopt, std::nullopt},
        {{30}, {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        BlockUse shown;
        shown.kind = UseKind::bgScreen;
        shown.layer = 1;
        shown.screens = c.screens;
        shown.charBases = c.charBases;
        shown.frames = 1;
        TraceFile trace;
        trace.blocks = {Block(0x3000, {shown})};
        const std::optional<TracedScreen> screen = TracedScreenOf(trace, 0x3000);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->screenBlock, c.screenBlock);
        EXPECT_EQ(screen->charBase, c.charBase);
    }
}

TEST(ScreenUsesTest, PaletteWordsLandWhereTheConsoleHadThem) {
    std::vector<uint8_t> words;
    for (uint16_t i = 1; i <= 40; ++i) words.insert(words.end(), {static_cast<uint8_t>(i), 0});
    struct Case {
        int32_t first;
        size_t slot;
        uint16_t word;
    };
    const Case cases[] = {
        {0, 0, 1}, {0, 39, 40}, {0, 40, 0},         // as they are
        {32, 31, 0}, {32, 32, 1}, {32, 71, 40},     // from bank 2 on
        {-16, 0, 17}, {-16, 23, 40}, {-16, 24, 0},  // the first bank before palette memory
        {240, 255, 16},                             // the rest past its end
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlacedPaletteWords(words, c.first)[c.slot], c.word) << c.first << " slot " << c.slot;
    EXPECT_EQ(PlacedPaletteWords({}, 0)[0], 0);
    EXPECT_EQ(PlacedPaletteWords(words, 1000)[255], 0);
}

}  // namespace
}  // namespace tovane::emu
