// Write to Rom through the window's command table, on ROMs built in a temporary folder:
// a picture saved, edited, imported and written back lands as the LZ77 streams of the
// edited tiles and colours and nothing else in the file changes; moved blocks take their
// pointers along; the size check, Cancel, the options and the offsets; and a ROM that is
// read-only, gone or cannot grow is left byte for byte as it was, with the file named.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/reference/lz77_reference.h"
#include "exchange/picture.h"
#include "formats/block_format.h"
#include "platform/format.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "writeback/block_write.h"
#include "tests/child_process.h"
#include "tests/dlg_fixture.h"

namespace tovane::test {
namespace {

constexpr uint32_t kImage = 0x1000;
constexpr uint32_t kPalette = 0x4000;
constexpr uint32_t kRomSize = 0x8000;

// A length as the messages give it: upper-case hexadecimal digits.
std::string Upper(size_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

uint16_t Word5(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>((b >> 3) << 10 | (g >> 3) << 5 | (r >> 3));
}

std::vector<uint8_t> Overlay(std::vector<uint8_t> rom, uint32_t at, const std::vector<uint8_t>& bytes) {
    if (rom.size() < at + bytes.size()) rom.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), rom.begin() + at);
    return rom;
}

std::vector<uint8_t> Stream(const std::vector<uint8_t>& decoded) {
    return reference::Encode(decoded.data(), static_cast<int32_t>(decoded.size()), 1);
}

std::vector<uint8_t> DecodedAt(const std::vector<uint8_t>& rom, uint32_t at, size_t* consumed = nullptr) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(reference::Decode(rom.data() + at, rom.size() - at, out, consumed)) << "no block at " << at;
    return out;
}

