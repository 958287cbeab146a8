// The screen model: entry bits, where each entry of each size sits in the map, rendering
// with flips, banks and hostile maps, and the import back into a tileset and a map.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gfx/palette.h"
#include "screen/screen.h"

namespace tovane {
namespace {

TEST(ScreenEntryTest, BitsOfAWord) {
    struct Case {
        uint16_t word;
        ScreenEntry entry;
    };
    const Case cases[] = {
        {0x0000, {0, false, false, 0}},        {0x03FF, {1023, false, false, 0}},
        {0x0400, {0, true, false, 0}},         {0x0800, {0, false, true, 0}},
        {0xF000, {0, false, false, 15}},       {0x5C21, {0x021, true, true, 5}},
        {0x1A7F, {0x27F, false, true, 1}},     {0xFFFF, {1023, true, true, 15}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeScreenEntry(c.word), c.entry) << std::hex << c.word;
        EXPECT_EQ(EncodeScreenEntry(c.entry), c.word) << std::hex << c.word;
    }
}

TEST(ScreenLayoutTest, EntriesSitInScreenBlocksAsTheConsoleLaysThem) {
    struct Case {
        int32_t width, height, x, y, index;
    };
    const Case cases[] = {
        {32, 32, 0, 0, 0},      {32, 32, 31, 0, 31},     {32, 32, 0, 1, 32},      {32, 32, 31, 31, 1023},
        {64, 32, 31, 0, 31},    {64, 32, 32, 0, 1024},   {64, 32, 0, 1, 32},      {64, 32, 33, 1, 1057},
        {64, 32, 63, 31, 2047}, {32, 64, 0, 32, 1024},   {32, 64, 31, 63, 2047},  {64, 64, 32, 0, 1024},
        {64, 64, 0, 32, 2048},  {64, 64, 32, 32, 3072},  {64, 64, 63, 63, 4095},  {64, 64, 5, 40, 2048 + 8 * 32 + 5},
    };
    for (const Case& c : cases) {
        const ScreenShape shape{ScreenKind::text, ColorMode::bpp4, c.width, c.height, ScreenLayout::screenBlocks};
        EXPECT_EQ(EntryIndex(shape, c.x, c.y), c.index) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
    }
    // Rows: a map a game copies itself, and every affine screen.
    EXPECT_EQ(EntryIndex({ScreenKind::text, ColorMode::bpp4, 30, 20, ScreenLayout::rows}, 3, 2), 63);
    EXPECT_EQ(EntryIndex({ScreenKind::text, ColorMode::bpp4, 64, 32, ScreenLayout::rows}, 32, 0), 32);
    EXPECT_EQ(EntryIndex({ScreenKind::affine, ColorMode::bpp8, 64, 64, ScreenLayout::rows}, 33, 1), 97);
}

TEST(ScreenShapeTest, FromTheMapsLengthAndWidth) {
    struct Case {
        ScreenKind kind;
        int32_t bytes, width;
        int32_t w, h;  // 0: refused
        ScreenLayout layout;
    };
    const auto text = ScreenKind::text, affine = ScreenKind::affine;
    const auto blocks = ScreenLayout::screenBlocks, rows = ScreenLayout::rows;
    const Case cases[] = {
        {text, 2048, 0, 32, 32, blocks},    {text, 4096, 0, 64, 32, blocks},  {text, 8192, 0, 64, 64, blocks},
        {text, 4096, 32, 32, 64, blocks},   {text, 1200, 0, 30, 20, rows},    {text, 640, 0, 32, 10, rows},
        {text, 2112, 0, 32, 33, rows},      {text, 4096, 64, 64, 32, blocks}, {text, 4098, 64, 64, 32, blocks},
        {text, 100, 0, 0, 0, rows},         {text, 10, 8, 0, 0, rows},        {text, 2048, 48, 48, 21, rows},
        {affine, 256, 0, 16, 16, rows},     {affine, 16384, 0, 128, 128, rows}, {affine, 5000, 0, 64, 64, rows},
        {affine, 200, 0, 0, 0, rows},       {affine, 4096, 48, 0, 0, rows},   {affine, 1000, 32, 0, 0, rows},
    };
    for (const Case& c : cases) {
        const ShapeResult result = ScreenShapeFor(c.kind, ColorMode::bpp4, c.bytes, c.width);
        if (c.w == 0) {
            EXPECT_FALSE(result.shape) << c.bytes << " bytes, width " << c.width;
            EXPECT_FALSE(result.why.empty());
            continue;
        }
        ASSERT_TRUE(result.shape) << c.bytes << " bytes, width " << c.width << ": " << result.why;
        EXPECT_EQ(result.shape->width, c.w) << c.bytes;
        EXPECT_EQ(result.shape->height, c.h) << c.bytes;
        EXPECT_EQ(result.shape->layout, c.layout) << c.bytes;
        if (c.kind == affine) {
            EXPECT_EQ(result.shape->mode, ColorMode::bpp8);
        }
    }
}

// A 16-colour tile whose pixel (x, y) is (x + 2y + seed) % 16 and never 0 where seed > 0.
std::vector<uint8_t> Tile4(int seed) {
    std::vector<uint8_t> tile(32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const auto p = static_cast<uint8_t>((x + 2 * y + seed) % 15 + 1);
            tile[static_cast<size_t>(y * 4 + x / 2)] |= static_cast<uint8_t>(p << ((x & 1) * 4));
        }
    return tile;
}
uint8_t Pixel4(int seed, int x, int y) { return static_cast<uint8_t>((x + 2 * y + seed) % 15 + 1); }

std::vector<uint8_t> Words(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (const uint16_t w : words) bytes.insert(bytes.end(), {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)});
    return bytes;
}

std::array<ColorEntry, 256> Colours() { return ScreenColours(GreyRamp(ColorMode::bpp8)); }

TEST(ScreenRenderTest, FlipsBanksAndTilesPastTheTileset) {
    std::vector<uint8_t> tiles = Tile4(0);
    const std::vector<uint8_t> second = Tile4(5);
    tiles.insert(tiles.end(), second.begin(), second.end());
    tiles.resize(tiles.size() + 7, 0xEE);  // a partial third tile: not a tile
    // 3 x 2 entries, row by row.
    const ScreenShape shape{ScreenKind::text, ColorMode::bpp4, 3, 2, ScreenLayout::rows};
    const std::vector<uint8_t> map = Words({0x0000, 0x0401, 0x0801, 0x3C01, 0x2002, 0xF3FF});
    CIndexedBitmap picture;
    ASSERT_TRUE(RenderScreen(shape, tiles, map, Colours(), picture));
    ASSERT_EQ(picture.GetWidth(), 24);
    ASSERT_EQ(picture.GetHeight(), 16);
    EXPECT_EQ(picture.GetBPP(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(picture.GetPixelIndex(x, y), Pixel4(0, x, y));
            EXPECT_EQ(picture.GetPixelIndex(8 + x, y), Pixel4(5, 7 - x, y)) << "h-flip";
            EXPECT_EQ(picture.GetPixelIndex(16 + x, y), Pixel4(5, x, 7 - y)) << "v-flip";
            EXPECT_EQ(picture.GetPixelIndex(x, 8 + y), 3 * 16 + Pixel4(5, 7 - x, 7 - y)) << "both, bank 3";
            EXPECT_EQ(picture.GetPixelIndex(8 + x, 8 + y), 0) << "tile 2 is partial: index 0, bank and all";
            EXPECT_EQ(picture.GetPixelIndex(16 + x, 8 + y), 0) << "tile 1023";
        }
    EXPECT_EQ(picture.ColorTable()[37], GreyRamp(ColorMode::bpp8)[37]);

    // 256 colours: the bank bits change nothing.
    std::vector<uint8_t> tiles8(128);
    for (size_t i = 0; i < tiles8.size(); ++i) tiles8[i] = static_cast<uint8_t>(i * 3 + 1);
    const ScreenShape shape8{ScreenKind::text, ColorMode::bpp8, 2, 1, ScreenLayout::rows};
    ASSERT_TRUE(RenderScreen(shape8, tiles8, Words({0xF001, 0x0400}), Colours(), picture));
    EXPECT_EQ(picture.GetPixelIndex(0, 0), tiles8[64]);
    EXPECT_EQ(picture.GetPixelIndex(7, 1), tiles8[64 + 15]);
    EXPECT_EQ(picture.GetPixelIndex(8, 0), tiles8[7]);
}

TEST(ScreenRenderTest, AffineEntriesAreTileBytes) {
    std::vector<uint8_t> tiles(3 * 64);
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> map(256, 0);
    map[1] = 2;
    map[16] = 1;
    map[17] = 200;  // past the tileset
    const ScreenShape shape = *ScreenShapeFor(ScreenKind::affine, ColorMode::bpp8, 256, 0).shape;
    CIndexedBitmap picture;
    ASSERT_TRUE(RenderScreen(shape, tiles, map, Colours(), picture));
    EXPECT_EQ(picture.GetWidth(), 128);
    EXPECT_EQ(picture.GetPixelIndex(8 + 3, 2), 128 + 19);
    EXPECT_EQ(picture.GetPixelIndex(5, 8 + 1), 64 + 13);
    EXPECT_EQ(picture.GetPixelIndex(8 + 5, 8 + 1), 0);
}

TEST(ScreenRenderTest, HostileMapsReadNothingOutside) {
    // A map shorter than its screen, a tileset of one byte, none at all: whatever the
    // entries say, every pixel is inside the spans or 0 (ASan sees any read outside).
    const ScreenShape shape{ScreenKind::text, ColorMode::bpp4, 64, 64, ScreenLayout::screenBlocks};
    const std::vector<uint8_t> map = Words({0x03FF, 0xFFFF, 0x0001});
    const std::vector<uint8_t> oneByte(1, 0x11);
    CIndexedBitmap picture;
    for (const std::vector<uint8_t>& tiles : {oneByte, std::vector<uint8_t>{}, Tile4(1)}) {
        ASSERT_TRUE(RenderScreen(shape, tiles, map, Colours(), picture));
        EXPECT_EQ(picture.GetPixelIndex(0, 0), 0);
        EXPECT_EQ(picture.GetPixelIndex(511, 511), tiles.size() >= 32 ? Pixel4(1, 7, 7) : 0);  // entry 0 past the map
    }
    EXPECT_FALSE(RenderScreen({ScreenKind::text, ColorMode::bpp4, 10000, 10000, ScreenLayout::rows}, Tile4(1), map,
                              Colours(), picture));
    EXPECT_FALSE(picture.HasBitmap());
}

// A 32 x 32 screen over 40 tiles with every flip state and several banks.
struct Fixture {
    ScreenShape shape{ScreenKind::text, ColorMode::bpp4, 32, 32, ScreenLayout::screenBlocks};
    std::vector<uint8_t> tiles;
    std::vector<uint8_t> map;
    CIndexedBitmap picture;

    Fixture() {
        for (int t = 0; t < 40; ++t) {
            const std::vector<uint8_t> tile = Tile4(t);
            tiles.insert(tiles.end(), tile.begin(), tile.end());
        }
        std::mt19937 rng(7);
        std::vector<uint16_t> words;
        for (int i = 0; i < 1024; ++i)
            words.push_back(EncodeScreenEntry({static_cast<uint16_t>(rng() % 40), rng() % 2 == 0, rng() % 2 == 0,
                                               static_cast<uint8_t>(rng() % 5)}));
        map = Words(words);
        EXPECT_TRUE(RenderScreen(shape, tiles, map, Colours(), picture));
    }
    void Fill(int cx, int cy, uint8_t index) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) picture.SetPixelIndex(cx * 8 + x, cy * 8 + y, index);
    }
};

