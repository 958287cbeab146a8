/*
 * Checks the palette functions against cases worked out by hand: word conversion, byte order,
 * filling and reading a bitmap's table, comparing used colours, the grey ramps and the palette
 * choice. Several tests walk a table of structs and tag a failure with its case, so covering a new
 * input usually means adding a row. Colour entries are written blue, green, red, fourth byte,
 * whereas a word holds red in its lowest bits; keep the two orders apart when adding values.
 */
#include "gfx/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <utility>
#include <vector>

namespace tovane {
namespace {

TEST(PaletteWords, ConvertToEntriesAndBack) {
    struct Case {
        uint16_t word;
        ColorEntry entry;  // blue, green, red, fourth
    };
    // Worked example: 0x1234 holds red 20, green 17 and blue 4, which times 8 give 160, 136 and
    // 32.
    const Case cases[] = {
        {0x001F, {0, 0, 248, 255}},       {0x03E0, {0, 248, 0, 255}},  {0x7C00, {248, 0, 0, 255}},
        {0x7FFF, {248, 248, 248, 255}},   {0x8000, {0, 0, 0, 255}},    {0x0000, {0, 0, 0, 255}},
        {0x0421, {8, 8, 8, 255}},         {0x1234, {32, 136, 160, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PaletteWordToEntry(c.word), c.entry) << std::hex << c.word;
        // The mask is needed because bit 15 does not survive the trip: 0x8000 comes back as 0.
        EXPECT_EQ(EntryToPaletteWord(c.entry), c.word & 0x7FFF) << std::hex << c.word;
    }
    // Back: the low three bits of each component are dropped.
    EXPECT_EQ(EntryToPaletteWord(ColorEntry{8, 128, 255, 0}), 0x061F);
    EXPECT_EQ(EntryToPaletteWord(ColorEntry{255, 255, 255, 255}), 0x7FFF);
    // The counter is wider than a word, since a 16-bit one would wrap from 0xFFFF to 0 and the
    // loop would not end. ASSERT stops at the first mismatch instead of reporting thousands.
    for (uint32_t w = 0; w < 0x10000; ++w) {
        const auto word = static_cast<uint16_t>(w);
        ASSERT_EQ(EntryToPaletteWord(PaletteWordToEntry(word)), word & 0x7FFF);
    }
}

// A word is two bytes, the low one first, all 16 bits kept (bit 15 too).
TEST(PaletteWords, AreTwoBytesLowFirstBothWays) {
    struct Case {
        uint16_t word;
        uint8_t low, high;
    };
    const Case cases[] = {{0x0000, 0x00, 0x00}, {0x001F, 0x1F, 0x00}, {0x7C00, 0x00, 0x7C}, {0x7FFF, 0xFF, 0x7F},
                          {0x8000, 0x00, 0x80}, {0x1234, 0x34, 0x12}, {0xFFFF, 0xFF, 0xFF}};
    for (const Case& c : cases) {
        const uint8_t bytes[2] = {c.low, c.high};
        EXPECT_EQ(PaletteWordAt(bytes), c.word) << std::hex << c.word;
        // The filler bytes on both sides show that exactly two bytes are written, and starting at
        // out + 1 shows that the bytes need no even offset.
        uint8_t out[4] = {0xCD, 0xCD, 0xCD, 0xCD};
        PutPaletteWord(out + 1, c.word);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0xCD, c.low, c.high, 0xCD})) << std::hex << c.word;
    }
    // Holds at compile time, so PaletteWordAt has to stay usable in constant expressions.
    static_assert(PaletteWordAt(std::array<uint8_t, 2>{0x1F, 0x06}.data()) == 0x061F);

    // The first colour packs as 1 << 10 | 16 << 5 | 31, which is 0x061F, stored as 0x1F, 0x06. The
    // last has 7 in each component, which >> 3 turns into 0, so it becomes black.
    const ColorEntry colours[] = {{8, 128, 255, 0}, {248, 248, 248, 255}, {7, 7, 7, 0}};
    EXPECT_EQ(PaletteWordBytes(colours), (std::vector<uint8_t>{0x1F, 0x06, 0xFF, 0x7F, 0x00, 0x00}));
    EXPECT_TRUE(PaletteWordBytes({}).empty());
}

