// The palette of the picture: the choice for an image in each colour mode, the palette
// index file's position as the cursor of Next Pal, Previous Pal and SelectPal, the
// colours that reach the bitmap, and the black/white switch.
#include <gtest/gtest.h>

#include "gfx/palette.h"
#include "scan/index_files.h"
#include "tests/dlg_fixture.h"

namespace tovane::test {
namespace {

// Palettes in the file order a pointer scan gives: the 16-colour ones at 0x100 and
// 0x200 first, then the 256-colour ones at 0x180 and 0x300. Images at 0 (no palette is
// chosen for offset 0), 0x50, 0x150 and 0x800 (past every palette).
struct PaletteRom {
    std::vector<uint8_t> image = [] {
        std::vector<uint8_t> bytes(64);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i % 2 ? 0x43 : 0x21;
        return bytes;
    }();
    std::vector<uint8_t> p100 = PaletteBytes({0x001F, 0x0001}, 32);
    std::vector<uint8_t> p180 = [] {
        std::vector<uint16_t> words(17, 0);
        words[0] = 0x7C00;
        words[16] = 0x7FFF;  // past the 16 entries a 32-byte palette has
        return PaletteBytes(words, 512);
    }();
    std::vector<uint8_t> p200 = PaletteBytes({0x03E0, 0x0002}, 32);
    std::vector<uint8_t> p300 = PaletteBytes({0x7FFF, 0x0C63}, 512);
    RomBuilder rom{0x1000};

    PaletteRom() {
        rom.Block(0x000, image);
        rom.Block(0x050, image);
        rom.Block(0x100, p100);
        rom.Block(0x150, image);
        rom.Block(0x180, p180);
        rom.Block(0x200, p200);
        rom.Block(0x300, p300);
        rom.Block(0x800, image);
    }
};
const std::vector<uint32_t> kImages = {ImageAt(0x000), ImageAt(0x050), ImageAt(0x150), ImageAt(0x800)};
const std::vector<uint32_t> kPalettes = {Pal16At(0x100), Pal16At(0x200), Pal256At(0x180), Pal256At(0x300)};

class PaletteCommands : public ::testing::Test, protected DlgFixture {
protected:
    std::string OpenPalettes(const std::vector<uint32_t>& palettes = kPalettes) {
        const std::string path = WriteRom(fixture.rom, kImages, palettes);
        Open(path);
        return path;
    }
    void Goto(int entry) {
        Type(id::kImageIndex, std::to_string(entry));
        Command(id::kGoto);
    }
    void SelectPal(const std::string& text) {
        Type(id::kPaletteIndex, text);
        Command(id::kSelectPal);
    }
    const std::vector<uint8_t>& PaletteAt(uint32_t offset) const {
        switch (offset) {
        case 0x100: return fixture.p100;
        case 0x180: return fixture.p180;
        case 0x200: return fixture.p200;
        case 0x300: return fixture.p300;
        default: return fixture.image;  // offset 0: the image block read as colours
        }
    }
    void ExpectPalette(uint32_t offset, int number, uint64_t cursor) {
        EXPECT_EQ(dlg->Doc().PaletteOffset(), offset);
        EXPECT_EQ(host.main.GetText(id::kPaletteLabel), PaletteLabel(offset));
        EXPECT_EQ(dlg->Doc().PaletteIndex(), number);
        EXPECT_EQ(host.main.GetText(id::kPaletteIndex), std::to_string(number));
        EXPECT_EQ(PaletteCursor(), cursor);
        EXPECT_EQ(ColorTable(dlg->Doc().Picture()), PaletteColors(PaletteAt(offset)));
    }