TEST(ScreenImportTest, AnUneditedScreenGivesBackTheSameTilesetAndMap) {
    Fixture f;
    // Tiles equal to each other and an entry past the tileset stay as the map has them.
    std::vector<uint8_t> tiles = f.tiles;
    tiles.insert(tiles.end(), f.tiles.begin(), f.tiles.begin() + 32);  // tile 40 = tile 0
    std::vector<uint8_t> map = f.map;
    map[10] = 40;
    map[11] = 0x20;  // tile 40, bank 2
    map[12] = 0xF0;
    map[13] = 0x53;  // tile 1008: past the tileset
    map.push_back(0xAB);  // a byte past the screen
    ASSERT_TRUE(RenderScreen(f.shape, tiles, map, Colours(), f.picture));
    const ScreenImportResult result = ImportScreen(f.shape, f.picture, tiles, map);
    ASSERT_TRUE(result.import) << result.why;
    EXPECT_EQ(result.import->tiles, tiles);
    EXPECT_EQ(result.import->map, map);
    EXPECT_EQ(result.import->kept, 1024);
    EXPECT_EQ(result.import->appended, 0);
}

TEST(ScreenImportTest, ChangedCellsReuseFlippedTilesAndAppendNewOnesOnce) {
    Fixture f;
    // Cell (0,0) shows tile 7 h-flipped in bank 9; cells (1,0) and (2,0) a new tile, and
    // (3,0) that new tile v- and h-flipped in bank 4.
    const std::vector<uint8_t> fresh = [] {
        std::vector<uint8_t> tile(32);
        for (size_t i = 0; i < 32; ++i) tile[i] = static_cast<uint8_t>(i * 37 + 5);
        return tile;
    }();
    std::vector<uint8_t> with = f.tiles;
    with.insert(with.end(), fresh.begin(), fresh.end());
    CIndexedBitmap drawn;
    const ScreenShape strip{ScreenKind::text, ColorMode::bpp4, 4, 1, ScreenLayout::rows};
    ASSERT_TRUE(RenderScreen(strip, with, Words({0x9407, 0x0028, 0x0028, 0x4C28}), Colours(), drawn));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) f.picture.SetPixelIndex(x, y, drawn.GetPixelIndex(x, y));

    const ScreenImportResult result = ImportScreen(f.shape, f.picture, f.tiles, f.map);
    ASSERT_TRUE(result.import) << result.why;
    EXPECT_EQ(result.import->tiles, with) << "the old tiles as they were, one new tile after them";
    EXPECT_EQ(result.import->appended, 1);
    const ScreenShape& s = f.shape;
    EXPECT_EQ(EntryAt(s, result.import->map, 0, 0), (ScreenEntry{7, true, false, 9}));
    EXPECT_EQ(EntryAt(s, result.import->map, 1, 0), (ScreenEntry{40, false, false, 0}));
    EXPECT_EQ(EntryAt(s, result.import->map, 2, 0), (ScreenEntry{40, false, false, 0}));
    EXPECT_EQ(EntryAt(s, result.import->map, 3, 0), (ScreenEntry{40, true, true, 4}));
    // Every other entry is the old one.
    for (int y = 0; y < 32; ++y)
        for (int x = y == 0 ? 4 : 0; x < 32; ++x) ASSERT_EQ(EntryAt(s, result.import->map, x, y), EntryAt(s, f.map, x, y));
    // What was imported draws the picture it came from.
    CIndexedBitmap again;
    ASSERT_TRUE(RenderScreen(s, result.import->tiles, result.import->map, Colours(), again));
    for (int y = 0; y < 256; ++y)
        ASSERT_EQ(std::memcmp(again.Row(y), f.picture.Row(y), 256), 0) << "row " << y;
}