void PutPointer(std::vector<uint8_t>& rom, uint32_t at, uint32_t target) {
    const uint32_t value = 0x08000000u | target;
    for (int k = 0; k < 4; ++k) rom[at + static_cast<uint32_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
}

// Pixel (x, y) of a picture tilesPerRow tiles wide, set in the mode's tile bytes.
void SetTilePixel(std::vector<uint8_t>& tiles, int tilesPerRow, int mode, int x, int y, uint8_t index) {
    const size_t tile = static_cast<size_t>(y / 8 * tilesPerRow + x / 8);
    if (mode == 0) {
        uint8_t& byte = tiles[tile * 32 + static_cast<size_t>(y % 8 * 4 + x % 8 / 2)];
        byte = x % 2 ? static_cast<uint8_t>((byte & 0x0F) | index << 4) : static_cast<uint8_t>((byte & 0xF0) | index);
    } else {
        tiles[tile * 64 + static_cast<size_t>(y % 8 * 8 + x % 8)] = index;
    }
}

// Colour words without repeats, so that the palette stream is all literals and its
// length a multiple of 4: an in-place rewrite of equally many words always fits.
std::vector<uint8_t> DistinctPalette(int mode, uint32_t seed) {
    const size_t words = mode == 0 ? 16 : 256;
    std::vector<uint8_t> bytes = RandomBytes(words * 2, seed);
    for (size_t i = 0; i < words; ++i) bytes[2 * i + 1] &= 0x7F;
    return bytes;
}

class WriteToRom : public ::testing::Test, protected DlgFixture {
protected:
    // A ROM with the image block, its palette and pointers to both: aligned, unaligned,
    // and across a 1024-byte boundary; opened in the mode.
    std::string OpenRom(const std::vector<uint8_t>& tiles, const std::vector<uint8_t>& palette, int mode) {
        RomBuilder rom(kRomSize, 0xFF);  // filler, as a game is padded: free space for moves
        rom.Title("WRITETEST");
        imageStream = rom.Block(kImage, tiles);
        rom.Block(kPalette, palette);
        rom.Pointer(0x400, kImage).Pointer(0x404, kPalette).Pointer(0x409, kImage).Pointer(0x7FE, kImage);
        rom.Pointer(0x2FFD, kPalette);
        romPath = WriteRom(rom, {ImageAt(kImage)}, {mode == 0 ? Pal16At(kPalette) : Pal256At(kPalette)});
        before = rom.Data();
        Open(romPath);
        if (DialogMode(dlg->Doc()) != mode) ClickColorMode(mode);
        EXPECT_EQ(dlg->Doc().ImageOffset(), kImage);
        EXPECT_EQ(dlg->Doc().PaletteOffset(), kPalette);
        ClearRecords();
        return romPath;
    }
    void SaveAs(const std::string& path) {
        host.fileAnswers.push_back(path);
        Command(id::kSaveAs);
    }
    void Import(const std::string& path) {
        host.fileAnswers.push_back(path);
        Command(id::kImport);
        ASSERT_TRUE(dlg->Doc().Picture().HasBitmap()) << "the import failed";
    }
    // Write to Rom with the export dialog's controls edited, then OK.
    void Write(const std::function<void(ScriptedControls&)>& edit) {
        host.exportScript = [edit](ScriptedControls& c, int attempt) {
            if (attempt > 0) return false;
            edit(c);
            return true;
        };
        Command(id::kWriteToRom);
    }
    // Saves the shown picture, lets edit change it, and imports the result.
    void EditShownPicture(const std::function<void(CIndexedBitmap&)>& edit) {
        SaveAs(PathOf("shown.png"));
        CIndexedBitmap picture;
        ASSERT_EQ(LoadPicture(PathOf("shown.png"), picture), LoadResult::loaded);
        edit(picture);
        ASSERT_EQ(SavePicture(picture, PathOf("edited.png")), SaveResult::written);
        Import(PathOf("edited.png"));
    }
    // A picture of its own, imported.
    void ImportPicture(int width, int height, int bpp, const std::vector<uint8_t>& pixels) {
        CIndexedBitmap picture;
        ASSERT_TRUE(picture.Create(width, height, bpp));
        size_t k = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.SetPixelIndex(x, y, pixels.empty() ? 0 : pixels[k++ % pixels.size()]);
        ASSERT_EQ(SavePicture(picture, PathOf("own.png")), SaveResult::written);
        Import(PathOf("own.png"));
    }
    std::vector<uint8_t> Rom() const { return ReadFileBytes(romPath); }

    std::string romPath;
    std::vector<uint8_t> before;
    uint32_t imageStream = 0;
};

// --- round trips ---

class WriteToRomRoundTrip : public WriteToRom, public ::testing::WithParamInterface<int> {};

TEST_P(WriteToRomRoundTrip, EditedTilesAndColoursLandInPlaceAndNothingElseChanges) {
    const int mode = GetParam();
    std::vector<uint8_t> tiles = mode == 0 ? TileLikeBytes(1024, 7) : RandomBytes(2048, 7);
    if (mode != 0)
        for (uint8_t& b : tiles) b &= 0x3F;
    std::vector<uint8_t> palette = DistinctPalette(mode, 8);
    OpenRom(tiles, palette, mode);

    int tilesPerRow = 0;
    EditShownPicture([&](CIndexedBitmap& picture) {
        tilesPerRow = picture.GetWidth() / 8;
        // The first row of tiles filled with one colour, a stray pixel in the last tile,
        // and two colours changed.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < picture.GetWidth(); ++x) picture.SetPixelIndex(x, y, 3);
        picture.SetPixelIndex(picture.GetWidth() - 1, picture.GetHeight() - 1, 9);
        const ColorEntry colours[2] = {{.blue = 80, .green = 0, .red = 248}, {.blue = 160, .green = 200, .red = 8}};
        picture.SetColorTable(1, 2, colours);
    });
    ASSERT_GT(tilesPerRow, 0);
    const int width = tilesPerRow * 8, height = static_cast<int>(tiles.size()) / (mode == 0 ? 32 : 64) / tilesPerRow * 8;
    std::vector<uint8_t> editedTiles = tiles;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < width; ++x) SetTilePixel(editedTiles, tilesPerRow, mode, x, y, 3);
    SetTilePixel(editedTiles, tilesPerRow, mode, width - 1, height - 1, 9);
    std::vector<uint8_t> editedPalette = palette;
    for (const auto& [entry, word] : {std::pair{1, Word5(248, 0, 80)}, std::pair{2, Word5(8, 200, 160)}}) {
        editedPalette[2 * entry] = static_cast<uint8_t>(word);
        editedPalette[2 * entry + 1] = static_cast<uint8_t>(word >> 8);
    }
    const std::vector<uint8_t> newImage = Stream(editedTiles), newPalette = Stream(editedPalette);
    size_t oldImageConsumed = 0, oldPaletteConsumed = 0;
    DecodedAt(before, kImage, &oldImageConsumed);
    DecodedAt(before, kPalette, &oldPaletteConsumed);
    ASSERT_LE(newImage.size(), oldImageConsumed) << "the fixture's edit must make the block no larger";
    ASSERT_LE(newPalette.size(), oldPaletteConsumed);
    ASSERT_LT(newImage.size(), imageStream) << "bytes of the old block must be left after the new one";

    Write([](ScriptedControls& c) { c.SetCheck(id::kExportPalette, true); });
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());

    const std::vector<uint8_t> after = Rom();
    EXPECT_EQ(after, Overlay(Overlay(before, kImage, newImage), kPalette, newPalette));
    EXPECT_EQ(DecodedAt(after, kImage), editedTiles);
    EXPECT_EQ(DecodedAt(after, kPalette), editedPalette);

    // Reopened, the window shows the edited tiles in the edited colours.
    DlgFixture reopened;
    reopened.host.fileAnswers.push_back(romPath);
    reopened.Command(id::kOpenFile);
    if (mode != 0) reopened.ClickColorMode(1);
    EXPECT_TRUE(SamePixels(reopened.dlg->Doc().Picture(), Rendered(editedTiles, reopened.dlg->Doc().TilesPerRow(), mode)));
    const std::vector<ColorEntry> shown = ColorTable(reopened.dlg->Doc().Picture()), expected = PaletteColors(editedPalette);
    for (size_t i = 0; i < editedPalette.size() / 2; ++i) {
        EXPECT_EQ(shown[i].red, expected[i].red) << i;
        EXPECT_EQ(shown[i].green, expected[i].green) << i;
        EXPECT_EQ(shown[i].blue, expected[i].blue) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, WriteToRomRoundTrip, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& p) { return p.param == 0 ? "16colours" : "256colours"; });

// --- a picture whose colours are its own ---

// The sprite as an editor saves it after rewriting its colour table in another order:
// colour i is the ROM's colour 15 - i, the pixels' indices follow, and the picture looks
// the same. Its indices written alone would show other colours in the game: in the
// workspace Write to Rom of the image alone asks first, and each answer does what it
// says; the classic window writes the indices as it always has.
struct ColourAnswer {
    const char* name;
    bool workspace;
    std::optional<int> answer;  // nothing: Cancel
};

