#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scan/sizing.h"

namespace tovane {
namespace {

TEST(SizingTest, IntSqrtIsTheFloorRootOverTheRangeItServes) {
    EXPECT_EQ(IntSqrt(0), 0);
    EXPECT_EQ(IntSqrt(1), 0);  // the bisection never reaches mid = 1 for n = 1
    for (int32_t n = 2; n <= 131072; ++n) {
        const auto root = static_cast<int32_t>(std::sqrt(static_cast<double>(n)));
        ASSERT_EQ(IntSqrt(n), root) << n;
    }
}

TEST(SizingTest, IntSqrtOfLargeValuesStaysDefined) {
    // Past the range the 20 steps do not reach the root, but nothing may overflow.
    for (const int32_t n : {1 << 24, 1 << 30, std::numeric_limits<int32_t>::max()}) {
        const int32_t r = IntSqrt(n);
        EXPECT_GE(r, 0);
        EXPECT_LE(r, n);
    }
}

TEST(SizingTest, StartWidthAndTileCount) {
    const struct {
        int32_t length, start, tiles16, tiles256;
    } cases[] = {
        // Whole tiles only: 32 bytes each in 16 colours, 64 in 256.
        {0, 1, 0, 0},          {31, 1, 0, 0},       {40, 1, 1, 0},           {64, 1, 2, 1},
        {96, 1, 3, 1},         {1024, 5, 32, 16},   {8192, 16, 256, 128},    {32736, 31, 1023, 511},
        {65536, 45, 2048, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(StartTilesPerRow(c.length), c.start);
        EXPECT_EQ(TileCount(c.length, ColorMode::bpp4), c.tiles16);
        EXPECT_EQ(TileCount(c.length, ColorMode::bpp8), c.tiles256);
    }
}

TEST(SizingTest, DivisorSearches) {
    const struct {
        int32_t width, tiles, up, down;
    } cases[] = {
        {3, 12, 3, 3},   {5, 12, 6, 4},   {7, 12, 12, 6},  {11, 12, 12, 6}, {12, 12, 12, 12},
        {2, 7, 7, 1},    {6, 7, 7, 1},    {5, 32, 8, 4},   {1, 1, 1, 1},
        // A tile count of 0: every width divides it, no step is taken.
        {5, 0, 5, 5},    {1, 0, 1, 1},
        // Widths outside 1..tile count are brought into it first.
        {0, 12, 1, 1},   {-4, 7, 1, 1},   {20, 12, 12, 12}, {9, 7, 7, 7},   {0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " of " << c.tiles);
        EXPECT_EQ(SearchUp(c.width, c.tiles), c.up);
        EXPECT_EQ(SearchDown(c.width, c.tiles), c.down);
    }
}

TEST(SizingTest, FirstWidthOfABlockDividesItsTileCount) {
    // What Open File does: start width, then upward to a divisor.
    EXPECT_EQ(SearchUp(StartTilesPerRow(64), TileCount(64, ColorMode::bpp4)), 1);
    EXPECT_EQ(SearchUp(StartTilesPerRow(1024), TileCount(1024, ColorMode::bpp4)), 8);
    for (int32_t length = 96; length < 32768; length += 32) {
        for (const int32_t mode : {0, 1}) {
            const int32_t tiles = TileCount(length, ColorModeFromDialog(mode));
            const int32_t width = SearchUp(StartTilesPerRow(length), tiles);
            ASSERT_GE(width, 1);
            ASSERT_LE(width, tiles);
            ASSERT_EQ(tiles % width, 0);
        }
    }
}

}  // namespace
}  // namespace tovane