// The palette words of a picture come without encoding its tiles: the mode's number of
// entries, black past the picture's table, and also for a picture no block could hold.
TEST(PaletteWords, OfAPictureAreItsFirstEntriesInTheMode) {
    const ColorEntry red{8, 128, 255, 0}, white{255, 255, 255, 0};
    struct Case {
        const char* name;
        int width, height, bpp;  // bpp 0: no bitmap
        ColorMode mode;
        std::vector<std::pair<int, uint16_t>> words;  // the words that are not black
    };
    // Each picture that exists is given colours at entries 0, 1 and 200. Entry 200 is expected
    // only for an 8-bit picture in 256-colour mode: 16-colour mode stops before it, and a 1-bit
    // table has no such entry to set. The 8192 x 8 picture comes to 1024 tiles.
    const Case cases[] = {
        {"8-bit, 16 colours", 8, 8, 8, ColorMode::bpp4, {{0, 0x061F}, {1, 0x7FFF}}},
        {"8-bit, 256 colours", 8, 8, 8, ColorMode::bpp8, {{0, 0x061F}, {1, 0x7FFF}, {200, 0x061F}}},
        {"1-bit, 256 colours", 8, 8, 1, ColorMode::bpp8, {{0, 0x061F}, {1, 0x7FFF}}},
        {"over a block's tiles", 8192, 8, 8, ColorMode::bpp8, {{0, 0x061F}, {1, 0x7FFF}, {200, 0x061F}}},
        {"no bitmap", 0, 0, 0, ColorMode::bpp4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIndexedBitmap bitmap;
        if (c.bpp) {
            ASSERT_TRUE(bitmap.Create(c.width, c.height, c.bpp));
            bitmap.SetColorTable(0, 1, &red);
            bitmap.SetColorTable(1, 1, &white);
            bitmap.SetColorTable(200, 1, &red);
        }
        // Starts all black at the mode's full length, so comparing whole vectors checks the size
        // and the black words as well as the listed ones.
        std::vector<uint8_t> want(static_cast<size_t>(PaletteBytes(c.mode)), 0);
        for (const auto& [i, word] : c.words) PutPaletteWord(want.data() + 2 * i, word);
        EXPECT_EQ(PaletteWordsOf(bitmap, c.mode), want);
    }
}

TEST(PaletteWords, PaletteAreaFillsAllEntriesOfTheBitmap) {
    uint8_t area[512] = {};
    // Word i sits at bytes 2 * i and 2 * i + 1. Red fills the low byte, and blue 0x7C00 needs only
    // the high byte, at 31 for word 15.
    area[0] = 0x1F;              // word 0: red
    area[2 * 15 + 1] = 0x7C;     // word 15: blue
    area[2 * 255] = 0xE0;        // word 255: green (0x03E0)
    area[2 * 255 + 1] = 0x03;
    CIndexedBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(8, 8, 8));
    ApplyPaletteArea(bitmap, area);
    EXPECT_EQ(bitmap.ColorTable()[0], (ColorEntry{0, 0, 248, 255}));
    EXPECT_EQ(bitmap.ColorTable()[15], (ColorEntry{248, 0, 0, 255}));
    // Word 16 of the area is zero, yet the entry is still written, as black with 255 for its
    // fourth byte.
    EXPECT_EQ(bitmap.ColorTable()[16], (ColorEntry{0, 0, 0, 255}));
    EXPECT_EQ(bitmap.ColorTable()[255], (ColorEntry{0, 248, 0, 255}));

    // A 4-bit surface takes the first 16 words.
    ASSERT_TRUE(bitmap.Create(8, 8, 4));
    ApplyPaletteArea(bitmap, area);
    EXPECT_EQ(bitmap.ColorTable()[15], (ColorEntry{248, 0, 0, 255}));
    // ColorEntry{} is what Create leaves, so this entry was not touched.
    EXPECT_EQ(bitmap.ColorTable()[255], ColorEntry{});
}

