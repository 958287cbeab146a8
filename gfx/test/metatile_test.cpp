// Sprite-sheet order: where each tile of a block goes, and back.
#include "gfx/metatile.h"

#include <gtest/gtest.h>

#include <numeric>

#include "gfx/render.h"

namespace tovane {
namespace {

TEST(Metatile, ParsesWxH) {
    EXPECT_EQ(ParseMetatile("2x4")->width, 2);
    EXPECT_EQ(ParseMetatile("2X4")->height, 4);
    for (const char* bad : {"", "2", "x2", "2x", "0x1", "65x1", "2x2x2", "-1x2", "a x b"}) EXPECT_FALSE(ParseMetatile(bad)) << bad;
}

TEST(Metatile, PlacesGoMetatileByMetatile) {
    // 4 x 4 tiles in 2 x 2 metatiles: the first metatile is the top-left square.
    EXPECT_EQ(MetatilePlaces(4, 4, {2, 2}),
              (std::vector<int32_t>{0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}));
    // 1 x 2 (tall sprites) across a row of 3.
    EXPECT_EQ(MetatilePlaces(3, 2, {1, 2}), (std::vector<int32_t>{0, 3, 1, 4, 2, 5}));
    std::vector<int32_t> plain(6);
    std::iota(plain.begin(), plain.end(), 0);
    EXPECT_EQ(MetatilePlaces(3, 2, {1, 1}), plain);
    EXPECT_TRUE(MetatilePlaces(3, 2, {2, 1}).empty());  // not whole metatiles
    EXPECT_TRUE(MetatilePlaces(4, 3, {2, 2}).empty());
}

TEST(Metatile, LayoutAndReadBackAreInverse) {
    std::vector<uint8_t> tiles(6 * 32);
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>(i / 32 + 1);  // tile k all k + 1
    // 6 tiles, 4 wide, 2 x 2 metatiles: one band of two rows, the second metatile half empty.
    const std::vector<uint8_t> laid = MetatileToRowMajor(tiles.data(), static_cast<int32_t>(tiles.size()), 32, 4, {2, 2});
    ASSERT_EQ(laid.size(), 8u * 32);
    const std::vector<uint8_t> firstOfEach = [&] {
        std::vector<uint8_t> v;
        for (size_t p = 0; p < 8; ++p) v.push_back(laid[p * 32]);
        return v;
    }();
    EXPECT_EQ(firstOfEach, (std::vector<uint8_t>{1, 2, 5, 6, 3, 4, 0, 0}));
    const std::vector<uint8_t> back = RowMajorToMetatile(laid.data(), 32, 4, 2, {2, 2});
    EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), back.begin()));

    // Rendering in this order draws tile 2 below tile 0.
    CIndexedBitmap picture;
    RenderInMetatileOrder(tiles.data(), picture, 4, static_cast<int>(tiles.size()), ColorMode::bpp4, {2, 2});
    ASSERT_EQ(picture.GetWidth(), 32);
    ASSERT_EQ(picture.GetHeight(), 16);
    EXPECT_EQ(picture.GetPixelIndex(0, 8), 3 & 0xF);
    EXPECT_EQ(picture.GetPixelIndex(16, 0), 5 & 0xF);
    RenderInMetatileOrder(tiles.data(), picture, 3, static_cast<int>(tiles.size()), ColorMode::bpp4, {2, 2});
    EXPECT_FALSE(picture.HasBitmap());
}

}  // namespace
}  // namespace tovane
