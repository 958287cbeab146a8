// Import by colour: truecolour and indexed pictures mapped onto a palette.
#include "exchange/remap.h"

#include <gtest/gtest.h>

#include <vector>

#include "exchange/palette_file.h"
#include "exchange/picture.h"
#include "gfx/render.h"
#include "tests/picture_fixtures.h"
#include "tests/rom_builder.h"
#include "writeback/tile_encoder.h"

namespace tovane {
namespace {

ColorEntry Rgb(uint8_t r, uint8_t g, uint8_t b) { return ColorEntry{b, g, r, 0}; }

RgbPicture Pixels(int width, int height, const std::vector<uint8_t>& rgb) { return RgbPicture{width, height, rgb}; }

TEST(Remap, NearestInBgr555TiesToTheLowestIndex) {
    const std::vector<ColorEntry> palette = {Rgb(0, 0, 0), Rgb(80, 0, 0), Rgb(0, 80, 0), Rgb(80, 0, 0), Rgb(248, 248, 248)};
    // Exact in BGR555 (low bits differ), nearest, a tie between 1 and 2, a duplicate entry.
    const RgbPicture picture = Pixels(5, 1, {83, 6, 2,   240, 255, 250,   48, 48, 0,   80, 0, 0,   1, 1, 1});
    const RemapOutcome out = RemapToPalette(picture, palette);
    ASSERT_TRUE(out.picture.HasBitmap());
    const std::vector<uint8_t> want = {1, 4, 1, 1, 0};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out.picture.GetPixelIndex(x, 0), want[static_cast<size_t>(x)]) << x;
    EXPECT_EQ(out.distinctColours, 5u);
    EXPECT_EQ(out.unmatched, 2u);  // (240,255,250) and (48,48,0)
    EXPECT_EQ(out.picture.GetSignificantColors(), 5);
    EXPECT_EQ(out.picture.ColorTable()[4], Rgb(248, 248, 248));
    EXPECT_EQ(out.picture.ColorTable()[5], ColorEntry{});

    EXPECT_FALSE(RemapToPalette(picture, {}).picture.HasBitmap());
    EXPECT_FALSE(RemapToPalette(Pixels(5, 1, {1, 2}), palette).picture.HasBitmap());  // fewer bytes than pixels
}

// The committed truecolour fixture: every pixel one of the JASC fixture's 16 colours
// (some off by less than a BGR555 step) but one far from all.
TEST(Remap, TruecolourFixtureOntoAPaletteFile) {
    RgbPicture picture;
    ASSERT_EQ(LoadPictureRgb(std::string(TOVANE_SOURCE_DIR) + "/tests/fixtures/truecolour.png", picture),
              LoadResult::loaded);
    ASSERT_EQ(picture.width, 16);
    const PaletteRead palette = ReadPaletteFile(std::string(TOVANE_SOURCE_DIR) + "/tests/fixtures/sixteen.pal");
    ASSERT_EQ(palette.result, PaletteFileResult::read);
    const RemapOutcome out = RemapToPalette(picture, palette.colours);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            if (x || y) {
                ASSERT_EQ(out.picture.GetPixelIndex(x, y), (x + y) % 16) << x << "," << y;
            }
    EXPECT_EQ(out.unmatched, 1u);
    // An indexed picture cannot be read as truecolour by the indexed reader.
    CIndexedBitmap indexed;
    EXPECT_EQ(LoadPicture(std::string(TOVANE_SOURCE_DIR) + "/tests/fixtures/truecolour.png", indexed),
              LoadResult::notIndexed);
}

// Tiles shown with a palette, saved with the colours in another order (so other
// indices), and remapped onto the first palette: the same tiles.
TEST(Remap, AReorderedPaletteGivesTheSameTiles) {
    const std::vector<uint8_t> tiles = test::TileLikeBytes(32 * 8, 3);
    std::vector<ColorEntry> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back(Rgb(static_cast<uint8_t>(8 * i), static_cast<uint8_t>(248 - 16 * (i % 8)), static_cast<uint8_t>(i * 40 % 256 & 0xF8)));
    CIndexedBitmap shown;
    RenderTiles(tiles.data(), shown, 4, static_cast<int>(tiles.size()), ColorMode::bpp4);
    // Reorder: index i of the picture becomes 15 - i, with the colour moved along.
    CIndexedBitmap reordered = shown;
    std::vector<ColorEntry> reversed(palette.rbegin(), palette.rend());
    ApplyPaletteColours(reordered, reversed);
    for (int y = 0; y < reordered.GetHeight(); ++y)
        for (int x = 0; x < reordered.GetWidth(); ++x)
            reordered.SetPixelIndex(x, y, static_cast<uint8_t>(15 - shown.GetPixelIndex(x, y)));
    const std::vector<uint8_t> file = EncodePicture(reordered, PictureFormat::png);
    RgbPicture rgb;
    ASSERT_EQ(DecodePictureRgb(file.data(), file.size(), rgb), LoadResult::loaded);
    const RemapOutcome out = RemapToPalette(rgb, palette);
    EXPECT_EQ(out.unmatched, 0u);
    std::vector<uint8_t> back(32768), words(512);
    ASSERT_EQ(EncodeTiles(out.picture, ColorMode::bpp4, back.data(), words.data()), static_cast<int32_t>(tiles.size()));
    back.resize(tiles.size());
    EXPECT_EQ(back, tiles);
}

TEST(Remap, TruecolourPngsOfEveryKindReadAsRgb) {
    struct Case {
        int colorType, bitDepth, channels;
    };
    for (const Case c : {Case{2, 8, 3}, Case{6, 8, 4}, Case{4, 8, 2}, Case{0, 16, 1}, Case{2, 16, 3}}) {
        SCOPED_TRACE(c.colorType * 100 + c.bitDepth);
        test::PngLayout layout;
        layout.width = 3;
        layout.height = 2;
        layout.colorType = c.colorType;
        layout.bitDepth = c.bitDepth;
        for (int i = 0; i < 6 * c.channels; ++i)
            layout.samples.push_back(static_cast<uint16_t>(c.bitDepth == 16 ? i * 2000 : i * 10));
        RgbPicture picture;
        const std::vector<uint8_t> file = test::MakePng(layout);
        ASSERT_EQ(DecodePictureRgb(file.data(), file.size(), picture), LoadResult::loaded);
        ASSERT_EQ(picture.rgb.size(), 18u);
        // The second pixel's first component.
        const int sample = c.channels;
        const int want = c.bitDepth == 16 ? sample * 2000 >> 8 : sample * 10;
        EXPECT_EQ(picture.rgb[3], want);
    }
    const std::vector<uint8_t> junk = {1, 2, 3};
    RgbPicture picture;
    EXPECT_EQ(DecodePictureRgb(junk.data(), junk.size(), picture), LoadResult::unreadable);
}

}  // namespace
}  // namespace tovane
