// The raw views of the View menu: ROM bytes shown as tiles a page at a time, colours from
// raw words, the refusals of bad ranges, and Write to Rom putting a raw page (and a raw
// palette) back in place at the same length, the rest of the ROM byte for byte as it was.
#include <gtest/gtest.h>

#include "gfx/palette.h"
#include "gfx/render.h"
#include "tests/dlg_fixture.h"
#include "writeback/tile_encoder.h"

namespace tovane::test {
namespace {

constexpr uint32_t kImage = 0x1000;
constexpr uint32_t kPalette = 0x3000;
constexpr uint32_t kRawTiles = 0x4000;
constexpr uint32_t kRomSize = 0x6000;

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count)};
}

class RawViewCommands : public ::testing::Test, protected DlgFixture {
protected:
    void SetUp() override {
        RomBuilder rom(kRomSize);
        rom.Title("RAWTEST");
        rom.Block(kImage, TileLikeBytes(512, 2));
        rom.Block(kPalette, PaletteBytes({0x001F, 0x03E0, 0x7C00}, 32));
        rom.Bytes(kRawTiles, TileLikeBytes(0x2000, 9));  // uncompressed graphics to the ROM's end
        romPath = WriteRom(rom, {ImageAt(kImage)}, {Pal16At(kPalette)});
        bytes = rom.Data();
        Open(romPath);
        ClearRecords();
    }
    void RawTiles(const std::string& offset, const std::string& length) {
        host.rawAnswers.push_back(RawRange{offset, length});
        Command(id::kMenuRawTiles);
    }
    void RawPalette(const std::string& offset) {
        host.rawAnswers.push_back(RawRange{offset, ""});
        Command(id::kMenuRawPalette);
    }
    // The picture shows exactly these ROM bytes at the current width and mode.
    void ExpectShows(uint32_t offset, size_t length) {
        EXPECT_EQ(host.main.GetText(id::kImageLabel), "Raw Tiles:\t" + Hex(offset));
        EXPECT_EQ(dlg->Doc().ImageOffset(), offset);
        EXPECT_EQ(dlg->Doc().DataLength(), static_cast<int32_t>(length));
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(Slice(bytes, offset, length), dlg->Doc().TilesPerRow(),
                                                      DialogMode(dlg->Doc()))));
    }
    void WriteParts(bool image, bool palette, const std::string& imageTarget = "") {
        host.exportScript = [=](ScriptedControls& c, int attempt) {
            if (attempt > 0) return false;
            c.SetCheck(id::kExportImage, image);
            c.SetCheck(id::kExportPalette, palette);
            if (!imageTarget.empty()) c.SetText(id::kExportImageOffset, imageTarget);
            return true;
        };
        Command(id::kWriteToRom);
    }
    static std::string Hex(uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
        return text;
    }

    std::string romPath;
    std::vector<uint8_t> bytes;
};

TEST_F(RawViewCommands, ShowsRomBytesAsTilesAndPagesThroughThem) {
    const int32_t width = dlg->Doc().TilesPerRow();
    RawTiles("4000", "1024");
    ASSERT_TRUE(host.messages.empty()) << MessageTexts().front();
    ASSERT_EQ(host.rawRequests.size(), 1u);
    EXPECT_TRUE(host.rawRequests[0].askLength);
    EXPECT_EQ(host.rawRequests[0].length, "8192");
    EXPECT_EQ(dlg->Doc().TilesPerRow(), width);  // the current width
    ExpectShows(0x4000, 1024);
    // The palette stays the one shown.
    EXPECT_EQ(host.main.GetText(id::kPaletteLabel), PaletteLabel(kPalette));

    Command(id::kMenuNextRawPage);
    ExpectShows(0x4400, 1024);
    Command(id::kMenuPreviousRawPage);
    Command(id::kMenuPreviousRawPage);
    ExpectShows(0x3C00, 1024);

    // A ROM address, a hexadecimal length, 256-colour mode.
    ClickColorMode(1);
    RawTiles("0x08005800", "0x800");
    ExpectShows(0x5800, 0x800);
    // The last page is the rest of the ROM; past it Page Down does nothing.
    RawTiles("5F00", "1024");
    ExpectShows(0x5F00, 0x100);
    Command(id::kMenuNextRawPage);
    ExpectShows(0x5F00, 0x100);
    // Page Up near the start stops at 0.
    RawTiles("100", "1024");
    Command(id::kMenuPreviousRawPage);
    ExpectShows(0, 1024);
    EXPECT_TRUE(host.messages.empty());

    // Next walks the image index again and leaves the raw view.
    Type(id::kImageIndex, "0");
    Command(id::kGoto);
    EXPECT_EQ(host.main.GetText(id::kImageLabel), ImageLabel(kImage));
    EXPECT_FALSE(dlg->Doc().RawTiles());
    const uint32_t offset = dlg->Doc().ImageOffset();
    Command(id::kMenuNextRawPage);
    EXPECT_EQ(dlg->Doc().ImageOffset(), offset);
}

