// Raw browsing: the steps of a raw view at the start, in the middle and at the end of the
// ROM in both modes, the offset and width typed, the question before an unwritten picture
// is stepped away from; and who points to a block, with the near misses left out.
#include <gtest/gtest.h>

#include "app/document/raw_browse.h"
#include "app/document/references.h"
#include "gfx/pixel_tools.h"
#include "tests/dlg_fixture.h"

namespace tovane::test {
namespace {

constexpr uint64_t kSize = 0x10000;
constexpr int32_t kPage = 0x2000;
constexpr uint32_t kLast = kSize - kPage;

TEST(RawStepTarget, StepsAndClampsAtBothEnds) {
    struct Case {
        uint32_t offset;
        RawStep step;
        int steps;
        ColorMode mode;
        std::optional<uint32_t> target;
    };
    constexpr auto b4 = ColorMode::bpp4;
    constexpr auto b8 = ColorMode::bpp8;
    // Width 4: a row is 128 bytes in 16 colours, 256 in 256 colours.
    const Case cases[] = {
        // at the start: forward by each step, back stays
        {0, RawStep::byte, +1, b4, 1},
        {0, RawStep::tile, +1, b4, 32},
        {0, RawStep::tile, +1, b8, 64},
        {0, RawStep::row, +1, b4, 128},
        {0, RawStep::row, +1, b8, 256},
        {0, RawStep::page, +1, b8, kPage},
        {0, RawStep::byte, -1, b4, std::nullopt},
        {0, RawStep::page, -1, b8, std::nullopt},
        // near the start: back clamps to 0
        {0x10, RawStep::tile, -1, b4, 0},
        {0x100, RawStep::page, -1, b4, 0},
        // in the middle
        {0x8000, RawStep::byte, -1, b4, 0x7FFF},
        {0x8000, RawStep::tile, -1, b8, 0x8000 - 64},
        {0x8000, RawStep::row, -1, b4, 0x8000 - 128},
        {0x8000, RawStep::row, +1, b8, 0x8000 + 256},
        {0x8000, RawStep::page, +1, b4, 0x8000 + kPage},
        {0x8001, RawStep::tile, +1, b4, 0x8021},  // steps keep an odd offset odd
        {0x8000, RawStep::row, +3, b4, 0x8000 + 3 * 128},  // three rows (a wheel's notch)
        {0x8000, RawStep::row, -3, b8, 0x8000 - 3 * 256},
        {0x100, RawStep::tile, -20, b4, 0},
        // at the end: the last page ends with the ROM, forward stays there
        {kLast - 0x10, RawStep::tile, +1, b4, kLast},
        {kLast - 1, RawStep::byte, +1, b4, kLast},
        {kLast - 0x100, RawStep::page, +1, b8, kLast},
        {kLast - 0x100, RawStep::row, +5, b4, kLast},
        {kLast, RawStep::byte, +1, b4, std::nullopt},
        {kLast, RawStep::page, +1, b8, std::nullopt},
        {kLast, RawStep::byte, -1, b4, kLast - 1},
        {kLast, RawStep::page, -1, b4, kLast - kPage},
        // a short last page typed past the last full one: forward stays, back leaves it
        {kLast + 0x800, RawStep::row, +1, b4, std::nullopt},
        {kLast + 0x800, RawStep::page, -1, b4, kLast + 0x800 - kPage},
    };
    for (const Case& c : cases) {
        const RawPlace place{.romSize = kSize, .pageLength = kPage, .tilesPerRow = 4, .mode = c.mode};
        EXPECT_EQ(RawStepTarget(c.offset, c.step, c.steps, place), c.target)
            << "offset " << c.offset << " step " << static_cast<int>(c.step) << " times " << c.steps
            << (c.mode == b4 ? " 16" : " 256") << " colours";
    }
}

TEST(RawStepTarget, RomShorterThanAPageStaysAtItsStart) {
    const RawPlace place{.romSize = 0x1000, .pageLength = kPage, .tilesPerRow = 4, .mode = ColorMode::bpp4};
    EXPECT_EQ(LastRawOffset(place), 0u);
    EXPECT_EQ(ClampRawOffset(0x800, place), 0u);
    for (const RawStep step : {RawStep::byte, RawStep::tile, RawStep::row, RawStep::page})
        EXPECT_EQ(RawStepTarget(0, step, +1, place), std::nullopt);
    // A width of 0 (no picture yet) still steps a row by one tile.
    EXPECT_EQ(RawStepBytes(RawStep::row, {.romSize = kSize, .pageLength = kPage, .tilesPerRow = 0}), 32u);
}

// --- the commands over a ROM with a raw area ---

class RawBrowsing : public ::testing::Test, protected DlgFixture {
protected:
    static constexpr uint32_t kImage = 0x1000;
    static constexpr uint32_t kPalette = 0x3000;
    static constexpr uint32_t kRomSize = 0x6000;

