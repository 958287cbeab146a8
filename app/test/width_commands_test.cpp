// The picture's shape: "+" and "-" through the divisors of the tile count, the two
// colour modes, and what the paint handler draws.
#include <gtest/gtest.h>

#include "gfx/palette.h"
#include "tests/dlg_fixture.h"

namespace tovane::test {
namespace {

class WidthCommands : public ::testing::Test, protected DlgFixture {
protected:
    // Opens a ROM whose only image is a block of these bytes.
    void OpenBlock(const std::vector<uint8_t>& data) {
        RomBuilder rom(0x100);
        rom.Block(0x100, data);
        rom.Block(0x40, PaletteBytes({0x001F, 0x03E0}, 32));
        Open(WriteRom(rom, {ImageAt(0x100)}, {Pal16At(0x40)}, std::to_string(++m_roms) + ".gba"));
        ClearRecords();
    }
    void ExpectPicture(const std::vector<uint8_t>& data, int width, int mode) {
        EXPECT_EQ(dlg->Doc().TilesPerRow(), width);
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(data, width, mode)));
    }

private:
    int m_roms = 0;
};

// Each click moves to the next divisor of the tile count and draws again, also when the
// width stays at either end.
TEST_F(WidthCommands, PlusAndMinusStepThroughTheDivisors) {
    const struct {
        int length;
        int startWidth;
        int command;
        std::vector<int> widths;
    } cases[] = {
        {384, 3, id::kPlus, {4, 6, 12, 12}},             // 12 tiles
        {384, 3, id::kMinus, {2, 1, 1}},
        {224, 7, id::kMinus, {1, 1}},                    // 7 tiles
        {6144, 16, id::kMinus, {12, 8, 6, 4, 3, 2, 1}},  // 192 tiles
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << (c.command == id::kPlus ? " +" : " -"));
        const auto data = TileLikeBytes(static_cast<size_t>(c.length), 21);
        OpenBlock(data);
        ASSERT_EQ(dlg->Doc().TilesPerRow(), c.startWidth);
        for (const int width : c.widths) {
            const int before = host.invalidations;
            Command(c.command);
            ExpectPicture(data, width, 0);
            EXPECT_EQ(host.invalidations, before + 1);
        }
        EXPECT_EQ(ColorTable(dlg->Doc().Picture()), PaletteColors(PaletteBytes({0x001F, 0x03E0}, 32)));
    }
    // From 12 at the top back down: 6, 4, 3, 2, 1; and 7 tiles go from 1 to 7 at once.
    const auto twelve = TileLikeBytes(384, 21);
    OpenBlock(twelve);
    for (int i = 0; i < 3; ++i) Command(id::kPlus);
    ASSERT_EQ(dlg->Doc().TilesPerRow(), 12);
    for (const int width : {6, 4, 3, 2, 1}) {
        Command(id::kMinus);
        EXPECT_EQ(dlg->Doc().TilesPerRow(), width);
    }
    const auto seven = TileLikeBytes(224, 21);
    OpenBlock(seven);
    Command(id::kMinus);
    Command(id::kPlus);
    ExpectPicture(seven, 7, 0);
}

// 256 colours halve the width with no divisor search; 16 colours double it up to the
// tile count and search upward.
TEST_F(WidthCommands, ColourModesHalveAndDoubleTheWidth) {
    const auto data = TileLikeBytes(8192, 22);
    OpenBlock(data);
    ASSERT_EQ(dlg->Doc().TilesPerRow(), 16);
    const struct {
        int mode;
        int tiles, width;
    } steps[] = {{1, 128, 8}, {0, 256, 16}, {0, 256, 32}, {0, 256, 64}, {0, 256, 128}, {0, 256, 256}, {0, 256, 256},
                 {1, 128, 128}, {1, 128, 64}};
    for (const auto& s : steps) {
        SCOPED_TRACE(::testing::Message() << "mode " << s.mode << " width " << s.width);
        ClickColorMode(s.mode);
        EXPECT_EQ(DialogMode(dlg->Doc()), s.mode);
        EXPECT_EQ(dlg->Doc().TileCount(), s.tiles);
        ExpectPicture(data, s.width, s.mode);
    }
    // 30 tiles 15 wide: 15 tiles at 7 per row; the partial last row is left out.
    const auto thirty = TileLikeBytes(960, 23);
    OpenBlock(thirty);
    Command(id::kPlus);
    Command(id::kPlus);
    Command(id::kPlus);
    ASSERT_EQ(dlg->Doc().TilesPerRow(), 15);
    ClickColorMode(1);
    EXPECT_EQ(dlg->Doc().TileCount(), 15);
    ExpectPicture(thirty, 7, 1);
    EXPECT_EQ(dlg->Doc().Picture().GetWidth(), 56);
    EXPECT_EQ(dlg->Doc().Picture().GetHeight(), 16);
}