class WriteToRomOwnColours : public WriteToRom, public ::testing::WithParamInterface<ColourAnswer> {};

TEST_P(WriteToRomOwnColours, TheImageAloneAsksWhatToDoWithTheColours) {
    const ColourAnswer& c = GetParam();
    const std::vector<uint8_t> tiles = TileLikeBytes(1024, 40), palette = DistinctPalette(0, 41);
    OpenRom(tiles, palette, 0);
    if (c.workspace) dlg->SetRules(CTovaneDlg::kWorkspaceRules);
    EXPECT_FALSE(dlg->Doc().ShownWithOwnColours());
    EditShownPicture([](CIndexedBitmap& picture) {
        for (int y = 0; y < picture.GetHeight(); ++y)
            for (int x = 0; x < picture.GetWidth(); ++x)
                picture.SetPixelIndex(x, y, static_cast<uint8_t>(15 - picture.GetPixelIndex(x, y)));
        ColorEntry table[16];
        picture.GetColorTable(0, 16, table);
        std::reverse(std::begin(table), std::end(table));
        picture.SetColorTable(0, 16, table);
    });
    EXPECT_TRUE(dlg->Doc().ShownWithOwnColours());
    std::vector<uint8_t> reordered = tiles, reversed(32);
    for (uint8_t& b : reordered) b ^= 0xFF;  // both nibbles n -> 15 - n
    for (size_t i = 0; i < 16; ++i) std::copy_n(palette.begin() + 2 * (15 - i), 2, reversed.begin() + 2 * i);
    ClearRecords();

    host.choiceAnswers.push_back(c.answer);
    Write([](ScriptedControls&) {});  // the defaults: the image alone, in place
    std::vector<uint8_t> expected = Overlay(before, kImage, Stream(reordered));
    if (c.workspace) {
        ASSERT_EQ(host.choiceRequests.size(), 1u);
        EXPECT_EQ(host.choiceRequests[0], (std::vector<std::string>{"Write the Palette Too", "Remap to the ROM's Palette",
                                                                    "Write the Indices as They Are"}));
        ASSERT_FALSE(host.messages.empty());
        EXPECT_EQ(host.messages[0].kind, MessageKind::question);
        EXPECT_EQ(host.messages[0].caption, "tovane");
        EXPECT_EQ(host.messages[0].text.rfind("The picture's colours are its own, not those of the palette at "
                                              "0x00004000 that shows it in the ROM",
                                              0),
                  0u)
            << host.messages[0].text;
        if (!c.answer) expected = before;
        else if (*c.answer == 0) expected = Overlay(expected, kPalette, Stream(reversed));
        else if (*c.answer == 1) expected = before;  // the ROM's own indices again, byte for byte
    } else {
        EXPECT_TRUE(host.choiceRequests.empty());
        EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
    }
    EXPECT_EQ(Rom(), expected);
    EXPECT_EQ(dlg->ImportUnwritten(), c.workspace && !c.answer);
    if (c.workspace && c.answer == 1) {
        // What the window shows is what the ROM holds now, in the ROM's colours.
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(tiles, dlg->Doc().TilesPerRow(), 0)));
        EXPECT_FALSE(dlg->Doc().ShownWithOwnColours());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, WriteToRomOwnColours,
                         ::testing::Values(ColourAnswer{"classic", false, std::nullopt},
                                           ColourAnswer{"cancel", true, std::nullopt},
                                           ColourAnswer{"palette", true, 0}, ColourAnswer{"remap", true, 1},
                                           ColourAnswer{"asIs", true, 2}),
                         [](const ::testing::TestParamInfo<ColourAnswer>& p) { return std::string(p.param.name); });

// --- new offsets and pointers ---

TEST_F(WriteToRom, MovedBlocksTakeEveryPointerAlongAndTheOldBlocksStay) {
    const std::vector<uint8_t> tiles = TileLikeBytes(1024, 9), palette = DistinctPalette(0, 10);
    // Either form of the offset, and the new palette past the end of the ROM.
    for (const char* imageText : {"6000", "08006000"}) {
        SCOPED_TRACE(imageText);
        OpenRom(tiles, palette, 0);
        Write([&](ScriptedControls& c) {
            c.SetCheck(id::kExportPalette, true);
            c.SetCheck(id::kFixPointers, true);
            c.SetText(id::kExportImageOffset, imageText);
            c.SetText(id::kExportPaletteOffset, "0800A000");
        });
        EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Ptr found at 00000400. Changed.",
                                                             "Ptr found at 00000409. Changed.",
                                                             "Ptr found at 000007FE. Changed.",
                                                             "Ptr found at 00000404. Changed.",
                                                             "Ptr found at 00002FFD. Changed."}));
        for (const auto& m : host.messages) {
            EXPECT_EQ(m.caption, "tovane");
            EXPECT_EQ(m.icon, MessageIcon::none);
        }

        std::vector<uint8_t> expected = Overlay(Overlay(before, 0x6000, Stream(tiles)), 0xA000, Stream(palette));
        for (const uint32_t at : {0x400u, 0x409u, 0x7FEu}) PutPointer(expected, at, 0x6000);
        for (const uint32_t at : {0x404u, 0x2FFDu}) PutPointer(expected, at, 0xA000);
        const std::vector<uint8_t> after = Rom();
        ASSERT_EQ(after, expected);

        // A new pointer scan finds the new blocks and no longer the old ones.
        const ScanLists lists = PointerScan(after.data(), after.size());
        EXPECT_EQ(lists.images, (std::vector<uint32_t>{ImageAt(0x6000)}));
        EXPECT_EQ(lists.palettes, (std::vector<uint32_t>{Pal16At(0xA000)}));
        // The index files and the window follow the blocks to where they are now.
        EXPECT_EQ(ReadIndexEntries(ImageIndexPath(romPath)), (std::vector<uint32_t>{ImageAt(0x6000)}));
        EXPECT_EQ(ReadIndexEntries(PaletteIndexPath(romPath)), (std::vector<uint32_t>{Pal16At(0xA000)}));
        EXPECT_EQ(dlg->Doc().ImageOffset(), 0x6000u);
        EXPECT_EQ(dlg->Doc().PaletteOffset(), 0xA000u);
        EXPECT_EQ(dlg->Doc().ImageLabel(), "Image Offset:\t00006000");
    }
}