    void SetUp() override {
        RomBuilder rom(kRomSize);
        rom.Title("RAWBROWSE");
        rom.Block(kImage, TileLikeBytes(512, 2));
        rom.Block(kPalette, PaletteBytes({0x001F, 0x03E0, 0x7C00}, 32));
        rom.Bytes(0x4000, TileLikeBytes(0x2000, 9));
        bytes = rom.Data();
        Open(WriteRom(rom, {ImageAt(kImage)}, {Pal16At(kPalette)}));
        host.rawAnswers.push_back(RawRange{"4000", "1024"});
        Command(id::kMenuRawTiles);
        ClearRecords();
    }
    // The picture is these ROM bytes at the width shown.
    void ExpectShows(uint32_t offset, size_t length) {
        EXPECT_EQ(dlg->Doc().ImageOffset(), offset);
        EXPECT_EQ(dlg->Doc().DataLength(), static_cast<int32_t>(length));
        const std::vector<uint8_t> slice(bytes.begin() + offset, bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(slice, dlg->Doc().TilesPerRow(), DialogMode(dlg->Doc()))));
    }
    std::vector<uint8_t> bytes;
};

TEST_F(RawBrowsing, StepsShowTheRomBytesAndKeepTheLastPageWhole) {
    dlg->StepRawView(RawStep::byte, +1);
    ExpectShows(0x4001, 1024);
    dlg->StepRawView(RawStep::tile, -1);
    ExpectShows(0x4001 - 32, 1024);
    const int32_t width = dlg->Doc().TilesPerRow();
    dlg->StepRawView(RawStep::row, +1);
    ExpectShows(0x4001 - 32 + 32 * static_cast<uint32_t>(width), 1024);
    // Paged to the end: the last page is 1024 bytes ending with the ROM.
    for (int i = 0; i < 10; ++i) dlg->StepRawView(RawStep::page, +1);
    ExpectShows(kRomSize - 1024, 1024);
    // 256 colours: a tile is 64 bytes.
    ClickColorMode(1);
    Command(id::k256ColorMode);
    dlg->StepRawView(RawStep::tile, -1);
    ExpectShows(kRomSize - 1024 - 64, 1024);
    EXPECT_TRUE(host.messages.empty()) << MessageTexts().front();
    // Outside a raw view the steps do nothing.
    Type(id::kImageIndex, "0");
    Command(id::kGoto);
    dlg->StepRawView(RawStep::page, +1);
    EXPECT_EQ(dlg->Doc().ImageOffset(), kImage);
    EXPECT_EQ(dlg->Doc().Source(), PictureSource::indexEntry);
}

TEST_F(RawBrowsing, TypedOffsetAndWidth) {
    struct Case {
        const char* offset;
        std::optional<uint32_t> shown;  // nothing: refused, the view stays
        const char* refusal;
    };
    const Case offsets[] = {
        {"4100", 0x4100, ""},
        {"0x08004200", 0x4200, ""},
        {"5F00", kRomSize - 1024, ""},  // past the last page's start: the last page
        {"6000", std::nullopt, "The ROM ends at 00006000"},
        {"zz", std::nullopt, "'zz' is not an offset"},
    };
    for (const Case& c : offsets) {
        ClearRecords();
        const uint32_t before = dlg->Doc().ImageOffset();
        dlg->ShowRawAtTyped(c.offset);
        if (c.shown) {
            EXPECT_TRUE(host.messages.empty()) << c.offset;
            ExpectShows(*c.shown, 1024);
        } else {
            ASSERT_EQ(host.messages.size(), 1u) << c.offset;
            EXPECT_EQ(host.messages[0].text.rfind(c.refusal, 0), 0u) << host.messages[0].text;
            EXPECT_EQ(dlg->Doc().ImageOffset(), before);
        }
    }

    // The width in tiles: 1 to the page's 32 tiles.
    ClearRecords();
    dlg->SetRawWidth(" 8 ");
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 8);
    EXPECT_EQ(dlg->Doc().Picture().GetWidth(), 64);
    ExpectShows(kRomSize - 1024, 1024);
    EXPECT_TRUE(host.messages.empty());
    for (const char* bad : {"0", "33", "-2", "four", ""}) {
        ClearRecords();
        dlg->SetRawWidth(bad);
        ASSERT_EQ(host.messages.size(), 1u) << bad;
        std::string refusal = "'";
        refusal.append(bad).append("' is not a width: type 1 to 32 tiles, the tiles of the page shown.");
        EXPECT_EQ(host.messages[0].text, refusal);
        EXPECT_EQ(dlg->Doc().TilesPerRow(), 8);
    }

