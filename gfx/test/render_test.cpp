/*
 * Checks how RenderTiles turns raw tile bytes into an 8-bit indexed bitmap: the pixel order within
 * a tile, the placement of tiles in rows, the grey colour table and the result code. Most layout
 * tests use tiles of one solid value, so that CellValues can reduce a picture to one number per
 * 8x8 cell. The two modes differ when the data does not fill a row, and the expected sizes spell
 * that out. A last group compares pictures and colour tables with a slower reference renderer over
 * many lengths and widths, and checks that a reused bitmap keeps nothing of its former picture.
 */
#include "gfx/render.h"

#include <gtest/gtest.h>

#include <vector>

#include "bench/reference/corpus.h"
#include "bench/reference/gfx_reference.h"
#include "gfx/palette.h"

namespace tovane {
namespace {

// A 16-colour tile whose every pixel has the value v.
std::vector<uint8_t> SolidTile16(uint8_t v) { return std::vector<uint8_t>(32, static_cast<uint8_t>(v | v << 4)); }

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// The value of each 8x8 cell of the picture, when the cell is solid; -1 otherwise.
std::vector<int> CellValues(const CIndexedBitmap& bitmap) {
    std::vector<int> cells;
    for (int cy = 0; cy < bitmap.GetHeight() / 8; ++cy) {
        for (int cx = 0; cx < bitmap.GetWidth() / 8; ++cx) {
            // The top left pixel is the reference for its cell. After one mismatch value is -1,
            // which no pixel index equals, so the cell stays marked as mixed.
            int value = bitmap.GetPixelIndex(8 * cx, 8 * cy);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    if (bitmap.GetPixelIndex(8 * cx + x, 8 * cy + y) != value) value = -1;
            cells.push_back(value);
        }
    }
    return cells;
}

TEST(RenderTiles, NibbleOrderAndByteOrderInsideATile) {
    CIndexedBitmap bitmap;
    std::vector<uint8_t> tile(32, 0);
    // The low nibble is the left pixel: 0x21 puts 1 at x = 0 and 2 at x = 1.
    tile[0] = 0x21;
    tile[4 * 5 + 3] = 0xB7;  // line 5, pixels 6 and 7
    ASSERT_EQ(RenderTiles(tile.data(), bitmap, 1, 32, ColorMode::bpp4), 0);
    EXPECT_EQ(bitmap.GetPixelIndex(0, 0), 1);
    EXPECT_EQ(bitmap.GetPixelIndex(1, 0), 2);
    EXPECT_EQ(bitmap.GetPixelIndex(6, 5), 7);
    EXPECT_EQ(bitmap.GetPixelIndex(7, 5), 0xB);

    std::vector<uint8_t> tile256(64, 0);
    tile256[8 * 3 + 5] = 200;
    ASSERT_EQ(RenderTiles(tile256.data(), bitmap, 1, 64, ColorMode::bpp8), 0);
    EXPECT_EQ(bitmap.GetPixelIndex(5, 3), 200);
    EXPECT_EQ(bitmap.GetPixelIndex(4, 3), 0);
}

TEST(RenderTiles, PlacementAndRowCounts) {
    // Tiles of distinct values, followed by stale bytes the renderer must not show.
    std::vector<uint8_t> data16;
    // Three tiles of 32 bytes make the 96 bytes most cases pass as length. The fourth tile lies
    // beyond that, so a renderer reading too far would show 14 in a cell expected to be 0.
    for (uint8_t v = 1; v <= 3; ++v) Append(data16, SolidTile16(v));
    Append(data16, SolidTile16(0xE));
    std::vector<uint8_t> data256;
    for (uint8_t v = 1; v <= 3; ++v) Append(data256, std::vector<uint8_t>(64, static_cast<uint8_t>(10 * v)));
    Append(data256, std::vector<uint8_t>(64, 0xEE));

    // The mode is the number handed to ColorModeFromDialog, 0 for the 16-colour cases and 1 for
    // the 256-colour ones; cells lists the expected values row by row.
    struct Case {
        const char* what;
        const std::vector<uint8_t>* data;
        int tilesPerRow, length, mode, width, height;
        std::vector<int> cells;
    };
    // Three tiles at two per row show the difference between the modes: 16 colours round up to two
    // rows and fill the gap with 0, while 256 colours keep the one whole row. With 48 bytes the
    // second tile is half data and half 0, hence the -1. With 40 bytes at one per row, the 8 spare
    // bytes do not open a second row.
    const std::vector<Case> cases = {
        {"16: partial last row drawn, its missing tile as 0", &data16, 2, 96, 0, 16, 16, {1, 2, 3, 0}},
        {"16: one row", &data16, 3, 96, 0, 24, 8, {1, 2, 3}},
        {"16: one column", &data16, 1, 96, 0, 8, 24, {1, 2, 3}},
        {"16: wider than the data", &data16, 5, 96, 0, 40, 8, {1, 2, 3, 0, 0}},
        {"16: a tile's missing bytes are 0", &data16, 2, 48, 0, 16, 8, {1, -1}},
        {"16: a partial tile in no row is not drawn", &data16, 1, 40, 0, 8, 8, {1}},
        {"256: partial last row left out", &data256, 2, 192, 1, 16, 8, {10, 20}},
        {"256: whole rows", &data256, 1, 192, 1, 8, 24, {10, 20, 30}},
        {"256: bytes of a tile past a row are ignored", &data256, 1, 100, 1, 8, 8, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CIndexedBitmap bitmap;
        ASSERT_EQ(RenderTiles(c.data->data(), bitmap, c.tilesPerRow, c.length, ColorModeFromDialog(c.mode)), 0);
        EXPECT_EQ(bitmap.GetWidth(), c.width);
        EXPECT_EQ(bitmap.GetHeight(), c.height);
        EXPECT_EQ(bitmap.GetBPP(), 8);
        EXPECT_EQ(CellValues(bitmap), c.cells);
    }

    // The 48-byte case: the first half of tile 1 is data (value 2), the rest is 0.
    CIndexedBitmap bitmap;
    RenderTiles(data16.data(), bitmap, 2, 48, ColorMode::bpp4);
    EXPECT_EQ(bitmap.GetPixelIndex(8, 3), 2);
    EXPECT_EQ(bitmap.GetPixelIndex(15, 3), 2);
    EXPECT_EQ(bitmap.GetPixelIndex(8, 4), 0);
    EXPECT_EQ(bitmap.GetPixelIndex(15, 7), 0);
}

TEST(RenderTiles, NothingToDrawLeavesTheSurfaceEmpty) {
    const std::vector<uint8_t> data(256, 0x11);
    struct Case {
        int length, tilesPerRow, mode, result;
    };
    // Only a length of 0 reports kRenderNoData. Less than one tile, less than one whole row in 256
    // colours (100 bytes is one tile where a row needs two) and zero tiles per row all return 0,
    // yet leave no picture either.
    for (const Case c : {Case{0, 1, 0, kRenderNoData}, Case{0, 1, 1, kRenderNoData}, Case{31, 1, 0, 0},
                         Case{100, 2, 1, 0}, Case{63, 1, 1, 0}, Case{64, 0, 0, 0}}) {
        CIndexedBitmap bitmap;
        // The bitmap starts out with a picture, so the check below proves that the call removed it
        // and not merely that none was made.
        ASSERT_TRUE(bitmap.Create(8, 8, 8));
        EXPECT_EQ(RenderTiles(data.data(), bitmap, c.tilesPerRow, c.length, ColorModeFromDialog(c.mode)), c.result) << c.length;
        EXPECT_FALSE(bitmap.HasBitmap()) << c.length;
    }
}

TEST(RenderTiles, LeavesTheModesGreyRampAndItsColourCount) {
    const std::vector<uint8_t> data(64, 0);
    CIndexedBitmap bitmap;
    RenderTiles(data.data(), bitmap, 1, 64, ColorMode::bpp4);
    EXPECT_EQ(bitmap.GetSignificantColors(), 16);
    for (int i = 0; i < 256; ++i) {
        // The 16 greys are 16 apart and run from 0 to 240, not to 255. Entries from 16 on must
        // equal a default ColorEntry.
        const auto grey = static_cast<uint8_t>(i < 16 ? 16 * i : 0);
        const ColorEntry expected = i < 16 ? ColorEntry{grey, grey, grey, 255} : ColorEntry{};
        EXPECT_EQ(bitmap.ColorTable()[i], expected) << i;
    }
    // The same bitmap is used again, so the table of 16 greys must be replaced in full by 256
    // greys one apart.
    RenderTiles(data.data(), bitmap, 1, 64, ColorMode::bpp8);
    EXPECT_EQ(bitmap.GetSignificantColors(), 256);
    for (int i = 0; i < 256; ++i) {
        const auto grey = static_cast<uint8_t>(i);
        EXPECT_EQ(bitmap.ColorTable()[i], (ColorEntry{grey, grey, grey, 255})) << i;
    }
}

// The fast renderer against the plain one that sets every pixel by colour.
TEST(RenderTiles, SameAsTheReferenceForManyShapes) {
    const std::vector<uint8_t> data = reference::RandomBytes(4096, 7);
    for (const int mode : {0, 1}) {
        // The lengths 100 and 1000 are multiples of neither tile size, so they end inside a tile:
        // 100 is three 16-colour tiles and 4 bytes, or one 256-colour tile and 36 bytes. The
        // longest length equals the size of the data.
        for (const int length : {32, 64, 100, 192, 1000, 2048, 4096}) {
            for (const int tilesPerRow : {1, 2, 3, 5, 8, 13, 64}) {
                CIndexedBitmap fast, plain;
                const int a = RenderTiles(data.data(), fast, tilesPerRow, length, ColorModeFromDialog(mode));
                const int b = reference::RenderTilesByColor(data.data(), plain, tilesPerRow, length, ColorModeFromDialog(mode));
                ASSERT_EQ(a, b);
                // The sizes must agree before the pixel loops, which take their bounds from the
                // fast picture and read both.
                ASSERT_EQ(fast.GetWidth(), plain.GetWidth()) << mode << " " << length << " " << tilesPerRow;
                ASSERT_EQ(fast.GetHeight(), plain.GetHeight()) << mode << " " << length << " " << tilesPerRow;
                for (int y = 0; y < fast.GetHeight(); ++y)
                    for (int x = 0; x < fast.GetWidth(); ++x)
                        ASSERT_EQ(fast.GetPixelIndex(x, y), plain.GetPixelIndex(x, y))
                            << mode << " " << length << " " << tilesPerRow << " at " << x << "," << y;
                for (int i = 0; i < 256; ++i) ASSERT_EQ(fast.ColorTable()[i], plain.ColorTable()[i]);
            }
        }
    }
}

TEST(RenderTiles, ANewRenderReplacesThePreviousPicture) {
    const std::vector<uint8_t> bright(2048, 0xFF);
    const std::vector<uint8_t> dark(64, 0x00);
    CIndexedBitmap bitmap;
    // This first picture is 64 by 64 pixels of index 15: 64 tiles, 8 per row. The second is two
    // tiles in one column, so a leftover size or pixel would show in the checks.
    RenderTiles(bright.data(), bitmap, 8, 2048, ColorMode::bpp4);
    RenderTiles(dark.data(), bitmap, 1, 64, ColorMode::bpp4);
    EXPECT_EQ(bitmap.GetWidth(), 8);
    EXPECT_EQ(bitmap.GetHeight(), 16);
    EXPECT_EQ(CellValues(bitmap), (std::vector<int>{0, 0}));
}

}  // namespace
}  // namespace tovane