TEST_F(RawViewCommands, BadRangesAreRefusedAndTheViewStays) {
    RawTiles("4000", "256");
    struct Case {
        const char* offset;
        const char* length;
        const char* starts;  // the start of the refusal
    };
    const Case cases[] = {
        {"zz", "256", "'zz' is not an offset"},
        {"2000000", "256", "'2000000' is not an offset"},
        {"4000", "0", "'0' is not a length"},
        {"4000", "31", "'31' is not a length"},
        {"4000", "65537", "'65537' is not a length"},
        {"4000", "99999999999999", "'99999999999999' is not a length"},
        {"4000", "-32", "'-32' is not a length"},
        {"6000", "256", "The ROM is 00006000 bytes long"},
        {"5FF0", "256", "The ROM is 00006000 bytes long"},
        {"1FFFFFF", "256", "The ROM is 00006000 bytes long"},
    };
    for (const Case& c : cases) {
        ClearRecords();
        RawTiles(c.offset, c.length);
        ASSERT_EQ(host.messages.size(), 1u) << c.offset << " " << c.length;
        EXPECT_EQ(host.messages[0].text.rfind(c.starts, 0), 0u) << host.messages[0].text;
        EXPECT_EQ(host.messages[0].kind, MessageKind::refusal);
        ExpectShows(0x4000, 256);
    }
    // Cancel changes nothing.
    ClearRecords();
    Command(id::kMenuRawTiles);
    EXPECT_TRUE(host.messages.empty());
    ExpectShows(0x4000, 256);
    ClearRecords();
    RawPalette("6000");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.main.GetText(id::kPaletteLabel), PaletteLabel(kPalette));
}

TEST_F(RawViewCommands, RawPaletteTakesTheWordsAsTheyLie) {
    struct Case {
        uint32_t offset;
        int mode;
        int bank;
    };
    // An odd offset, the ROM's last 0x21 bytes (16 words, then black), a bank of the words.
    for (const Case& c : {Case{0x4001, 1, 0}, Case{0x5FDF, 1, 0}, Case{0x4100, 0, 3}}) {
        SCOPED_TRACE(c.offset);
        ClickColorMode(c.mode);
        Type(id::kBank, std::to_string(c.bank));
        RawPalette(Hex(c.offset));
        EXPECT_EQ(host.main.GetText(id::kPaletteLabel), "Raw Palette:\t" + Hex(c.offset));
        const size_t available = std::min<size_t>(512, (kRomSize - c.offset) & ~1u);
        std::vector<uint8_t> area(512, 0);
        std::copy_n(bytes.begin() + c.offset, available, area.begin());
        const auto all = PaletteAreaToEntries(area.data());
        const std::vector<ColorEntry> table = ColorTable(dlg->Doc().Picture());
        const size_t first = 16 * static_cast<size_t>(c.bank), count = c.mode == 0 ? 16 : 256;
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(table[i], all[first + i]) << i;
    }
    // A mode change keeps the raw colours; SelectPal takes a palette of the index again.
    ClickColorMode(1);
    EXPECT_TRUE(dlg->Doc().RawPalette());
    Type(id::kPaletteIndex, "0");
    Command(id::kSelectPal);
    EXPECT_EQ(host.main.GetText(id::kPaletteLabel), PaletteLabel(kPalette));
}