TEST_F(WriteToRom, WithoutFixPointersANewOffsetOnlyWritesTheBlock) {
    const std::vector<uint8_t> tiles = TileLikeBytes(1024, 9);
    OpenRom(tiles, DistinctPalette(0, 10), 0);
    Write([](ScriptedControls& c) { c.SetText(id::kExportImageOffset, "6000"); });
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Rom(), Overlay(before, 0x6000, Stream(tiles)));
}

// --- the size check ---

TEST_F(WriteToRom, InPlaceABiggerBlockAsksAndWritesNothingWhicheverTheAnswer) {
    const std::vector<uint8_t> zeros(1024, 0);
    const std::vector<uint8_t> palette = DistinctPalette(0, 12);
    const std::vector<uint8_t> newTiles = TileLikeBytes(1024, 13);
    const std::vector<uint8_t> newImage = Stream(newTiles);
    char expectedText[80];
    std::snprintf(expectedText, sizeof expectedText, "Compressed size is: %X. Which is to big. Aborting",
                  static_cast<unsigned>(newImage.size()));
    // The answer, and the current offset typed as a file offset or as a ROM address.
    const struct {
        int answer;
        const char* offset;
    } cases[] = {{kIdOk, nullptr}, {kIdCancel, nullptr}, {kIdOk, "08001000"}, {kIdOk, "1000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset ? c.offset : "prefilled");
        host.messages.clear();
        OpenRom(zeros, palette, 0);
        ImportPicture(64, 32, 4, {});
        // The picture's tiles: the new ones, written through the window's own picture.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint8_t byte = newTiles[static_cast<size_t>((y / 8 * 8 + x / 8) * 32 + y % 8 * 4 + x % 8 / 2)];
                dlg->Doc().PictureForEdit().SetPixelIndex(x, y, x % 2 ? byte >> 4 : byte & 0x0F);
            }
        host.messageAnswers = {c.answer};
        Write([&](ScriptedControls& controls) {
            controls.SetCheck(id::kExportPalette, true);
            if (c.offset) controls.SetText(id::kExportImageOffset, c.offset);
        });
        // The refusal, with the block and both sizes on a second line; then what was written.
        ASSERT_EQ(host.messages.size(), 2u) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(host.messages[0].text, std::string(expectedText) + "\nThe image block at 0x00001000: the new stream is 0x" +
                                             Upper(StreamLength(newImage)) + " bytes, the old one 0x" +
                                             Upper(StreamLength(Stream(zeros))) + " bytes.");
        EXPECT_EQ(host.messages[0].caption, "Question");
        EXPECT_EQ(host.messages[0].buttons, MessageButtons::okCancel);
        std::vector<uint8_t> black(32, 0);
        EXPECT_EQ(host.messages[1].text, "The image block was not written.\nWrote the palette block at 0x00004000 (0x" +
                                             Upper(StreamLength(Stream(black))) + " bytes).");
        EXPECT_EQ(host.messages[1].kind, MessageKind::report);
        // The image is not written; the palette (all black: the picture has no colours) is.
        EXPECT_EQ(Rom(), Overlay(before, kPalette, Stream(black)));
    }

    // Auto abort unticked: written in place over what follows the old block. The ROM
    // was put back under the imported picture, as another program would: the write
    // asks first.
    WriteFileBytes(romPath, before);
    host.messages.clear();
    host.messageAnswers = {kIdOk};
    Write([](ScriptedControls& controls) {
        controls.SetCheck(id::kExportPalette, false);
        controls.SetCheck(id::kAutoAbort, false);
    });
    ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(host.messages[0].text, "The ROM changed on disk.\nWrite the imported picture over the image block at "
                                     "0x00001000 all the same?");
    EXPECT_EQ(host.messages[0].kind, MessageKind::question);
    EXPECT_EQ(Rom(), Overlay(before, kImage, newImage));
}

TEST_F(WriteToRom, ThePaletteIsCheckedAgainstItsOwnBlock) {
    // A palette block of one repeated colour: tiny. The picture's 16 distinct colours
    // make a longer stream, which must be refused although the image's block is large.
    const std::vector<uint8_t> tiles = RandomBytes(1024, 14);
    OpenRom(tiles, PaletteBytes(std::vector<uint16_t>(16, 0x1234), 32), 0);
    EditShownPicture([](CIndexedBitmap& picture) {
        ColorEntry colours[16];
        for (int i = 0; i < 16; ++i) colours[i] = {.blue = uint8_t(8 * i), .green = uint8_t(248 - 8 * i), .red = uint8_t(16 * i)};
        picture.SetColorTable(0, 16, colours);
    });
    Write([](ScriptedControls& c) {
        c.SetCheck(id::kExportImage, false);
        c.SetCheck(id::kExportPalette, true);
    });
    ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(host.messages[0].caption, "Question");
    EXPECT_EQ(Rom(), before);
}

