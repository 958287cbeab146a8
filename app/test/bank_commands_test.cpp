// Palette banks: in 16-colour mode a 256-colour palette shows through the bank the Bank
// field names, the swatch grid frames that bank, and Write to Rom puts a 16-colour
// picture's colours back into that bank of the whole 256-colour block.
#include <gtest/gtest.h>

#include "bench/reference/lz77_reference.h"
#include "gfx/palette.h"
#include "tests/dlg_fixture.h"

namespace tovane::test {
namespace {

// The three blocks lie far enough apart not to overlap: 512 palette bytes stored as literals take
// 4 + 512 + 64 = 580 bytes (0x244), well below the 0x800 from 0x3000 to 0x3800. The export test's
// other target, 0x5000, lies past all three.
constexpr uint32_t kImage = 0x1000;
constexpr uint32_t kPal256 = 0x3000;
constexpr uint32_t kPal16 = 0x3800;
constexpr uint32_t kRomSize = 0x8000;

// Colour words without repeats (an all-literal stream), bit 15 clear.
std::vector<uint8_t> DistinctWords(size_t words, uint32_t seed) {
    // The step 97 is odd, so it shares no factor with 0x8000 and no word repeats within 0x8000 of
    // them. Seed 1 gives 31, 128, 225, ..., stored low byte first: 1F 00, 80 00, E1 00.
    std::vector<uint8_t> bytes(words * 2);
    for (size_t i = 0; i < words; ++i) {
        const auto word = static_cast<uint16_t>((i * 97 + seed * 31) % 0x8000);
        bytes[2 * i] = static_cast<uint8_t>(word & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    return bytes;
}

// first and count are in colour words, not bytes, so bytes must hold at least 2 * (first + count)
// of them. Bank 5 is Words(bytes, 80, 16), which reads bytes 160 to 191.
std::vector<ColorEntry> Words(const std::vector<uint8_t>& bytes, size_t first, size_t count) {
    std::vector<ColorEntry> entries;
    for (size_t i = first; i < first + count; ++i)
        entries.push_back(PaletteWordToEntry(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8)));
    return entries;
}

// Decodes with the reference decoder, so the check does not rest on the program's own. A failure
// is recorded but the test runs on, so callers check the size before they index the result. at
// must not exceed the ROM's size, or the unsigned subtraction wraps.
std::vector<uint8_t> DecodedAt(const std::vector<uint8_t>& rom, uint32_t at) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(reference::Decode(rom.data() + at, rom.size() - at, out, nullptr)) << "no block at " << at;
    return out;
}

struct FramePainter : IPainter {
    struct Frame {
        int x, y, w, h;
        uint8_t r, g, b;
    };
    void DrawBitmap(int, int, const CIndexedBitmap&) override {}
    // The size passed in is dropped and 10 stored in its place; only position and colour are
    // evidence here.
    void FillSwatch(int x, int y, int, uint8_t r, uint8_t g, uint8_t b) override {
        swatches.push_back({x, y, 10, 10, r, g, b});
    }
    void DrawIcon(int, int) override {}
    void DrawFrame(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) override {
        frames.push_back({x, y, w, h, r, g, b});
    }
    std::vector<Frame> swatches, frames;
};

class BankCommands : public ::testing::Test, protected DlgFixture {
protected:
    // The image with a 256-colour palette block (the only palette of the index, so the
    // 16-colour mode takes it too) or a 16-colour one.
    void OpenRom(bool palette256) {
        // Both palettes are in the ROM either way; the index alone decides which one the window
        // finds.
        RomBuilder rom(kRomSize, 0xFF);
        rom.Title("BANKTEST");
        rom.Block(kImage, TileLikeBytes(1024, 3));
        rom.Block(kPal256, pal256);
        rom.Block(kPal16, pal16);
        romPath = WriteRom(rom, {ImageAt(kImage)}, {palette256 ? Pal256At(kPal256) : Pal16At(kPal16)});
        before = rom.Data();
        Open(romPath);
        // A failed assertion leaves only this helper, not the calling test, so later failures
        // there may follow from this one.
        ASSERT_EQ(dlg->Doc().PaletteOffset(), palette256 ? kPal256 : kPal16);
        ClearRecords();
    }
    void Bank(const std::string& text) {
        Type(id::kBank, text);
        Command(id::kBank);
    }
    // Copies the first 16 entries of the picture's own table, which must have at least that many.
    // In 16-colour mode these are the bank's colours, already moved down to index 0.
    std::vector<ColorEntry> Shown16() const {
        const std::vector<ColorEntry> table = ColorTable(dlg->Doc().Picture());
        return {table.begin(), table.begin() + 16};
    }
    void WritePalette(uint32_t target) {
        // Must be set before the command, which runs the export dialog. It captures target by
        // value because the host keeps the script after this function has returned. Any attempt
        // after the first gets false, so a refused entry is not filled in again.
        host.exportScript = [target](ScriptedControls& c, int attempt) {
            if (attempt > 0) return false;
            c.SetCheck(id::kExportImage, false);
            c.SetCheck(id::kExportPalette, true);
            c.SetCheck(id::kAutoAbort, false);
            char text[16];
            // The offset field takes hexadecimal without a prefix: 0x5000 is typed as "5000".
            std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(target));
            c.SetText(id::kExportPaletteOffset, text);
            return true;
        };
        Command(id::kWriteToRom);
    }