    PaletteRom fixture;
};

// The first palette of the mode's kind at or after the image; its number counts only the
// palettes of that kind; with none left, the file's last entry whatever its kind.
TEST_F(PaletteCommands, ThePaletteFollowsTheImageAndTheColourMode) {
    OpenPalettes();
    // Image offset 0: offset 0, number 0, and the file stays at its start.
    ExpectPalette(0, 0, 0);

    const struct {
        const char* what;
        int gotoEntry;  // -1: click the mode instead
        int mode;
        uint32_t offset;
        int number;
        uint64_t cursor;
    } steps[] = {
        {"image 0x50", 1, 0, 0x100, 0, 4},
        {"image 0x150", 2, 0, 0x200, 1, 8},
        {"256 colours", -1, 1, 0x180, 0, 12},
        {"image 0x800", 3, 1, 0x300, 1, 16},
        {"16 colours", -1, 0, 0x300, 2, 16},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.gotoEntry >= 0) {
            Goto(s.gotoEntry);
        } else {
            ClickColorMode(s.mode);
        }
        ASSERT_EQ(DialogMode(dlg->Doc()), s.mode);
        ExpectPalette(s.offset, s.number, s.cursor);
    }
}

TEST_F(PaletteCommands, SelectPalAddressesEveryEntryOfTheFile) {
    const std::string path = OpenPalettes();
    Goto(2);
    ClickColorMode(1);
    ExpectPalette(0x180, 0, 12);
    const CIndexedBitmap picture = dlg->Doc().Picture();

    // The number typed is a place in the file, whatever the kind: 0 is the 16-colour
    // palette at 0x100. Its 16 colours replace all 256 entries, the rest black.
    ClearRecords();
    SelectPal("0");
    ExpectPalette(0x100, 0, 4);
    EXPECT_EQ(ColorTable(dlg->Doc().Picture())[16], (ColorEntry{0, 0, 0, 255}));
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), picture));  // colours only, no new render
    EXPECT_GE(host.invalidations, 1);

    SelectPal("3");
    ExpectPalette(0x300, 3, 16);

    // Past the last entry: the palette, its label and the picture stay, the field keeps
    // the number typed.
    ClearRecords();
    SelectPal("4");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.invalidations, 0);
    EXPECT_EQ(dlg->Doc().PaletteOffset(), 0x300u);
    EXPECT_EQ(host.main.GetText(id::kPaletteLabel), PaletteLabel(0x300));
    EXPECT_EQ(host.main.GetText(id::kPaletteIndex), "4");
    EXPECT_EQ(ColorTable(dlg->Doc().Picture()), PaletteColors(fixture.p300));

    ClearRecords();
    SelectPal("-1");
    EXPECT_TRUE(ReportedFileError("Seek failed on " + PaletteIndexPath(path))) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(dlg->Doc().PaletteOffset(), 0x300u);
    EXPECT_EQ(ColorTable(dlg->Doc().Picture()), PaletteColors(fixture.p300));

    // Not a number: the message, then the entry of the number held before. The palette
    // chosen for the image has number 0 but is the file's third entry, so SelectPal
    // goes to the file's first.
    Goto(2);
    ExpectPalette(0x180, 0, 12);
    ClearRecords();
    SelectPal("x");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Please enter an integer."});
    EXPECT_EQ(dlg->Doc().PaletteOffset(), 0x100u);
}

TEST_F(PaletteCommands, NextAndPreviousPalStepThroughEveryEntry) {
    const std::string path = OpenPalettes();
    // At the start of the file (image offset 0): Previous Pal does nothing.
    ClearRecords();
    Command(id::kPreviousPal);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.invalidations, 0);
    ExpectPalette(0, 0, 0);
    Command(id::kNextPal);
    ExpectPalette(0x100, 1, 4);

    Goto(2);
    ClickColorMode(1);
    ExpectPalette(0x180, 0, 12);
    const CIndexedBitmap picture = dlg->Doc().Picture();

    Command(id::kNextPal);
    ExpectPalette(0x300, 1, 16);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), picture));
    ClearRecords();
    Command(id::kNextPal);  // the end of the file: nothing changes
    EXPECT_EQ(host.invalidations, 0);
    ExpectPalette(0x300, 1, 16);

    // Backwards through both kinds: the number just counts down.
    const struct {
        uint32_t offset;
        int number;
        uint64_t cursor;
    } back[] = {{0x180, 0, 12}, {0x200, -1, 8}, {0x100, -2, 4}};
    for (const auto& b : back) {
        SCOPED_TRACE(b.number);
        Command(id::kPreviousPal);
        ExpectPalette(b.offset, b.number, b.cursor);
    }
    // From the first entry the seek before the start fails; nothing changes.
    ClearRecords();
    Command(id::kPreviousPal);
    EXPECT_TRUE(ReportedFileError("Seek failed on " + PaletteIndexPath(path))) << ::testing::PrintToString(MessageTexts());
    ExpectPalette(0x100, -2, 4);

    // So it does right after the image's palette is the file's first entry.
    ClickColorMode(0);
    Goto(1);
    ExpectPalette(0x100, 0, 4);
    ClearRecords();
    Command(id::kPreviousPal);
    EXPECT_TRUE(ReportedFileError("Seek failed on " + PaletteIndexPath(path)));
}