TEST_F(WriteToRom, ASecondWriteIsCheckedAgainstTheBlockNowInTheRom) {
    const std::vector<uint8_t> tiles = TileLikeBytes(1024, 15);
    OpenRom(tiles, DistinctPalette(0, 16), 0);
    const int32_t compressed = dlg->Doc().CompressedSize();
    const std::string imageLabel = dlg->Doc().ImageLabel();

    // First a tiny block (a blank picture), then one larger than it but not than the old.
    ImportPicture(64, 32, 4, {});
    Write([](ScriptedControls&) {});
    const std::vector<uint8_t> blank = Stream(std::vector<uint8_t>(1024, 0));
    ASSERT_EQ(Rom(), Overlay(before, kImage, blank));
    EXPECT_EQ(dlg->Doc().ImageOffset(), kImage);
    EXPECT_EQ(dlg->Doc().CompressedSize(), compressed);
    EXPECT_EQ(dlg->Doc().ImageLabel(), imageLabel);

    std::vector<uint8_t> oneTile(1024, 0);
    std::fill(oneTile.begin(), oneTile.begin() + 32, 0x21);
    ImportPicture(64, 32, 4, {});
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) dlg->Doc().PictureForEdit().SetPixelIndex(x, y, x % 2 ? 2 : 1);
    const std::vector<uint8_t> second = Stream(oneTile);
    ASSERT_GT(second.size(), blank.size());
    ASSERT_LE(second.size(), static_cast<size_t>(compressed));
    // Larger than the blank block now at the offset, though not than the one first shown:
    // refused, and the ROM keeps the blank block.
    Write([](ScriptedControls&) {});
    ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(host.messages[0].caption, "Question");
    EXPECT_EQ(Rom(), Overlay(before, kImage, blank));
}

// --- the dialog as Write to Rom shows it, Cancel, and the options ---

TEST_F(WriteToRom, TheDialogShowsTheCurrentOffsetsAndTheModeAndCancelWritesNothing) {
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        OpenRom(TileLikeBytes(2048, 17), DistinctPalette(mode, 18), mode);
        const int shown = host.exportShown;
        host.exportScript = nullptr;  // Cancel
        Command(id::kWriteToRom);
        EXPECT_EQ(host.exportShown, shown + 1);
        EXPECT_EQ(host.exportControls.GetText(id::kExportImageOffset), "00001000");
        EXPECT_EQ(host.exportControls.GetText(id::kExportPaletteOffset), "00004000");
        EXPECT_EQ(host.exportControls.GetText(id::kModeNote), mode == 0 ? "ATTENTION: Exporting in 16 color mode"
                                                                        : "ATTENTION: Exporting in 256 color mode");
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(Rom(), before);

        // OK with both parts unticked writes nothing either.
        Write([](ScriptedControls& c) {
            c.SetCheck(id::kExportImage, false);
            c.SetCheck(id::kExportPalette, false);
        });
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(Rom(), before);
    }
}

TEST_F(WriteToRom, RefusedOffsetsWriteNothing) {
    OpenRom(TileLikeBytes(1024, 19), DistinctPalette(0, 20), 0);
    const struct {
        const char* image;
        const char* palette;
        const char* message;
    } cases[] = {
        {"02000000", "4000", "ImageOffset is not a valid Hex Value"},
        {"0A000000", "4000", "ImageOffset is not a valid Hex Value"},
        {"108001000", "4000", "ImageOffset is not a valid Hex Value"},
        {"1000", "0x4000", "PaletteOffset is not a valid Hex Value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        ClearRecords();
        Write([&](ScriptedControls& controls) {
            controls.SetText(id::kExportImageOffset, c.image);
            controls.SetText(id::kExportPaletteOffset, c.palette);
            controls.SetCheck(id::kExportPalette, true);
            controls.SetCheck(id::kAutoAbort, false);
        });
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
        EXPECT_EQ(Rom(), before);
    }
}

TEST_F(WriteToRom, BestCompressionUsesTheOptimalEncoderForBothParts) {
    const std::vector<uint8_t> tiles = TileLikeBytes(4096, 21);
    const std::vector<uint8_t> palette = PaletteBytes({0x0001, 0x0001, 0x0201, 0x0001, 0x0102, 0x0001, 0x0201}, 32);
    OpenRom(tiles, palette, 0);
    const BlockEncodeOptions best{.minDisp = 1, .optimal = true};
    const std::vector<uint8_t> bestImage = EncodeBlock(kLz77Format, tiles, best);
    const std::vector<uint8_t> bestPalette =
        EncodeBlock(kLz77Format, std::span<const uint8_t>(palette).first(32), best);
    ASSERT_LT(bestImage.size(), Stream(tiles).size()) << "the fixture must tell the two encoders apart";

    Write([](ScriptedControls& c) {
        c.SetCheck(id::kExportPalette, true);
        c.SetCheck(id::kBestCompression, true);
        c.SetText(id::kExportImageOffset, "6000");
        c.SetText(id::kExportPaletteOffset, "7F00");
    });
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
    const std::vector<uint8_t> after = Rom();
    EXPECT_EQ(after, Overlay(Overlay(before, 0x6000, bestImage), 0x7F00, bestPalette));
    EXPECT_EQ(DecodedAt(after, 0x6000), tiles);
    EXPECT_EQ(DecodedAt(after, 0x7F00), palette);
}

TEST_F(WriteToRom, APictureOverTheBlockLimitIsRefusedWithTheLimit) {
    const struct {
        int mode;
        int width, height;
        const char* limit;
        bool refused;
    } cases[] = {
        {0, 33 * 8, 32 * 8, "1024", true},
        {1, 33 * 8, 16 * 8, "512", true},
        {0, 32 * 8, 32 * 8, nullptr, false},  // exactly 32768 bytes of tiles
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        OpenRom(TileLikeBytes(1024, 22), DistinctPalette(c.mode, 23), c.mode);
        ImportPicture(c.width, c.height, 8, {1, 2, 3});
        Write([](ScriptedControls& controls) {
            controls.SetCheck(id::kExportPalette, true);
            controls.SetText(id::kExportImageOffset, "10000");
        });
        if (c.refused) {
            ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
            EXPECT_NE(host.messages[0].text.find(c.limit), std::string::npos) << host.messages[0].text;
            EXPECT_EQ(host.messages[0].icon, MessageIcon::warning);
            EXPECT_EQ(Rom(), before);
        } else {
            EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
            const std::vector<uint8_t> after = Rom();
            EXPECT_EQ(DecodedAt(after, 0x10000).size(), 32768u);
            // The palette in place (the picture's colours are all black), the block past the old end.
            const std::vector<uint8_t> black(32, 0);
            EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + kRomSize), Overlay(before, kPalette, Stream(black)));
        }
    }
}