// Only colours a pixel uses count, compared as the words a ROM holds.
TEST(UsedColours, DifferOnlyWhereAPixelShowsAnotherWord) {
    CIndexedBitmap picture;
    ASSERT_TRUE(picture.Create(8, 8, 4));
    const ColorEntry red{0, 0, 248, 255}, green{0, 248, 0, 255}, blue{248, 0, 0, 255};
    const ColorEntry table[3] = {red, green, blue};
    picture.SetColorTable(0, 3, table);
    picture.SetPixelIndex(0, 0, 1);  // index 0 elsewhere, 1 here, 2 nowhere
    // Of the 64 pixels 63 show index 0 and one shows index 1, so only those two entries can decide
    // a case. In the low bits case {7, 7, 255} and {3, 250, 1} shift down to the same words as red
    // and green. With a one-colour palette the pixel of index 1 is passed over.
    const struct {
        const char* what;
        std::vector<ColorEntry> palette;
        bool differs;
    } cases[] = {
        {"the same", {red, green, blue}, false},
        {"an unused entry differs", {red, green, red}, false},
        {"low bits only", {{7, 7, 255, 0}, {3, 250, 1, 0}}, false},
        {"a used entry differs", {red, blue, blue}, true},
        {"index 0 differs", {green, green}, true},
        {"the palette shorter than the indices used", {red}, false},
        {"no palette", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(UsedColoursDiffer(picture, c.palette), c.differs) << c.what;
    // Without a bitmap there is no pixel to differ, even though a palette is given.
    EXPECT_FALSE(UsedColoursDiffer(CIndexedBitmap(), std::vector<ColorEntry>{red}));
}

TEST(GreyRamps, SixteenStepsOrAllGreys) {
    const auto& ramp16 = GreyRamp(ColorMode::bpp4);
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<uint8_t>(16 * i);
        // Chosen by i because g wraps in a byte: at i = 17 it is 16 again, while the ramp must
        // stay black from 16 on.
        const ColorEntry expected = i < 16 ? ColorEntry{g, g, g, 255} : ColorEntry{};
        EXPECT_EQ(ramp16[static_cast<size_t>(i)], expected) << i;
    }
    EXPECT_EQ(ramp16[15].red, 0xF0);
    // All three values must lead to the 256-colour ramp; the ChoosePalette cases below pass 0 for
    // 16 colours.
    for (const int mode : {1, 2, -1}) {
        const auto& ramp256 = GreyRamp(ColorModeFromDialog(mode));
        for (int i = 0; i < 256; ++i) {
            const auto g = static_cast<uint8_t>(i);
            EXPECT_EQ(ramp256[static_cast<size_t>(i)], (ColorEntry{g, g, g, 255})) << i;
        }
    }
    EXPECT_EQ(GreyRampSize(ColorMode::bpp4), 16);
    EXPECT_EQ(GreyRampSize(ColorMode::bpp8), 256);
}

// Index entries as the palette index holds them: the ROM's base address plus the offset, and in
// k256 also bit 28, which marks 256 colours. The expected offsets below are written without these
// upper bits.
constexpr uint32_t k16(uint32_t offset) { return 0x08000000u | offset; }
constexpr uint32_t k256(uint32_t offset) { return 0x18000000u | offset; }

TEST(ChoosePalette, FirstOfTheModesKindAtOrAfterTheImage) {
    // 16-colour palettes at 0x100 and 0x200, then 256-colour ones at 0x180 and 0x300.
    const std::vector<uint32_t> sorted = {k16(0x100), k16(0x200), k256(0x180), k256(0x300)};
    // The same palettes in offset order, kinds interleaved (as the deep scan writes them).
    const std::vector<uint32_t> interleaved = {k16(0x100), k256(0x180), k16(0x200), k256(0x300)};
    const std::vector<uint32_t> only16 = {k16(0x100), k16(0x200)};
    const std::vector<uint32_t> empty;

    struct Case {
        const char* what;
        const std::vector<uint32_t>* entries;
        uint32_t image;
        int mode;
        uint32_t offset;
        int32_t index;
        size_t read;
    };
    // Trace of the case that runs on, image 0x250 in 16-colour mode: 0x100 is index 0 and 0x200 is
    // index 1, both before the image. Next comes 0x180 of the other kind, skipped for 0x300, where
    // the list ends; that entry is taken as index 2 after 4 reads.
    const Case cases[] = {
        {"256: third entry, first of its kind", &sorted, 0x150, 1, 0x180, 0, 3},
        {"16: second entry", &sorted, 0x150, 0, 0x200, 1, 2},
        {"16: at the image offset itself", &sorted, 0x200, 0, 0x200, 1, 2},
        {"16: before every palette", &sorted, 0x10, 0, 0x100, 0, 1},
        {"256: past every palette takes the last entry", &sorted, 0x400, 1, 0x300, 1, 4},
        {"16: past its kind runs on into the 256-colour entries", &sorted, 0x250, 0, 0x300, 2, 4},
        {"interleaved, 256", &interleaved, 0x190, 1, 0x300, 1, 4},
        {"interleaved, 16", &interleaved, 0x150, 0, 0x200, 1, 3},
        {"no palette of the kind: the file's last entry", &only16, 0x150, 1, 0x200, 0, 2},
        {"image offset 0 reads nothing", &sorted, 0, 1, 0, 0, 0},
        {"empty index", &empty, 0x150, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const PaletteChoice choice = ChoosePalette(*c.entries, c.image, ColorModeFromDialog(c.mode));
        EXPECT_EQ(choice.offset, c.offset) << c.what;
        EXPECT_EQ(choice.index, c.index) << c.what;
        EXPECT_EQ(choice.entriesRead, c.read) << c.what;
        // Walked entry by entry, the choice is the same and asks for no entry past those
        // it read, but the one that tells it the list has ended.
        size_t asked = 0, pos = 0;
        const PaletteChoice walked = ChoosePaletteFrom(
            [&](uint32_t& entry) {
                // Counts calls, including one that finds nothing, whereas pos counts the entries
                // handed out.
                ++asked;
                if (pos >= c.entries->size()) return false;
                entry = (*c.entries)[pos++];
                return true;
            },
            c.image, ColorModeFromDialog(c.mode));
        EXPECT_EQ(std::tie(walked.offset, walked.index, walked.entriesRead),
                  std::tie(choice.offset, choice.index, choice.entriesRead))
            << c.what;
        // The source must stand just past the last entry consumed, or a file read this way would
        // be left at the wrong place.
        EXPECT_EQ(pos, c.read) << c.what;
        // The one extra call is allowed for a walk that reaches the end: image 0x400 in 256-colour
        // mode reads 4 entries and learns from a fifth call that there are no more.
        EXPECT_LE(asked, c.read + 1) << c.what;
    }
}

}  // namespace
}  // namespace tovane