TEST(ScreenImportTest, AnEntryPastTheTilesetStillDrawsNothingWhenTilesAreAppended) {
    Fixture f;
    // Entry (5,0) names tile 40, one past the 40 tiles, and draws nothing; entry (6,0) names
    // tile 41. Cell (0,0) gets a new tile, appended as tile 40: the kept entries must not
    // come to show it, nor the blank tile appended for them.
    std::vector<uint8_t> map = f.map;
    map[10] = 40;
    map[11] = 0x30;  // tile 40, bank 3
    map[12] = 41;
    map[13] = 0x00;
    ASSERT_TRUE(RenderScreen(f.shape, f.tiles, map, Colours(), f.picture));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) f.picture.SetPixelIndex(x, y, static_cast<uint8_t>(0x20 | ((x * 3 + y) & 0xF)));

    const ScreenImportResult result = ImportScreen(f.shape, f.picture, f.tiles, map);
    ASSERT_TRUE(result.import) << result.why;
    CIndexedBitmap again;
    ASSERT_TRUE(RenderScreen(f.shape, result.import->tiles, result.import->map, Colours(), again));
    for (int y = 0; y < 256; ++y)
        ASSERT_EQ(std::memcmp(again.Row(y), f.picture.Row(y), 256), 0) << "row " << y;
    EXPECT_EQ(result.import->appended, 2) << "the new tile, and one blank tile for both empty entries";
}