TEST_F(WriteToRom, WithoutAPictureNothingIsWrittenOverTheBlocks) {
    OpenRom(TileLikeBytes(1024, 30), DistinctPalette(0, 31), 0);
    // An import that fails leaves the window without a picture.
    WriteFileBytes(PathOf("broken.png"), {0x89, 'P', 'N', 'G', 0x0D, 0x0A});
    host.fileAnswers.push_back(PathOf("broken.png"));
    Command(id::kImport);
    ASSERT_FALSE(dlg->Doc().Picture().HasBitmap());
    for (const bool image : {true, false}) {
        SCOPED_TRACE(image ? "image and palette" : "palette");
        ClearRecords();
        Write([&](ScriptedControls& c) {
            c.SetCheck(id::kExportImage, image);
            c.SetCheck(id::kExportPalette, true);
            c.SetCheck(id::kAutoAbort, false);
        });
        ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(host.messages[0].text, image ? "The picture holds no whole 8x8 tile: nothing was written."
                                               : "There is no picture to take the palette from: nothing was written.");
        EXPECT_EQ(Rom(), before);
    }

    // A picture too small for a tile still has colours to give.
    ImportPicture(16, 7, 4, {});
    const ColorEntry red{.blue = 0, .green = 0, .red = 248};
    dlg->Doc().PictureForEdit().SetColorTable(0, 1, &red);
    ClearRecords();
    Write([](ScriptedControls& c) { c.SetCheck(id::kExportImage, false); });
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(Rom(), Overlay(before, kPalette, Stream(PaletteBytes({0x001F}, 32))));
}

// --- faults ---

std::string Outcome(const std::vector<ShownMessage>& messages) {
    std::string text;
    for (const auto& m : messages)
        text += m.text + (m.icon == MessageIcon::stop ? " [stop]" : "") + "\n";
    return text;
}

TEST_F(WriteToRom, ARomDeletedAfterOpeningIsReportedAndNotCreatedAgain) {
    OpenRom(TileLikeBytes(1024, 24), DistinctPalette(0, 25), 0);
    std::filesystem::remove(romPath);
    for (const bool palette : {false, true}) {
        ClearRecords();
        Write([&](ScriptedControls& c) {
            c.SetCheck(id::kExportImage, !palette);
            c.SetCheck(id::kExportPalette, palette);
            c.SetText(id::kExportImageOffset, "6000");
        });
        EXPECT_TRUE(ReportedFileError(romPath + " was not found.")) << ::testing::PrintToString(MessageTexts());
        EXPECT_FALSE(FileExists(romPath));
    }
}

TEST_F(WriteToRom, AReadOnlyRomIsLeftAsItWas) {
    if (!ChildLimitsSupported(test::Unprivileged())) GTEST_SKIP() << "cannot switch to an unprivileged user";
    OpenRom(TileLikeBytes(1024, 26), DistinctPalette(0, 27), 0);
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
    std::filesystem::permissions(romPath, std::filesystem::perms(0444));
    host.exportScript = [](ScriptedControls& c, int) {
        c.SetText(id::kExportImageOffset, "6000");
        c.SetCheck(id::kFixPointers, true);
        return true;
    };
    const std::string outcome = RunInChild(test::Unprivileged(), [&] {
        Command(id::kWriteToRom);
        return Outcome(host.messages);
    });
    EXPECT_EQ(outcome, "Access to " + romPath + " was denied. [stop]\n");
    EXPECT_EQ(Rom(), before);
}

TEST_F(WriteToRom, AWriteThatFailsMidwayLeavesTheRomAsItWas) {
    OpenRom(TileLikeBytes(4096, 28), DistinctPalette(0, 29), 0);
    // The new block would make the ROM grow past what the file system lets it.
    host.exportScript = [](ScriptedControls& c, int) {
        c.SetText(id::kExportImageOffset, "7F00");
        c.SetCheck(id::kFixPointers, true);
        return true;
    };
    const std::string outcome = RunInChild(test::FileSizeLimit(kRomSize + 0x40), [&] {
        Command(id::kWriteToRom);
        return Outcome(host.messages);
    });
    EXPECT_EQ(outcome, romPath + " would exceed the file-size limit. [stop]\n");
    EXPECT_EQ(Rom(), before);
}