// While the box is ticked the grey ramp stays; the palette commands still move the
// offset, and clearing the box brings the palette they moved to.
TEST_F(PaletteCommands, BlackWhiteKeepsTheGreyRampWhilePalettesMove) {
    OpenPalettes();
    Goto(2);
    ExpectPalette(0x200, 1, 8);
    const CIndexedBitmap picture = dlg->Doc().Picture();

    ClearRecords();
    ClickBlackWhite(true);
    EXPECT_EQ(dlg->Doc().BlackWhite(), 1);
    EXPECT_EQ(ColorTable(dlg->Doc().Picture()), std::vector<ColorEntry>(GreyRamp(ColorMode::bpp4).begin(), GreyRamp(ColorMode::bpp4).end()));
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), picture));
    EXPECT_GE(host.invalidations, 1);

    // A mode change renders again and keeps the grey ramp of the new mode.
    ClickColorMode(1);
    EXPECT_EQ(dlg->Doc().PaletteOffset(), 0x180u);
    EXPECT_EQ(ColorTable(dlg->Doc().Picture()), std::vector<ColorEntry>(GreyRamp(ColorMode::bpp8).begin(), GreyRamp(ColorMode::bpp8).end()));

    Command(id::kNextPal);
    EXPECT_EQ(dlg->Doc().PaletteOffset(), 0x300u);
    EXPECT_EQ(host.main.GetText(id::kPaletteLabel), PaletteLabel(0x300));
    EXPECT_EQ(ColorTable(dlg->Doc().Picture()), std::vector<ColorEntry>(GreyRamp(ColorMode::bpp8).begin(), GreyRamp(ColorMode::bpp8).end()));

    ClickBlackWhite(false);
    EXPECT_EQ(dlg->Doc().BlackWhite(), 0);
    ExpectPalette(0x300, 1, 16);
}

// Stray bytes after the last whole entry are never taken for an entry: not by the
// choice, which falls back to the last whole one, nor by Next Pal.
TEST_F(PaletteCommands, APartialLastEntryIsNoEntry) {
    const std::string path = WriteRom(fixture.rom, kImages, {});
    WriteFileBytes(PaletteIndexPath(path), IndexBytes({Pal16At(0x100), Pal16At(0x200)}, 3));
    Open(path);
    Goto(3);
    ExpectPalette(0x200, 1, 8);
    ClearRecords();
    Command(id::kNextPal);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.invalidations, 0);
    ExpectPalette(0x200, 1, 8);
}

TEST_F(PaletteCommands, AnOffsetWithoutABlockTurnsEveryEntryBlack) {
    OpenPalettes({Pal16At(0x100), Pal16At(0xF00)});
    SelectPal("0");
    ASSERT_EQ(ColorTable(dlg->Doc().Picture()), PaletteColors(fixture.p100));
    SelectPal("1");
    EXPECT_EQ(dlg->Doc().PaletteOffset(), 0xF00u);
    EXPECT_EQ(ColorTable(dlg->Doc().Picture()), std::vector<ColorEntry>(256, ColorEntry{0, 0, 0, 255}));
}

}  // namespace
}  // namespace tovane::test
