/*
 * Pins down how CIndexedBitmap handles its size, colour table, pixels and copies, mainly at the
 * edges: refused shapes, ranges running past the table, coordinates outside the picture. Where a
 * test calls Create again it goes on with the same object, so the order of its statements matters.
 * Colour entries are written blue first, while SetPixel takes red first.
 */
#include "gfx/bitmap.h"

#include <gtest/gtest.h>

namespace tovane {
namespace {

TEST(IndexedBitmap, CreateGivesTheSizeAndBlackEntriesAndRefusesBadShapes) {
    CIndexedBitmap bitmap;
    EXPECT_FALSE(bitmap.HasBitmap());
    ASSERT_TRUE(bitmap.Create(16, 8, 8));
    EXPECT_EQ(bitmap.GetWidth(), 16);
    EXPECT_EQ(bitmap.GetHeight(), 8);
    EXPECT_EQ(bitmap.GetBPP(), 8);
    EXPECT_EQ(bitmap.GetMaxColorTableEntries(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(bitmap.ColorTable()[i], ColorEntry{}) << i;

    struct Case {
        int width, height, bpp;
    };
    for (const Case c : {Case{0, 8, 8}, Case{8, 0, 8}, Case{-1, 8, 8}, Case{8, 8, 2}, Case{8, 8, 24},
                         Case{CIndexedBitmap::kMaxDimension + 1, 1, 8}, Case{40000, 40000, 8}}) {
        // A good surface is made before each refused shape, so the checks below show that a failed
        // Create drops the old picture instead of keeping it.
        ASSERT_TRUE(bitmap.Create(8, 8, 8));
        EXPECT_FALSE(bitmap.Create(c.width, c.height, c.bpp)) << c.width << "x" << c.height << "@" << c.bpp;
        EXPECT_FALSE(bitmap.HasBitmap());
        EXPECT_EQ(bitmap.GetWidth(), 0);
        EXPECT_EQ(bitmap.GetBPP(), 0);
    }
}

TEST(IndexedBitmap, ColourTableStopsAtTheTableSize) {
    CIndexedBitmap bitmap;
    const ColorEntry red{0, 0, 255, 255};
    const ColorEntry blue{255, 0, 0, 255};
    const ColorEntry entries[4] = {red, blue, red, blue};

    // Without a bitmap nothing is stored and the caller's entries stay.
    bitmap.SetColorTable(0, 4, entries);
    ColorEntry out[4] = {blue, blue, blue, blue};
    bitmap.GetColorTable(0, 4, out);
    for (const ColorEntry& e : out) EXPECT_EQ(e, blue);

    // A 1-bit surface has two entries: index 2 and up are neither set nor read.
    ASSERT_TRUE(bitmap.Create(8, 8, 1));
    EXPECT_EQ(bitmap.GetMaxColorTableEntries(), 2);
    // Offers entries for indices 1 to 4, of which only index 1 exists; it takes the first of them,
    // red.
    bitmap.SetColorTable(1, 4, entries);
    // Filled with blue beforehand so that slots GetColorTable does not write can be told apart.
    ColorEntry got[4] = {blue, blue, blue, blue};
    bitmap.GetColorTable(0, 4, got);
    EXPECT_EQ(got[0], ColorEntry{});
    EXPECT_EQ(got[1], red);
    EXPECT_EQ(got[2], blue);
    EXPECT_EQ(got[3], blue);
    EXPECT_EQ(bitmap.ColorTable()[2], ColorEntry{});

    ASSERT_TRUE(bitmap.Create(8, 8, 4));
    EXPECT_EQ(bitmap.GetMaxColorTableEntries(), 16);
}

TEST(IndexedBitmap, PixelsByIndexAndByColour) {
    CIndexedBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(4, 2, 8));
    // Entries 1 and 2 differ only in the fourth byte, so an exact match has two candidates and the
    // lower must win.
    const ColorEntry table[4] = {{0, 0, 0, 255}, {10, 20, 30, 255}, {10, 20, 30, 0}, {200, 200, 200, 255}};
    bitmap.SetColorTable(0, 4, table);

    // Lowest equal entry; the fourth byte plays no part.
    bitmap.SetPixel(0, 0, 30, 20, 10);
    EXPECT_EQ(bitmap.GetPixelIndex(0, 0), 1);
    // No equal entry: the nearest one.
    bitmap.SetPixel(1, 0, 190, 199, 210);
    // Entry 3 is off by only 10, 1 and 10 in red, green and blue, far closer than the dark
    // entries.
    EXPECT_EQ(bitmap.GetPixelIndex(1, 0), 3);
    bitmap.SetPixelIndex(2, 1, 3);
    EXPECT_EQ(bitmap.GetPixel(2, 1), table[3]);
    // Outside the picture: nothing is written, 0 is read.
    bitmap.SetPixelIndex(4, 0, 3);
    bitmap.SetPixelIndex(-1, 0, 3);
    EXPECT_EQ(bitmap.GetPixelIndex(4, 0), 0);
    // The picture has rows 0 and 1 only, so y = 2 is just below it.
    EXPECT_EQ(bitmap.GetPixelIndex(0, 2), 0);
    EXPECT_EQ(bitmap.Row(1)[2], 3);

    // A 4-bit surface keeps only four bits of an index.
    ASSERT_TRUE(bitmap.Create(2, 2, 4));
    bitmap.SetPixelIndex(0, 0, 0x1F);
    // 0x1F is 31; its low four bits are 15.
    EXPECT_EQ(bitmap.GetPixelIndex(0, 0), 0x0F);
}

TEST(IndexedBitmap, CopiesAreIndependent) {
    CIndexedBitmap a;
    ASSERT_TRUE(a.Create(8, 8, 8));
    a.SetPixelIndex(3, 3, 9);
    a.SetSignificantColors(16);
    CIndexedBitmap b = a;
    b.SetPixelIndex(3, 3, 1);
    // The write to b must not reach a, which would happen if the two shared their pixels.
    EXPECT_EQ(a.GetPixelIndex(3, 3), 9);
    EXPECT_EQ(b.GetSignificantColors(), 16);
    a.Destroy();
    // Destroy also resets the significant colour count, while b keeps its own picture.
    EXPECT_EQ(a.GetSignificantColors(), 0);
    EXPECT_TRUE(b.HasBitmap());
}

}  // namespace
}  // namespace tovane
