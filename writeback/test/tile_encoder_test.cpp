#include "writeback/tile_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "bench/reference/corpus.h"
#include "bench/reference/gfx_reference.h"
#include "formats/workspace.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "platform/user_error.h"

namespace tovane {
namespace {

class TileEncoder : public ::testing::Test {
protected:
    // Runs the mode's encoder into fresh buffers filled with a marker byte.
    int32_t Encode(CIndexedBitmap& bitmap, int mode) {
        tiles.assign(CBlockWorkspace::kMaxEncodeSize, 0xCD);
        palette.assign(512, 0xCD);
        return EncodeTiles(bitmap, ColorModeFromDialog(mode), tiles.data(), palette.data());
    }
    uint16_t Word(int i) const { return PaletteWordAt(palette.data() + 2 * i); }

    std::unique_ptr<CBlockWorkspace> ws = std::make_unique<CBlockWorkspace>();
    std::vector<uint8_t> tiles;
    std::vector<uint8_t> palette;
};

TEST_F(TileEncoder, LayoutOfBothModes) {
    CIndexedBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(16, 8, 4));
    bitmap.SetPixelIndex(0, 0, 1);
    bitmap.SetPixelIndex(1, 0, 2);
    bitmap.SetPixelIndex(7, 7, 0xA);
    bitmap.SetPixelIndex(8, 1, 5);  // tile 1, line 1, pixel 0
    ASSERT_EQ(Encode(bitmap, 0), 64);
    EXPECT_EQ(tiles[0], 0x21);
    EXPECT_EQ(tiles[31], 0xA0);
    EXPECT_EQ(tiles[32 + 4], 0x05);
    EXPECT_EQ(tiles[64], 0xCD) << "nothing written past the tile data";

    ASSERT_TRUE(bitmap.Create(16, 16, 8));
    bitmap.SetPixelIndex(3, 2, 77);    // tile 0
    bitmap.SetPixelIndex(8, 0, 200);   // tile 1
    bitmap.SetPixelIndex(15, 15, 9);   // tile 3, last byte
    ASSERT_EQ(Encode(bitmap, 1), 256);
    EXPECT_EQ(tiles[8 * 2 + 3], 77);
    EXPECT_EQ(tiles[64], 200);
    EXPECT_EQ(tiles[255], 9);
}

TEST_F(TileEncoder, OnlyWholeTilesAreEncoded) {
    struct Case {
        int width, height, mode;
        int32_t length;
    };
    for (const Case c : {Case{12, 8, 0, 32}, Case{8, 7, 0, 0}, Case{64, 64, 1, 4096}, Case{17, 23, 1, 256},
                         Case{7, 100, 1, 0}}) {
        CIndexedBitmap bitmap;
        ASSERT_TRUE(bitmap.Create(c.width, c.height, 8));
        for (int x = 0; x < c.width; ++x)
            for (int y = 0; y < c.height; ++y) bitmap.SetPixelIndex(x, y, static_cast<uint8_t>(x >= 8 ? 3 : 1));
        EXPECT_EQ(TileDataLength(bitmap, ColorModeFromDialog(c.mode)), c.length);
        EXPECT_EQ(Encode(bitmap, c.mode), c.length) << c.width << "x" << c.height;
        EXPECT_EQ(tiles[static_cast<size_t>(c.length)], 0xCD);
        if (c.width == 12) {
            for (int i = 0; i < 32; ++i) EXPECT_EQ(tiles[static_cast<size_t>(i)], 0x11) << "columns 8-11 not read";
        }
        // The palette words come out even without a whole tile.
        EXPECT_EQ(palette[2 * (c.mode == 0 ? 16 : 256) - 1], 0x00);
    }
}

TEST_F(TileEncoder, PaletteWordsFromTheColourTable) {
    CIndexedBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(8, 8, 8));
    const ColorEntry entries[3] = {{8, 128, 255, 0}, {248, 248, 248, 255}, {7, 7, 7, 0}};
    bitmap.SetColorTable(0, 3, entries);
    bitmap.SetColorTable(200, 1, entries);
    Encode(bitmap, 0);
    EXPECT_EQ(palette[0], 0x1F);
    EXPECT_EQ(palette[1], 0x06);
    EXPECT_EQ(Word(1), 0x7FFF);
    EXPECT_EQ(Word(2), 0x0000);
    EXPECT_EQ(palette[32], 0xCD) << "16-colour mode writes 32 bytes";
    Encode(bitmap, 1);
    EXPECT_EQ(Word(200), 0x061F);
    EXPECT_EQ(Word(255), 0x0000);

