// Load Palette..., Save Palette... and Import by Colour... end to end in the window.
#include <gtest/gtest.h>

#include "app/resource.h"
#include "exchange/palette_file.h"
#include "exchange/picture.h"
#include "gfx/palette.h"
#include "tests/dlg_fixture.h"
#include "tests/picture_fixtures.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"
#include "writeback/tile_encoder.h"

namespace tovane::test {
namespace {

class PaletteFileCommands : public ::testing::Test, protected DlgFixture {
protected:
    std::string OpenRom() {
        RomBuilder rom(0x2000);
        rom.Block(0x800, PaletteBytes({0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x0C63, 0x1084}, 32));
        rom.Block(0x1000, image);
        const std::string path = WriteRom(rom, {ImageAt(0x1000)}, {Pal16At(0x800)});
        Open(path);
        ClearRecords();
        return path;
    }
    void Run(int command, const std::optional<std::string>& answer) {
        host.fileAnswers.push_back(answer);
        Command(command);
    }
    std::vector<uint8_t> image = TileLikeBytes(1024, 41);
    const std::string fixtures = std::string(TOVANE_SOURCE_DIR) + "/tests/fixtures/";
};

// The file's colours are shown and are what Write to Rom exports, until a palette
// command applies a ROM palette again.
TEST_F(PaletteFileCommands, LoadPaletteColoursThePictureUntilARomPaletteReturns) {
    OpenRom();
    const std::vector<ColorEntry> rom = ColorTable(dlg->Doc().Picture());
    const PaletteRead file = ReadPaletteFile(fixtures + "sixteen.pal");
    Run(id::kMenuLoadPalette, fixtures + "sixteen.pal");
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dlg->Doc().Picture().ColorTable()[i], file.colours[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(dlg->Doc().Picture().ColorTable()[16], ColorEntry{});
    std::vector<uint8_t> tiles(32768), words(512);
    EncodeTiles(dlg->Doc().Picture(), ColorMode::bpp4, tiles.data(), words.data());
    words.resize(32);
    EXPECT_EQ(words, EncodePaletteFile(PaletteFormat::gbapal, file.colours));

    // Save Palette writes the table as shown, 16 entries in 16-colour mode.
    Run(id::kMenuSavePalette, PathOf("saved.gpl"));
    EXPECT_EQ(ReadPaletteFile(PathOf("saved.gpl")).colours, file.colours);

    // The width buttons redraw with the ROM's palette.
    Command(id::kPlus);
    EXPECT_EQ(ColorTable(dlg->Doc().Picture()), rom);

    // A broken file is refused with its line; the colours stay.
    WriteFileBytes(PathOf("bad.pal"), {'J', 'A', 'S', 'C', '-', 'P', 'A', 'L', '\n', 'x', '\n'});
    ClearRecords();
    Run(id::kMenuLoadPalette, PathOf("bad.pal"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].kind, MessageKind::refusal);
    EXPECT_NE(host.messages[0].text.find(PathOf("bad.pal") + ", line 2"), std::string::npos) << host.messages[0].text;
    EXPECT_EQ(ColorTable(dlg->Doc().Picture()), rom);

    // Save Palette never replaces the ROM's palette index, whose name ends in .pal.
    ClearRecords();
    const std::vector<uint8_t> index = ReadFileBytes(dlg->Doc().RomPath() + ".pal");
    Run(id::kMenuSavePalette, dlg->Doc().RomPath() + ".pal");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].kind, MessageKind::refusal);
    EXPECT_EQ(ReadFileBytes(dlg->Doc().RomPath() + ".pal"), index);
}

TEST_F(PaletteFileCommands, ImportByColourMapsOntoTheShownColours) {
    OpenRom();
    Run(id::kMenuLoadPalette, fixtures + "sixteen.pal");
    ClearRecords();
    Run(id::kMenuImportByColour, fixtures + "truecolour.png");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].kind, MessageKind::report);
    EXPECT_NE(host.messages[0].text.find(": 1 of "), std::string::npos) << host.messages[0].text;
    ASSERT_TRUE(dlg->Doc().Picture().HasBitmap());
    EXPECT_EQ(dlg->Doc().Picture().GetWidth(), 16);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            if (x || y) {
                ASSERT_EQ(dlg->Doc().Picture().GetPixelIndex(x, y), (x + y) % 16) << x << "," << y;
            }
    // A file that is no picture is refused and the picture stays.
    WriteFileBytes(PathOf("junk.png"), {1, 2, 3});
    ClearRecords();
    Run(id::kMenuImportByColour, PathOf("junk.png"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].kind, MessageKind::refusal);
    EXPECT_EQ(dlg->Doc().Picture().GetWidth(), 16);
}

}  // namespace
}  // namespace tovane::test