TEST(ScreenImportTest, RefusesATileOfTwoBanksAndATilesetPastItsEntries) {
    Fixture f;
    f.picture.SetPixelIndex(5 * 8 + 3, 2 * 8 + 4, 0x31);
    f.picture.SetPixelIndex(5 * 8 + 4, 2 * 8 + 4, 0x72);
    ScreenImportResult result = ImportScreen(f.shape, f.picture, f.tiles, f.map);
    EXPECT_FALSE(result.import);
    EXPECT_NE(result.why.find("column 5, row 2 (pixels 40,16)"), std::string::npos) << result.why;
    EXPECT_NE(result.why.find("banks "), std::string::npos) << result.why;

    // 1024 different cells over 40 old tiles: 1064 tiles, 40 past 1024.
    Fixture g;
    for (int cy = 0; cy < 32; ++cy)
        for (int cx = 0; cx < 32; ++cx) {
            g.Fill(cx, cy, 0);
            g.picture.SetPixelIndex(cx * 8, cy * 8, static_cast<uint8_t>(cx & 15));
            g.picture.SetPixelIndex(cx * 8 + 1, cy * 8, static_cast<uint8_t>(cy & 15));
            g.picture.SetPixelIndex(cx * 8 + 2, cy * 8 + 5, static_cast<uint8_t>((cx >> 4) | (cy >> 4) << 1));
        }
    result = ImportScreen(g.shape, g.picture, g.tiles, g.map);
    EXPECT_FALSE(result.import);
    EXPECT_NE(result.why.find("more than the 1024"), std::string::npos) << result.why;
    // A smaller room (the VRAM before the screen block) is named the same way.
    Fixture h;
    h.Fill(0, 0, 3);
    h.Fill(1, 0, 4);
    result = ImportScreen(h.shape, h.picture, h.tiles, h.map, 41);
    EXPECT_FALSE(result.import);
    EXPECT_NE(result.why.find("42 tiles (2 of them new), 1 more than the 41"), std::string::npos) << result.why;
    EXPECT_TRUE(ImportScreen(h.shape, h.picture, h.tiles, h.map, 42).import);
    // A picture of another size.
    CIndexedBitmap small;
    small.Create(8, 8, 8);
    EXPECT_FALSE(ImportScreen(h.shape, small, h.tiles, h.map).import);
}