    // Entries the picture does not have give black; no picture gives all black.
    ASSERT_TRUE(bitmap.Create(8, 8, 1));
    const ColorEntry white{255, 255, 255, 0};
    bitmap.SetColorTable(1, 1, &white);
    Encode(bitmap, 1);
    EXPECT_EQ(Word(1), 0x7FFF);
    for (int i = 2; i < 256; ++i) ASSERT_EQ(Word(i), 0) << i;
    CIndexedBitmap none;
    EXPECT_EQ(Encode(none, 0), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Word(i), 0);
    EXPECT_EQ(tiles[0], 0xCD);
}

// In 16-colour mode an index of 16 or more is taken modulo 16 in a picture of more than
// 16 entries (a sheet of several banks), and counts by its colour against the grey ramp
// in one of at most 16 (the earlier rule, for every picture).
TEST_F(TileEncoder, IndicesOfSixteenAndUpInSixteenColourMode) {
    CIndexedBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(8, 8, 8));
    const ColorEntry grey30{0x30, 0x30, 0x30, 0};
    const ColorEntry greyF0{0xF0, 0xF0, 0xF0, 77};
    const ColorEntry orange{0x00, 0x80, 0xF0, 255};
    const ColorEntry nearGrey{0x30, 0x30, 0x31, 255};
    bitmap.SetColorTable(20, 1, &grey30);
    bitmap.SetColorTable(21, 1, &greyF0);
    bitmap.SetColorTable(22, 1, &orange);
    bitmap.SetColorTable(23, 1, &nearGrey);
    // Entry 5 has a colour of its own: an index below 16 is itself whatever its colour.
    bitmap.SetColorTable(5, 1, &orange);
    const uint8_t indices[] = {20, 21, 22, 23, 5, 15, 255, 0};
    for (int x = 0; x < 8; ++x) bitmap.SetPixelIndex(x, 0, indices[x]);
    const std::vector<ColorEntry> before(bitmap.ColorTable(), bitmap.ColorTable() + 256);

    struct Case {
        int significant;  // 0: the whole table, 256 entries
        std::array<uint8_t, 4> firstLine;
    };
    for (const Case c : {Case{0, {0x54, 0x76, 0xF5, 0x0F}}, Case{17, {0x54, 0x76, 0xF5, 0x0F}},
                         Case{16, {0xF3, 0x00, 0xF5, 0x00}}}) {
        SCOPED_TRACE(c.significant);
        bitmap.SetSignificantColors(c.significant);
        EXPECT_EQ(PictureEntries(bitmap), c.significant ? c.significant : 256);
        ASSERT_EQ(Encode(bitmap, 0), 32);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(tiles[i], c.firstLine[i]) << i;
        if (c.significant == 16) {
            // The same rule as the plain encoder that compares colours.
            const auto plain = reference::EncodeTilesByColor(bitmap, ColorMode::bpp4);
            EXPECT_EQ(std::vector<uint8_t>(tiles.begin(), tiles.begin() + 32), plain.tiles);
            EXPECT_EQ(std::vector<uint8_t>(palette.begin(), palette.begin() + 32), plain.palette);
            bitmap.SetColorTable(0, 256, before.data());  // the plain encoder puts its ramp in
        }
        // The encoder itself changes nothing.
        EXPECT_EQ(std::vector<ColorEntry>(bitmap.ColorTable(), bitmap.ColorTable() + 256), before);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(bitmap.GetPixelIndex(x, 0), indices[x]);
        // Five pixels are 16 or more; the report says what became of them.
        EXPECT_EQ(CountIndicesOf16AndUp(bitmap), 5);
        const std::string report = HighIndexReport(bitmap, ColorMode::bpp4);
        EXPECT_NE(report.find("5 pixels"), std::string::npos) << report;
        EXPECT_NE(report.find(c.significant == 16 ? "grey ramp" : "modulo 16"), std::string::npos) << report;
        EXPECT_EQ(HighIndexReport(bitmap, ColorMode::bpp8), "");
    }

    // In 256-colour mode every index is itself.
    ASSERT_EQ(Encode(bitmap, 1), 64);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(tiles[static_cast<size_t>(x)], indices[x]);
}