// --- write-back a user can trust ---

// The tiles of the moved block hold the old pointer's four bytes: they are the picture,
// not a pointer, and stay as they are.
TEST_F(WriteToRom, ThePointerFixerSparesTheBlockItJustWrote) {
    const std::vector<uint8_t> tiles = TileLikeBytes(1024, 40);
    OpenRom(tiles, DistinctPalette(0, 41), 0);
    // 64 x 32 pixels, 4 bits: the first tile row begins 00 10 00 08, the old pointer.
    std::vector<uint8_t> pixels = RandomBytes(64 * 32, 42);
    for (uint8_t& p : pixels) p &= 0x0F;
    const uint8_t start[8] = {0, 0, 0, 1, 0, 0, 8, 0};
    std::copy(start, start + 8, pixels.begin());
    ImportPicture(64, 32, 4, pixels);
    Write([](ScriptedControls& c) {
        c.SetCheck(id::kFixPointers, true);
        c.SetText(id::kExportImageOffset, "6000");
    });
    const std::vector<uint8_t> after = Rom();
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 0x6005, after.begin() + 0x6009),
              (std::vector<uint8_t>{0x00, 0x10, 0x00, 0x08}));
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Ptr found at 00000400. Changed.",
                                                         "Ptr found at 00000409. Changed.",
                                                         "Ptr found at 000007FE. Changed."}));
}

TEST_F(WriteToRom, PaletteEditsThatFitAreWrittenInPlace) {
    // A palette of one repeated colour compresses; the same number of new colours in runs
    // compresses as well: it fits, and only the palette block changes.
    std::vector<uint16_t> words(16, 0x1234);
    OpenRom(TileLikeBytes(1024, 44), PaletteBytes(words, 32), 0);
    EditShownPicture([](CIndexedBitmap& picture) {
        ColorEntry colours[16];
        for (int i = 0; i < 16; ++i) colours[i] = {.blue = 32, .green = 64, .red = 96};
        picture.SetColorTable(0, 16, colours);
    });
    Write([](ScriptedControls& c) {
        c.SetCheck(id::kExportImage, false);
        c.SetCheck(id::kExportPalette, true);
    });
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
    const std::vector<uint8_t> after = Rom();
    EXPECT_EQ(DecodedAt(after, kPalette), PaletteBytes(std::vector<uint16_t>(16, Word5(96, 64, 32)), 32));
    std::vector<uint8_t> outside = after;
    std::copy(before.begin() + kPalette, before.begin() + kPalette + 16, outside.begin() + kPalette);
    EXPECT_EQ(outside, before);
}

// Undo Last Write in the window: the ROM, the index files and the view go back, one write
// at a time; a ROM changed by another program since is refused.
TEST_F(WriteToRom, UndoTakesBackEachWriteAndItsMove) {
    const std::vector<uint8_t> tiles = TileLikeBytes(1024, 45);
    OpenRom(tiles, DistinctPalette(0, 46), 0);
    const std::vector<uint8_t> imageIndex = ReadFileBytes(ImageIndexPath(romPath));
    ImportPicture(64, 32, 4, {1, 2, 3});
    Write([](ScriptedControls&) {});  // in place
    const std::vector<uint8_t> first = Rom();
    ASSERT_NE(first, before);
    Write([](ScriptedControls& c) {
        c.SetCheck(id::kFixPointers, true);
        c.SetText(id::kExportImageOffset, "6000");
    });
    ASSERT_EQ(dlg->Doc().ImageOffset(), 0x6000u);

    ClearRecords();
    Command(id::kMenuUndoLastWrite);
    EXPECT_EQ(Rom(), first);
    EXPECT_EQ(ReadFileBytes(ImageIndexPath(romPath)), imageIndex);
    EXPECT_EQ(dlg->Doc().ImageOffset(), kImage);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text.rfind("Undid Write to Rom: image at 0x00006000", 0), 0u) << host.messages[0].text;

    Command(id::kMenuUndoLastWrite);
    EXPECT_EQ(Rom(), before);
    ClearRecords();
    Command(id::kMenuUndoLastWrite);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "Nothing to undo for " + romPath + ".");
    EXPECT_EQ(host.messages[0].kind, MessageKind::refusal);

    // Another program changes the ROM after a write: undo refuses and changes nothing.
    // (The picture is imported again: the block shown written back as it is changes no
    // byte, and such a write adds no record.)
    ImportPicture(64, 32, 4, {1, 2, 3});
    Write([](ScriptedControls&) {});
    std::vector<uint8_t> changed = Rom();
    changed[kImage + 8] ^= 0xFF;  // a byte the write wrote: undo compares only those
    WriteFileBytes(romPath, changed);
    ClearRecords();
    Command(id::kMenuUndoLastWrite);
    EXPECT_EQ(Rom(), changed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("does not match it; nothing was undone"), std::string::npos) << host.messages[0].text;
}