TEST(ScreenImportTest, TheRoomBeforeTheScreenBlockIsFromTheCharBaseUpToIt) {
    struct Case {
        VramPlacement place;
        ColorMode mode;
        std::optional<int32_t> tiles;
    };
    const Case cases[] = {
        {{1, 30}, ColorMode::bpp4, 1408},  // the demo's title: tiles at 0x06004000, map at 0x0600F000
        {{1, 30}, ColorMode::bpp8, 704},
        {{0, 1}, ColorMode::bpp4, 64},
        {{3, 31}, ColorMode::bpp4, 448},
        {{2, 16}, ColorMode::bpp4, std::nullopt},  // the map at the char base itself
        {{1, 4}, ColorMode::bpp4, std::nullopt},   // the map below the tiles: no wall above them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.place.charBase) + "/" + std::to_string(c.place.screenBlock));
        EXPECT_EQ(TilesBeforeScreenBlock(c.place, c.mode), c.tiles);
    }
}

TEST(ScreenImportTest, RefusesATilesetGrownIntoItsScreenBlock) {
    // 100 old tiles, already past the 64 before screen block 1: the game's, kept as it is.
    Fixture f;
    for (int t = 40; t < 100; ++t) {
        const std::vector<uint8_t> tile = Tile4(t);
        f.tiles.insert(f.tiles.end(), tile.begin(), tile.end());
    }
    const VramPlacement place{0, 1};
    ScreenImportResult result = ImportScreen(f.shape, f.picture, f.tiles, f.map, 0, place);
    ASSERT_TRUE(result.import) << result.why;
    EXPECT_EQ(result.import->tiles, f.tiles);
    // One new tile grows it: refused, naming the room and where the screen block is.
    f.Fill(3, 3, 5);
    result = ImportScreen(f.shape, f.picture, f.tiles, f.map, 0, place);
    EXPECT_FALSE(result.import);
    EXPECT_EQ(result.why, "The tileset needs 101 tiles; the room before the screen block at 0x06000800 holds 64. "
                          "Nothing was imported.");
    // The same edit with the map far above the tiles fits; so does no place at all.
    EXPECT_TRUE(ImportScreen(f.shape, f.picture, f.tiles, f.map, 0, VramPlacement{0, 31}).import);
    EXPECT_TRUE(ImportScreen(f.shape, f.picture, f.tiles, f.map).import);
    // A room wider than the entries can address leaves the entries' limit to speak.
    Fixture g;
    for (int cy = 0; cy < 32; ++cy)
        for (int cx = 0; cx < 32; ++cx) {
            g.Fill(cx, cy, 0);
            g.picture.SetPixelIndex(cx * 8, cy * 8, static_cast<uint8_t>(cx & 15));
            g.picture.SetPixelIndex(cx * 8 + 1, cy * 8, static_cast<uint8_t>(cy & 15));
            g.picture.SetPixelIndex(cx * 8 + 2, cy * 8 + 5, static_cast<uint8_t>((cx >> 4) | (cy >> 4) << 1));
        }
    result = ImportScreen(g.shape, g.picture, g.tiles, g.map, 0, VramPlacement{1, 30});
    EXPECT_NE(result.why.find("more than the 1024"), std::string::npos) << result.why;
    result = ImportScreen(g.shape, g.picture, g.tiles, g.map, 0, VramPlacement{0, 10});
    EXPECT_NE(result.why.find("needs 1064 tiles; the room before the screen block at 0x06005000 holds 640"),
              std::string::npos)
        << result.why;
}

TEST(ScreenImportTest, AffineScreensHaveNoFlips) {
    const ScreenShape shape = *ScreenShapeFor(ScreenKind::affine, ColorMode::bpp8, 256, 0).shape;
    std::vector<uint8_t> tiles(64);
    for (size_t i = 0; i < 64; ++i) tiles[i] = static_cast<uint8_t>(i + 100);
    const std::vector<uint8_t> map(256, 0);
    CIndexedBitmap picture;
    ASSERT_TRUE(RenderScreen(shape, tiles, map, Colours(), picture));
    // Cell (1,0) becomes tile 0 mirrored: a new tile for an affine screen.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) picture.SetPixelIndex(8 + x, y, tiles[static_cast<size_t>(y * 8 + 7 - x)]);
    const ScreenImportResult result = ImportScreen(shape, picture, tiles, map);
    ASSERT_TRUE(result.import) << result.why;
    EXPECT_EQ(result.import->tiles.size(), 128u);
    EXPECT_EQ(result.import->map[1], 1);
    EXPECT_EQ(result.import->appended, 1);
}

}  // namespace
}  // namespace tovane