// Data shorter than a 256-colour tile: no tile, no picture; back in 16 colours the
// doubled width is cut back to 1 and the 8 x 8 picture returns.
TEST_F(WidthCommands, FortyBytesHaveNoTileIn256Colours) {
    const auto data = TileLikeBytes(40, 24);
    OpenBlock(data);
    ExpectPicture(data, 1, 0);
    ASSERT_EQ(dlg->Doc().Picture().GetWidth(), 8);
    ASSERT_EQ(dlg->Doc().Picture().GetHeight(), 8);

    ClickColorMode(1);
    EXPECT_EQ(dlg->Doc().TileCount(), 0);
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 1);
    EXPECT_FALSE(dlg->Doc().Picture().HasBitmap());
    EXPECT_TRUE(host.messages.empty());

    ClickColorMode(0);
    EXPECT_EQ(dlg->Doc().TileCount(), 1);
    ExpectPicture(data, 1, 0);
    EXPECT_EQ(dlg->Doc().Picture().GetWidth(), 8);
}

// With a tile count of 0 "-" just counts down to 1 and "+" stays: no search, so no
// division by a zero count.
TEST_F(WidthCommands, ATileCountOfZeroStepsWithoutSearching) {
    RomBuilder rom(0x4000);
    const auto big = TileLikeBytes(8192, 25);
    const auto small = TileLikeBytes(40, 26);
    rom.Block(0x100, big);
    rom.Block(0x3800, small);
    Open(WriteRom(rom, {ImageAt(0x100), ImageAt(0x3800)}, {}));
    Command(id::kNext);  // 40 bytes: not drawn, the width 16 stays
    ASSERT_EQ(dlg->Doc().DataLength(), 40);
    ClickColorMode(1);
    ASSERT_EQ(dlg->Doc().TileCount(), 0);
    ASSERT_EQ(dlg->Doc().TilesPerRow(), 8);
    for (const int width : {7, 6, 5, 4, 3, 2, 1, 1}) {
        Command(id::kMinus);
        EXPECT_EQ(dlg->Doc().TilesPerRow(), width);
    }
    Command(id::kPlus);
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 1);
    EXPECT_FALSE(dlg->Doc().Picture().HasBitmap());

    // Under 32 bytes there is no 16-colour tile either: doubling the width is cut back
    // to 1, not left at twice the old width.
    RomBuilder tiny(0x4000);
    tiny.Block(0x100, big);
    tiny.Block(0x3800, TileLikeBytes(20, 27));
    Open(WriteRom(tiny, {ImageAt(0x100), ImageAt(0x3800)}, {}, "tiny.gba"));
    Command(id::kNext);
    ASSERT_EQ(dlg->Doc().TilesPerRow(), 16);
    ClickColorMode(0);
    EXPECT_EQ(dlg->Doc().TileCount(), 0);
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 1);
}

// ---- painting ----

struct RecordingPainter : IPainter {
    struct Swatch {
        int x, y, size;
        uint8_t r, g, b;
    };
    void DrawBitmap(int x, int y, const CIndexedBitmap& bitmap) override {
        bitmaps.push_back({x, y});
        drawn = &bitmap;
        order += 'B';
    }
    void FillSwatch(int x, int y, int size, uint8_t r, uint8_t g, uint8_t b) override {
        swatches.push_back({x, y, size, r, g, b});
        if (order.back() != 'S') order += 'S';
    }
    void DrawIcon(int x, int y) override { icons.push_back({x, y}); }
    void DrawFrame(int, int, int, int, uint8_t, uint8_t, uint8_t) override {}
    std::vector<std::pair<int, int>> bitmaps, icons;
    std::vector<Swatch> swatches;
    const CIndexedBitmap* drawn = nullptr;
    std::string order = "-";
};

TEST_F(WidthCommands, PaintDrawsThePictureAndTheColourTableGrid) {
    RecordingPainter empty;
    dlg->OnPaint(empty, false, 800, 600, 32, 32);
    EXPECT_TRUE(empty.bitmaps.empty());
    EXPECT_TRUE(empty.swatches.empty());

    RecordingPainter minimised;
    dlg->OnPaint(minimised, true, 160, 30, 32, 32);
    EXPECT_EQ(minimised.icons, (std::vector<std::pair<int, int>>{{64, 0}}));
    EXPECT_TRUE(minimised.bitmaps.empty());

    // 16 colours in black/white: the first row of the grid is the 16 grey steps.
    const auto data = TileLikeBytes(2048, 27);
    OpenBlock(data);
    ClickBlackWhite(true);
    RecordingPainter painter;
    dlg->OnPaint(painter, false, 800, 600, 32, 32);
    EXPECT_EQ(painter.bitmaps, (std::vector<std::pair<int, int>>{{10, 50}}));
    EXPECT_EQ(painter.drawn, &dlg->Doc().Picture());
    EXPECT_EQ(painter.order, "-BS");  // the grid over the picture
    ASSERT_EQ(painter.swatches.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        const auto& s = painter.swatches[static_cast<size_t>(i)];
        EXPECT_EQ(s.x, 400 + 10 * (i % 16));
        EXPECT_EQ(s.y, 250 + 10 * (i / 16));
        EXPECT_EQ(s.size, 10);
        const uint8_t grey = i < 16 ? static_cast<uint8_t>(16 * i) : 0;
        EXPECT_EQ(s.r, grey);
        EXPECT_EQ(s.g, grey);
        EXPECT_EQ(s.b, grey);
    }
}

}  // namespace
}  // namespace tovane::test