// A 256-colour render of four banks, encoded in 16-colour mode, gives each pixel's place
// in its bank: the tiles equal the indices modulo 16.
TEST_F(TileEncoder, AnEightBitSheetGivesItsIndicesModuloSixteen) {
    const std::vector<uint8_t> data = reference::RandomBytes(64 * 6, 41);
    CIndexedBitmap bitmap;
    RenderTiles(data.data(), bitmap, 3, static_cast<int>(data.size()), ColorMode::bpp8);
    ASSERT_EQ(bitmap.GetSignificantColors(), 256);
    ASSERT_EQ(Encode(bitmap, 0), 6 * 32);
    CIndexedBitmap back;
    RenderTiles(tiles.data(), back, 3, 6 * 32, ColorMode::bpp4);
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x)
            ASSERT_EQ(back.GetPixelIndex(x, y), bitmap.GetPixelIndex(x, y) % 16) << x << "," << y;
    EXPECT_GT(CountIndicesOf16AndUp(bitmap), 0);
}

TEST_F(TileEncoder, RendersEncodeBackToTheirBytes) {
    const std::vector<uint8_t> area = reference::RandomBytes(512, 8);
    for (const int mode : {0, 1}) {
        for (const int length : {64, 96, 1024, 6144, 32768}) {
            const std::vector<uint8_t> data = reference::TileLikeBytes(static_cast<size_t>(length), 3);
            const int tileBytes = mode == 0 ? 32 : 64;
            for (const int tilesPerRow : {1, 2, 3, 16}) {
                if (length / tileBytes < tilesPerRow && mode == 1) continue;
                CIndexedBitmap bitmap;
                RenderTiles(data.data(), bitmap, tilesPerRow, length, ColorModeFromDialog(mode));
                ApplyPaletteArea(bitmap, area.data());  // any colours: indices alone count
                // Whole rows come back as they were; a partial row of 16-colour tiles comes
                // back with the missing tiles as zero bytes.
                const int tileCount = length / tileBytes;
                const int expectedTiles = mode == 0 ? (tileCount + tilesPerRow - 1) / tilesPerRow * tilesPerRow
                                                    : tileCount / tilesPerRow * tilesPerRow;
                if (expectedTiles * tileBytes > CBlockWorkspace::kMaxEncodeSize) {
                    // 1024 tiles three to a row: the padded last row would overrun a block.
                    EXPECT_THROW(Encode(bitmap, mode), UserError);
                    continue;
                }
                const int32_t n = Encode(bitmap, mode);
                ASSERT_EQ(n, expectedTiles * tileBytes) << mode << " " << length << " " << tilesPerRow;
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(tiles[static_cast<size_t>(i)], i < length ? data[static_cast<size_t>(i)] : 0)
                        << mode << " " << length << " " << tilesPerRow << " byte " << i;
            }
        }
    }
}

TEST_F(TileEncoder, RefusesAPictureOverABlockBeforeWritingAnything) {
    struct Case {
        int width, height, mode;
        bool fits;
    };
    for (const Case c : {Case{256, 256, 0, true}, Case{256, 264, 0, false}, Case{256, 128, 1, true},
                         Case{264, 128, 1, false}, Case{8192, 8, 1, false}}) {
        CIndexedBitmap bitmap;
        ASSERT_TRUE(bitmap.Create(c.width, c.height, 8));
        if (c.fits) {
            EXPECT_EQ(Encode(bitmap, c.mode), 32768);
            continue;
        }
        try {
            Encode(bitmap, c.mode);
            ADD_FAILURE() << c.width << "x" << c.height << " was encoded";
        } catch (const UserError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(std::to_string((c.width / 8) * (c.height / 8)) + " tiles"), std::string::npos) << text;
            EXPECT_NE(text.find(c.mode == 0 ? "at most 1024 tiles" : "at most 512 tiles"), std::string::npos) << text;
        }
        EXPECT_EQ(tiles[0], 0xCD);
        EXPECT_EQ(palette[0], 0xCD);
    }
    CIndexedBitmap big;
    ASSERT_TRUE(big.Create(256, 264, 8));
    EXPECT_EQ(TileDataLength(big, ColorMode::bpp4), 33792);
}

}  // namespace
}  // namespace tovane
