// Palette edits made in the window, checked on the console. The palette check ROM puts a
// 256-colour LZ77 palette block into BG palette memory and 256 raw colour words into OBJ
// palette memory. A bank of the block edited in 16-colour mode, and raw words edited
// through View > Raw Palette at Offset, are written back in place with Write to Rom; run
// in the emulator, palette memory then holds exactly the edited words, every other byte
// as the unchanged ROM left it, and the ROM file differs only where the edit went.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "bench/reference/lz77_reference.h"
#include "gfx/palette.h"
#include "platform/format.h"
#include "samples/test/emulator_runner.h"
#include "scan/index_files.h"
#include "tests/dlg_fixture.h"

namespace tovane::test {
namespace {

constexpr char kUntilDone[] = "3007C00=454E4F44";  // the ROM's mailbox says "DONE"
constexpr uint32_t kDirectoryMagic = 0x534C4150;   // "PALS"
constexpr size_t kObjPalette = 0x200;              // OBJ palette memory in the 0x400 bytes
constexpr size_t kPaletteBytes = 512;
constexpr size_t kBankBytes = 32;

// Where the ROM's directory (the word at 0xC0 points to it) says its blocks are.
struct PalcheckLayout {
    uint32_t tiles = 0;       // LZ77 block, 16-colour tiles
    uint32_t palette256 = 0;  // LZ77 block, 512 bytes of colour words
    uint32_t rawPalette = 0;  // 512 bytes of colour words as they lie
};

PalcheckLayout ReadLayout(const std::vector<uint8_t>& rom) {
    const uint32_t directory = ReadLe32(rom, 0xC0) & 0x01FFFFFF;
    if (ReadLe32(rom, directory) != kDirectoryMagic) throw std::runtime_error("no palette check directory");
    return {ReadLe32(rom, directory + 4) & 0x01FFFFFF, ReadLe32(rom, directory + 8) & 0x01FFFFFF,
            ReadLe32(rom, directory + 12) & 0x01FFFFFF};
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
    return {bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + count)};
}

std::vector<uint8_t> Overlay(std::vector<uint8_t> bytes, size_t at, const std::vector<uint8_t>& part) {
    std::copy(part.begin(), part.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
    return bytes;
}

// The colours the window shows for these words.
std::vector<ColorEntry> Entries(const std::vector<uint8_t>& words) {
    std::vector<ColorEntry> entries;
    for (size_t i = 0; i + 1 < words.size(); i += 2)
        entries.push_back(PaletteWordToEntry(PaletteWordAt(words.data() + i)));
    return entries;
}

// New colours for the edits: whole 5-bit steps, so they reach the ROM as they are.
ColorEntry EditColour(size_t n) {
    return {.blue = static_cast<uint8_t>(8 * (3 + 5 * n)), .green = static_cast<uint8_t>(248 - 16 * n),
            .red = static_cast<uint8_t>(8 * (29 - 7 * n))};
}

class PaletteRamOnConsole : public ::testing::Test, protected DlgFixture {
protected:
    void SetUp() override {
        romPath = PathOf("palcheck.gba");
        std::filesystem::copy_file(TOVANE_PALCHECK_ROM, romPath);
        original = ReadFileBytes(romPath);
        layout = ReadLayout(original);
        ASSERT_TRUE(reference::Decode(original.data() + layout.palette256, original.size() - layout.palette256,
                                      block, &blockStream));
        ASSERT_EQ(block.size(), kPaletteBytes);
        raw = Slice(original, layout.rawPalette, kPaletteBytes);

        // The unchanged ROM: the block in BG palette memory, the raw words in OBJ's.
        before = PaletteMemory("before");
        ASSERT_EQ(Slice(before, 0, kPaletteBytes), block);
        ASSERT_EQ(Slice(before, kObjPalette, kPaletteBytes), raw);

        Open(romPath);
        // The pointer scan lists the block as the ROM's one palette, of 256 colours.
        EXPECT_EQ(ReadIndexEntries(PaletteIndexPath(romPath)), std::vector<uint32_t>{Pal256At(layout.palette256)});
        ShowTiles();
        ClearRecords();
    }

    // Palette memory once the ROM's start-up is over.
    std::vector<uint8_t> PaletteMemory(const std::string& tag) const {
        const std::string file = runs.File("palette-" + tag);
        const CliResult run =
            RunEmulator({romPath, "--frames", "300", "--until", kUntilDone, "--palette", file}, runs.Path());
        if (run.status != 0) throw std::runtime_error("tovane-emu failed on " + romPath + ": " + run.err);
        return ReadFileBytes(file);
    }

    // Goto the picture block, whichever entry of the image index it is.
    void ShowTiles() {
        const std::vector<uint32_t> images = ReadIndexEntries(ImageIndexPath(romPath));
        const auto entry = std::find(images.begin(), images.end(), ImageAt(layout.tiles));
        ASSERT_NE(entry, images.end());
        Type(id::kImageIndex, std::to_string(entry - images.begin()));
        Command(id::kGoto);
        ASSERT_EQ(dlg->Doc().ImageOffset(), layout.tiles);
        ASSERT_TRUE(dlg->Doc().Picture().HasBitmap());
    }

    void Bank(int bank) {
        Type(id::kBank, std::to_string(bank));
        Command(id::kBank);
    }

    // Colours of the picture's table from `first`, as the window shows them.
    std::vector<ColorEntry> Shown(size_t first, size_t count) const {
        const std::vector<ColorEntry> table = ColorTable(dlg->Doc().Picture());
        return {table.begin() + static_cast<ptrdiff_t>(first), table.begin() + static_cast<ptrdiff_t>(first + count)};
    }

    // Sets entries of the picture's colour table, as an edit in the window would, and
    // puts the same words into `words` at wordBase + index.
    void EditColours(const std::vector<size_t>& indices, std::vector<uint8_t>& words, size_t wordBase) {
        for (size_t n = 0; n < indices.size(); ++n) {
            const ColorEntry colour = EditColour(n);
            dlg->Doc().PictureForEdit().SetColorTable(static_cast<int>(indices[n]), 1, &colour);
            PutPaletteWord(words.data() + 2 * (wordBase + indices[n]), EntryToPaletteWord(colour));
        }
    }

    // Write to Rom with only Export Palette ticked, at the offset the dialog proposes:
    // the palette's own.
    void WritePaletteInPlace() {
        host.exportScript = [](ScriptedControls& c, int attempt) {
            if (attempt > 0) return false;
            c.SetCheck(id::kExportImage, false);
            c.SetCheck(id::kExportPalette, true);
            c.SetCheck(id::kAutoAbort, true);
            return true;
        };
        Command(id::kWriteToRom);
    }

    TempDir runs;
    std::string romPath;
    std::vector<uint8_t> original;
    PalcheckLayout layout;
    std::vector<uint8_t> block;  // the palette block decoded
    size_t blockStream = 0;      // its stream's length
    std::vector<uint8_t> raw;
    std::vector<uint8_t> before;  // palette memory with the unchanged ROM
};

TEST_F(PaletteRamOnConsole, ABankEditedIn16ColourModeReachesThatBankOfBgPaletteMemory) {
    constexpr int kBank = 5;
    ClickColorMode(0);
    EXPECT_EQ(dlg->Doc().PaletteOffset(), layout.palette256);
    Bank(kBank);
    ASSERT_EQ(dlg->Doc().Bank(), kBank);
    ASSERT_EQ(Shown(0, 16), Entries(Slice(block, kBankBytes * kBank, kBankBytes)));

    std::vector<uint8_t> edited = block;
    EditColours({2, 7, 13}, edited, 16 * kBank);
    WritePaletteInPlace();
    EXPECT_TRUE(host.messages.empty()) << MessageTexts().front();

    // The ROM: the block re-encoded in its place, every other byte as it was.
    const std::vector<uint8_t> after = ReadFileBytes(romPath);
    const std::vector<uint8_t> stream = reference::Encode(edited.data(), static_cast<int32_t>(edited.size()), 1);
    ASSERT_LE(stream.size(), (blockStream + 3) & ~size_t{3}) << "the new stream would spill past the old block";
    EXPECT_TRUE(after == Overlay(original, layout.palette256, stream)) << "the ROM changed elsewhere";

    // The console: bank 5 of BG palette memory holds the edited words, nothing else moved.
    const std::vector<uint8_t> shown = PaletteMemory("bank");
    EXPECT_EQ(Slice(shown, kBankBytes * kBank, kBankBytes), Slice(edited, kBankBytes * kBank, kBankBytes));
    EXPECT_NE(Slice(shown, kBankBytes * kBank, kBankBytes), Slice(block, kBankBytes * kBank, kBankBytes));
    EXPECT_TRUE(shown == Overlay(before, 0, edited)) << "palette memory changed outside the bank";
}

struct RawCase {
    const char* name;
    int colorMode;  // 0: 16 colours, through bank; 1: 256 colours
    int bank;
    std::vector<size_t> edits;  // indices in the picture's colour table
};
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class RawPaletteOnConsole : public PaletteRamOnConsole, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawPaletteOnConsole, EditedRawWordsReachObjPaletteMemory) {
    const RawCase& c = GetParam();
    ClickColorMode(c.colorMode);
    if (c.colorMode == 0) Bank(c.bank);
    host.rawAnswers.push_back(RawRange{Hex8(layout.rawPalette), ""});
    Command(id::kMenuRawPalette);
    ASSERT_TRUE(host.messages.empty()) << MessageTexts().front();
    ASSERT_TRUE(dlg->Doc().RawPalette());
    ASSERT_EQ(dlg->Doc().PaletteOffset(), layout.rawPalette);
    // The words shown are the raw ones: the bank's 16 or all 256.
    const size_t base = c.colorMode == 0 ? 16 * static_cast<size_t>(c.bank) : 0;
    const size_t count = c.colorMode == 0 ? 16 : 256;
    ASSERT_EQ(Shown(0, count), Entries(Slice(raw, 2 * base, 2 * count)));

    std::vector<uint8_t> edited = raw;
    EditColours(c.edits, edited, base);
    WritePaletteInPlace();
    EXPECT_TRUE(host.messages.empty()) << MessageTexts().front();

    // The ROM: the raw words as edited, uncompressed in their place; nothing else.
    EXPECT_TRUE(ReadFileBytes(romPath) == Overlay(original, layout.rawPalette, edited)) << "the ROM changed elsewhere";

    const std::vector<uint8_t> shown = PaletteMemory("raw");
    EXPECT_EQ(Slice(shown, kObjPalette, kPaletteBytes), edited);
    EXPECT_NE(Slice(shown, kObjPalette, kPaletteBytes), raw);
    EXPECT_TRUE(shown == Overlay(before, kObjPalette, edited)) << "palette memory changed outside the edited words";
}

INSTANTIATE_TEST_SUITE_P(Modes, RawPaletteOnConsole,
                         ::testing::Values(RawCase{"All256Colours", 1, 0, {0, 77, 255}},
                                           RawCase{"Bank9Of16Colours", 0, 9, {1, 8, 15}}),
                         [](const ::testing::TestParamInfo<RawCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tovane::test