// Find free space in the export dialog fills the field with a place the block fits.
TEST_F(WriteToRom, FindFreeSpaceFillsTheOffsetField) {
    const std::vector<uint8_t> tiles = TileLikeBytes(1024, 47);
    OpenRom(tiles, DistinctPalette(0, 48), 0);
    std::string found;
    host.exportScript = [&](ScriptedControls& c, int attempt) {
        if (attempt > 0) return false;
        dlg->RomExport().OnFindFreeSpace(c, host, "tovane", true);
        found = c.GetText(id::kExportImageOffset);
        return true;
    };
    Command(id::kWriteToRom);
    // After the palette block's stream, its padding and the margin, 4-aligned.
    const uint32_t paletteEnd = kPalette + static_cast<uint32_t>(Stream(DistinctPalette(0, 48)).size());
    const uint32_t expected = (paletteEnd + kFreeSpaceMargin + 3) / 4 * 4;
    char text[16];
    std::snprintf(text, sizeof text, "%08X", expected);
    EXPECT_EQ(found, text);
    EXPECT_EQ(DecodedAt(Rom(), expected), tiles);
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
}

// The place is found for the format the dialog's list shows: the LZ77 block fits the gap
// after the palette, the same tiles unfiltered (diff16) do not and go past it.
TEST_F(WriteToRom, FindFreeSpaceSizesTheBlockForTheChosenFormat) {
    const std::vector<uint8_t> tiles = TileLikeBytes(16384, 48);
    OpenRom(tiles, DistinctPalette(0, 48), 0);
    {
        // Data from 0x6000 to the end: the gap after the palette is under 8 KiB.
        std::vector<uint8_t> bytes = Rom();
        for (size_t i = 0x6000; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        std::ofstream(romPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    }
    std::string asFound, unfiltered;
    host.exportScript = [&](ScriptedControls& c, int attempt) {
        if (attempt > 0) return false;
        dlg->RomExport().OnFindFreeSpace(c, host, "tovane", true);
        asFound = c.GetText(id::kExportImageOffset);
        c.SetText(id::kExportFormat, "diff16");
        dlg->RomExport().OnFindFreeSpace(c, host, "tovane", true);
        unfiltered = c.GetText(id::kExportImageOffset);
        return false;  // Cancel: nothing written
    };
    Command(id::kWriteToRom);
    const uint32_t paletteEnd = kPalette + static_cast<uint32_t>(Stream(DistinctPalette(0, 48)).size());
    char text[16];
    std::snprintf(text, sizeof text, "%08X", (paletteEnd + kFreeSpaceMargin + 3) / 4 * 4);
    EXPECT_EQ(asFound, text);
    ASSERT_EQ(unfiltered.size(), 8u);
    EXPECT_GE(std::stoul(unfiltered, nullptr, 16), 0x8000u) << unfiltered;
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
}

}  // namespace
}  // namespace tovane::test

namespace tovane::test {
namespace {

TEST_F(WriteToRom, APictureOfAnotherTileCountAsksBeforeChangingTheBlocksSize) {
    OpenRom(TileLikeBytes(1024, 31), DistinctPalette(0, 32), 0);  // 32 tiles
    const std::vector<uint8_t> shown = Rom();
    struct Case {
        int answer;
        bool written;
    } cases[] = {{kIdCancel, false}, {kIdOk, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ImportPicture(32, 16, 4, {1, 2, 3});  // 8 tiles
        ClearRecords();
        host.messageAnswers = {c.answer};
        Write([](ScriptedControls&) {});
        ASSERT_GE(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text,
                  "The picture holds 8 tiles (0x100 bytes); the image block at 0x00001000 decodes to 0x400 bytes (32 "
                  "tiles in 16-colour mode).\nWrite it in place all the same? The block's decoded size becomes the "
                  "picture's.");
        EXPECT_EQ(host.messages[0].kind, MessageKind::question);
        ASSERT_EQ(dlg->LastWrite().size(), 1u);
        EXPECT_EQ(dlg->LastWrite()[0].written, c.written);
        if (!c.written) {
            EXPECT_EQ(Rom(), shown) << "Cancel writes nothing";
        }
    }
    EXPECT_EQ(DecodedAt(Rom(), kImage).size(), 0x100u);
}

TEST_F(WriteToRom, ABlockGrownInPlacePastItsEndNamesTheListedBlocksItCovers) {
    // Two listed images back to back; the first grows over the second with auto abort off.
    RomBuilder rom(kRomSize, 0xFF);
    rom.Title("WRITETEST");
    const uint32_t first = rom.Block(kImage, std::vector<uint8_t>(1024, 0));
    const uint32_t second = (kImage + first + 3) / 4 * 4;
    rom.Block(second, TileLikeBytes(512, 5));
    rom.Block(kPalette, DistinctPalette(0, 33));
    romPath = WriteRom(rom, {ImageAt(kImage), ImageAt(second)}, {Pal16At(kPalette)});
    Open(romPath);
    ImportPicture(64, 32, 4, RandomBytes(64 * 32, 34));  // 32 tiles of noise: a long stream
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) dlg->Doc().PictureForEdit().SetPixelIndex(x, y, static_cast<uint8_t>((x * 7 + y * 13) % 16));
    ClearRecords();
    Write([](ScriptedControls& c) { c.SetCheck(id::kAutoAbort, false); });
    ASSERT_EQ(dlg->LastWrite().size(), 1u);
    const PartOutcome& part = dlg->LastWrite()[0];
    ASSERT_TRUE(part.written);
    ASSERT_EQ(part.overwritten.size(), 1u);
    EXPECT_EQ(part.overwritten[0].offset, second);
    ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
    EXPECT_NE(host.messages[0].text.find("over the listed block at " + Hex0x8(second)), std::string::npos)
        << host.messages[0].text;
}

}  // namespace
}  // namespace tovane::test