    // A typed offset starts a raw view from a block too, with the default page.
    Type(id::kImageIndex, "0");
    Command(id::kGoto);
    ClearRecords();
    dlg->ShowRawAtTyped("0");
    EXPECT_TRUE(dlg->Doc().RawTiles());
    EXPECT_EQ(dlg->Doc().RawLength(), kRawDefaultLength);
    ExpectShows(0, kRawDefaultLength);
}

TEST_F(RawBrowsing, AnUnwrittenPictureIsAskedAboutBeforeAStep) {
    dlg->SetRules(CTovaneDlg::kWorkspaceRules);
    dlg->Doc().DrawPixels(std::vector<PixelPoint>{{0, 0}}, 5);
    ASSERT_TRUE(dlg->Doc().PictureUnwritten());
    // Cancel: the edit and the place stay.
    host.messageAnswers.push_back(kIdCancel);
    dlg->StepRawView(RawStep::tile, +1);
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Discard the imported picture?"});
    EXPECT_EQ(dlg->Doc().ImageOffset(), 0x4000u);
    EXPECT_TRUE(dlg->Doc().PictureUnwritten());
    // At an end nothing would be replaced: no question.
    ClearRecords();
    dlg->ShowRawAtTyped("4000");  // the place shown: nothing to do
    EXPECT_TRUE(host.messages.empty());
    // OK: the step is taken.
    host.messageAnswers.push_back(kIdOk);
    dlg->ShowRawAt(0x4400);
    ExpectShows(0x4400, 1024);
    EXPECT_FALSE(dlg->Doc().PictureUnwritten());
}

// --- who points here ---

TEST(FindReferences, EveryPointerToTheBlockAndNoNearMiss) {
    constexpr uint32_t kBlock = 0x1234;
    RomBuilder rom(0x400, 0xFF);
    rom.Pointer(0x100, kBlock);          // a table of three: two to the block
    rom.Pointer(0x104, 0x1300);          // another block
    rom.Pointer(0x108, kBlock);
    rom.Pointer(0x10C, kBlock + 1);      // off by one
    rom.Pointer(0x110, kBlock - 1);      // off by one the other way
    rom.Word(0x114, 0x09000000 | kBlock);  // the upper bank: 16 MiB further on
    rom.Word(0x118, kBlock);             // the offset without the ROM's base
    rom.Pointer(0x201, kBlock);          // unaligned: the fixer would change it too
    rom.Pointer(0x3FC, kBlock);          // the last word of the ROM
    const References found = FindReferences(rom.Data(), kBlock);
    EXPECT_EQ(found.target, kBlock);
    EXPECT_EQ(found.count, 4u);
    EXPECT_EQ(found.alignedCount, 3u);
    ASSERT_EQ(found.rows.size(), 4u);
    const std::pair<uint32_t, bool> expected[] = {{0x100, true}, {0x108, true}, {0x201, false}, {0x3FC, true}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(found.rows[i].offset, expected[i].first);
        EXPECT_EQ(found.rows[i].aligned, expected[i].second);
    }
    // 8 bytes either side, the pointer in brackets; cut at the ROM's end.
    EXPECT_EQ(found.rows[0].preview, "FF FF FF FF FF FF FF FF [34 12 00 08] 00 13 00 08 34 12 00 08");
    EXPECT_EQ(found.rows[3].preview, "FF FF FF FF FF FF FF FF [34 12 00 08]");

    // Above 16 MiB the top byte is 0x09.
    std::vector<uint8_t> big(0x1000010, 0);
    const uint32_t upper = 0x1000000;
    big[8] = 0x00, big[9] = 0x00, big[10] = 0x00, big[11] = 0x09;
    big[12] = 0x00, big[13] = 0x00, big[14] = 0x00, big[15] = 0x08;  // 0x08000000: offset 0
    const References high = FindReferences(big, upper);
    ASSERT_EQ(high.rows.size(), 1u);
    EXPECT_EQ(high.rows[0].offset, 8u);
}

TEST(ReferencePreview, CutAtTheRomsStartAndOverlongRequests) {
    const std::vector<uint8_t> rom = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
    EXPECT_EQ(ReferencePreview(rom, 0), "[10 20 30 40] 50 60 70");
    EXPECT_EQ(ReferencePreview(rom, 2, 1, 1), "20 [30 40 50 60] 70");
    EXPECT_EQ(ReferencePreview(rom, 5), "10 20 30 40 50 [60 70]");
    EXPECT_EQ(ReferencePreview(rom, 7), "");
    EXPECT_TRUE(FindReferences(std::vector<uint8_t>{0x08, 0x00}, 0).rows.empty());
}

}  // namespace
}  // namespace tovane::test