    // Seeds 1 and 2 start the sequences at 31 and 62 with the same step of 97, so the two palettes
    // share no word and showing the wrong one cannot pass unnoticed.
    std::vector<uint8_t> pal256 = DistinctWords(256, 1);
    std::vector<uint8_t> pal16 = DistinctWords(16, 2);
    std::vector<uint8_t> before;
    std::string romPath;
};

TEST_F(BankCommands, SixteenColourModeShowsTheTypedBankOfA256ColourPalette) {
    OpenRom(true);
    EXPECT_EQ(host.main.GetText(id::kBank), "0");
    EXPECT_EQ(Shown16(), Words(pal256, 0, 16));
    // Bank 15 reaches the last words, 240 to 255; ending on 0 shows that the way back works too.
    for (const int bank : {5, 15, 1, 0}) {
        Bank(std::to_string(bank));
        EXPECT_EQ(dlg->Doc().Bank(), bank);
        EXPECT_EQ(Shown16(), Words(pal256, 16 * static_cast<size_t>(bank), 16)) << "bank " << bank;
    }
    EXPECT_TRUE(host.messages.empty());

    // The bank stays through Goto's new palette choice and a change of width.
    Bank("7");
    Type(id::kImageIndex, "0");
    Command(id::kGoto);
    Command(id::kPlus);
    EXPECT_EQ(Shown16(), Words(pal256, 112, 16));

    // 256-colour mode shows the whole palette: the bank plays no part.
    ClickColorMode(1);
    EXPECT_EQ(ColorTable(dlg->Doc().Picture()), Words(pal256, 0, 256));
}

TEST_F(BankCommands, ASixteenColourPaletteIgnoresTheBank) {
    OpenRom(false);
    // Bank 9 would begin at word 144, far beyond this palette's 16 words. The document still keeps
    // the number, but neither the colours nor the frame may follow it.
    Bank("9");
    EXPECT_EQ(dlg->Doc().Bank(), 9);
    EXPECT_EQ(Shown16(), Words(pal16, 0, 16));
    FramePainter painter;
    dlg->OnPaint(painter, false, 800, 600, 32, 32);
    EXPECT_TRUE(painter.frames.empty());
}

TEST_F(BankCommands, BadBankTextIsRefusedAndTheLastBankStays) {
    OpenRom(true);
    Bank("4");
    struct Case {
        const char* text;
        const char* message;
    };
    // Two texts that are no number, then the nearest values outside each end of the range.
    for (const Case& c : {Case{"x", "Please enter an integer."}, Case{"", "Please enter an integer."},
                          Case{"16", "Please enter an integer between 0 and 15."},
                          Case{"-1", "Please enter an integer between 0 and 15."}}) {
        // Clears the previous case's message, so that exactly one is counted for each text.
        ClearRecords();
        Bank(c.text);
        ASSERT_EQ(host.messages.size(), 1u) << c.text;
        EXPECT_EQ(host.messages[0].text, c.message);
        EXPECT_EQ(host.messages[0].kind, MessageKind::refusal);
        EXPECT_EQ(host.main.focused, id::kBank);
        EXPECT_EQ(dlg->Doc().Bank(), 4);
        EXPECT_EQ(Shown16(), Words(pal256, 64, 16));
    }
}

TEST_F(BankCommands, TheSwatchGridShowsAll256ColoursAndFramesTheBank) {
    OpenRom(true);
    Bank("3");
    FramePainter painter;
    dlg->OnPaint(painter, false, 800, 600, 32, 32);
    ASSERT_EQ(painter.swatches.size(), 256u);
    const std::vector<ColorEntry> all = Words(pal256, 0, 256);
    for (size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(painter.swatches[i].r, all[i].red) << i;
        EXPECT_EQ(painter.swatches[i].b, all[i].blue) << i;
    }
    // Frames around row 3 (y 280..289 of the grid at 400, 250), outside its swatches.
    ASSERT_FALSE(painter.frames.empty());
    // With whole pixels the first four bounds force a height of at least 12 (279 to 291), so at
    // most 14 leaves room for one row only; a frame around two rows would need 22.
    for (const auto& frame : painter.frames) {
        EXPECT_LT(frame.x, 400);
        EXPECT_GT(frame.x + frame.w, 560);
        EXPECT_LT(frame.y, 280);
        EXPECT_GT(frame.y + frame.h, 290);
        EXPECT_LE(frame.h, 14);
    }
}

TEST_F(BankCommands, ExportPaletteWritesTheBankIntoThe256ColourBlock) {
    // In place and at a new offset alike: the whole block, only the bank's 32 bytes new.
    for (const uint32_t target : {kPal256, 0x5000u}) {
        SCOPED_TRACE(target);
        // Writes and opens a fresh ROM each round, so the second target starts from the unedited
        // palette and not from the first round's result.
        OpenRom(true);
        Bank("5");
        std::vector<ColorEntry> edited(16);
        // Steps of 8 are one level of a five-bit channel, so the 16 colours stay distinct as
        // palette words.
        for (size_t i = 0; i < 16; ++i)
            edited[i] = {static_cast<uint8_t>(8 * i), static_cast<uint8_t>(248 - 8 * i), 64, 0};
        // The edit goes to entries 0 to 15 whatever the bank is; the write has to move them to
        // words 80 to 95 of the block.
        dlg->Doc().PictureForEdit().SetColorTable(0, 16, edited.data());  // as an imported picture's colours
        WritePalette(target);
        // front() is evaluated only when the expectation fails, and then there is a message to
        // take.
        EXPECT_TRUE(host.messages.empty()) << MessageTexts().front();

        const std::vector<uint8_t> block = DecodedAt(ReadFileBytes(romPath), target);
        ASSERT_EQ(block.size(), 512u);
        std::vector<uint8_t> expected = pal256;
        for (size_t i = 0; i < 16; ++i) {
            const uint16_t word = EntryToPaletteWord(edited[i]);
            // Bank 5 starts at byte 5 * 16 * 2 = 160.
            expected[160 + 2 * i] = static_cast<uint8_t>(word & 0xFF);
            expected[160 + 2 * i + 1] = static_cast<uint8_t>(word >> 8);
        }
        EXPECT_EQ(block, expected);
        // The window shows what the ROM now holds.
        if (target == kPal256) {
            // Checked for the write in place only, where the block written is the one the window
            // opened with.
            Bank("5");
            EXPECT_EQ(Shown16(), Words(expected, 80, 16));
        }
    }
}

// Comparing whole vectors also checks the length: 32 bytes, not 512, and no shift by the bank that
// is set.
TEST_F(BankCommands, ExportPaletteOverA16ColourBlockStaysA16ColourBlock) {
    OpenRom(false);
    Bank("5");
    WritePalette(kPal16);
    EXPECT_EQ(DecodedAt(ReadFileBytes(romPath), kPal16), pal16);
}

}  // namespace
}  // namespace tovane::test