TEST_F(RawViewCommands, WriteToRomPutsTheRawPageBackInPlace) {
    RawTiles("4100", "1024");
    // An edit of the shown picture: its tiles, recoloured.
    for (int y = 0; y < dlg->Doc().Picture().GetHeight(); ++y)
        for (int x = 0; x < dlg->Doc().Picture().GetWidth(); x += 3) dlg->Doc().PictureForEdit().SetPixelIndex(x, y, 7);
    std::vector<uint8_t> tiles(CBlockWorkspace::kMaxEncodeSize), palette(512);
    ASSERT_EQ(EncodeTiles(dlg->Doc().Picture(), ColorMode::bpp4, tiles.data(), palette.data()), 1024);
    WriteParts(true, false);
    EXPECT_TRUE(host.messages.empty()) << MessageTexts().front();

    std::vector<uint8_t> expected = bytes;
    std::copy_n(tiles.begin(), 1024, expected.begin() + 0x4100);
    EXPECT_EQ(ReadFileBytes(romPath), expected);
    // Undo takes it back and shows the page as it was.
    Command(id::kMenuUndoLastWrite);
    EXPECT_EQ(ReadFileBytes(romPath), bytes);
    ExpectShows(0x4100, 1024);
}

TEST_F(RawViewCommands, WriteToRomRefusesAnotherSizeOrPlace) {
    dlg->Doc().SetTilesPerRow(4);  // 32 tiles: 4 x 8 of them
    RawTiles("4100", "1024");
    const int width = dlg->Doc().Picture().GetWidth(), height = dlg->Doc().Picture().GetHeight();
    // Elsewhere than where the page lies.
    WriteParts(true, false, "4200");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("in place"), std::string::npos);
    // One tile row fewer, one more: not the page's size.
    for (const int rows : {height - 8, height + 8}) {
        ClearRecords();
        ASSERT_TRUE(dlg->Doc().PictureForEdit().Create(width, rows, 8));
        WriteParts(true, false);
        ASSERT_EQ(host.messages.size(), 1u) << rows;
        EXPECT_NE(host.messages[0].text.find("show as " + std::to_string(width) + " x " + std::to_string(height)),
                  std::string::npos)
            << host.messages[0].text;
        EXPECT_EQ(host.messages[0].kind, MessageKind::refusal);
    }
    EXPECT_EQ(ReadFileBytes(romPath), bytes);
    // The same tiles at another width are the same size on the ROM: accepted.
    ClearRecords();
    ASSERT_TRUE(dlg->Doc().PictureForEdit().Create(width * 2, height / 2, 8));
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width * 2; ++x) dlg->Doc().PictureForEdit().SetPixelIndex(x, y, static_cast<uint8_t>((x + y) % 16));
    dlg->Doc().SetTilesPerRow(dlg->Doc().TilesPerRow() * 2);
    WriteParts(true, false);
    EXPECT_TRUE(host.messages.empty()) << MessageTexts().front();
    const std::vector<uint8_t> after = ReadFileBytes(romPath);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 0x4100, bytes.begin()));
    EXPECT_TRUE(std::equal(after.begin() + 0x4500, after.end(), bytes.begin() + 0x4500));
}

TEST_F(RawViewCommands, WriteToRomPutsRawColoursBackAtTheirLength) {
    struct Case {
        int mode;
        int bank;
        uint32_t offset;
        uint32_t writtenAt;
        size_t length;
    };
    // 256 colours: all 512 bytes; 16 colours: the bank's 32; the ROM's end: what is left.
    for (const Case& c : {Case{1, 0, 0x4200, 0x4200, 512}, Case{0, 2, 0x4200, 0x4240, 32},
                          Case{1, 0, 0x5F80, 0x5F80, 0x80}}) {
        SCOPED_TRACE(c.offset);
        const std::vector<uint8_t> start = ReadFileBytes(romPath);
        ClickColorMode(c.mode);
        Type(id::kBank, std::to_string(c.bank));
        RawPalette(Hex(c.offset));
        std::vector<ColorEntry> colours(256);
        for (size_t i = 0; i < colours.size(); ++i)
            colours[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0};
        dlg->Doc().PictureForEdit().SetColorTable(0, 256, colours.data());
        ClearRecords();
        WriteParts(false, true);
        EXPECT_TRUE(host.messages.empty()) << MessageTexts().front();
        std::vector<uint8_t> expected = start;
        for (size_t i = 0; i < c.length / 2; ++i) {
            const uint16_t word = EntryToPaletteWord(colours[i]);
            expected[c.writtenAt + 2 * i] = static_cast<uint8_t>(word & 0xFF);
            expected[c.writtenAt + 2 * i + 1] = static_cast<uint8_t>(word >> 8);
        }
        EXPECT_EQ(ReadFileBytes(romPath), expected);
    }
}

}  // namespace
}  // namespace tovane::test
