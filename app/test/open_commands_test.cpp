// Open File and Run Deep Scan... through the window's command table, on ROMs built in a
// temporary folder: the dialog, the caption, the index files, the first picture, and
// what a cancelled or failed command must leave alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "scan/sizing.h"
#include "scan/index_files.h"
#include "tests/dlg_fixture.h"

namespace tovane::test {
namespace {

namespace fs = std::filesystem;

// Four blocks reached by pointers: an image, a 16- and a 256-colour palette (the latter
// is an image as well), and a second image; plus pointers the scan must ignore.
struct PointerRom {
    std::vector<uint8_t> image = TileLikeBytes(1024, 1);
    std::vector<uint8_t> pal16 = PaletteBytes({0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x0123}, 32);
    std::vector<uint8_t> pal256 = PaletteBytes({0x7C1F, 0x2222, 0x3333}, 512);
    std::vector<uint8_t> image2 = TileLikeBytes(6144, 2);
    RomBuilder rom{0x8000};

    PointerRom() {
        rom.Title("TOVANETEST");
        rom.Block(0x1000, image);
        rom.Block(0x2000, pal16);
        rom.Block(0x2100, pal256);
        rom.Block(0x3000, image2);
        rom.Pointer(0x400, 0x1000).Pointer(0x404, 0x2000).Pointer(0x409, 0x2100).Pointer(0x410, 0x3000);
        rom.Pointer(0x414, 0x1000);             // a second pointer to the same block
        rom.Word(0x418, 0x09000000u | 0x1000);  // the upper 16 MiB
        rom.Pointer(0x41C, 0x7FF0);             // no block there
    }
};
const std::vector<uint32_t> kScannedImages = {ImageAt(0x1000), ImageAt(0x2100), ImageAt(0x3000)};
const std::vector<uint32_t> kScannedPalettes = {Pal16At(0x2000), Pal256At(0x2100)};

class OpenCommands : public ::testing::Test, protected DlgFixture {};

TEST_F(OpenCommands, OpeningWithoutIndexFilesScansAndShowsTheFirstImage) {
    PointerRom fixture;
    const std::string path = WriteRom(fixture.rom);
    Open(path);

    ASSERT_EQ(host.fileRequests.size(), 1u);
    const FileDialogRequest& request = host.fileRequests[0];
    EXPECT_FALSE(request.save);
    EXPECT_EQ(request.filter, "Gameboy Advance Roms (*.gba)|*.gba|All Files (*.*)|*.*||");
    EXPECT_EQ(request.defaultExtension, ".gba");
    EXPECT_EQ(request.proposedName, "");
    EXPECT_TRUE(request.hideReadOnly);

    EXPECT_TRUE(ShowedMessage("Looking for LZ77 Compressed data. This might take a while"))
        << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(ReadFileBytes(ImageIndexPath(path)), IndexBytes(kScannedImages));
    EXPECT_EQ(ReadFileBytes(PaletteIndexPath(path)), IndexBytes(kScannedPalettes));

    EXPECT_EQ(host.caption, "Tovane - TOVANETEST       ");
    EXPECT_EQ(dlg->Doc().RomName(), "game.gba");
    EXPECT_EQ(dlg->Doc().RomPath(), path);
    EXPECT_EQ(RomControlsEnabled(), std::optional<bool>(true));

    EXPECT_EQ(dlg->Doc().ImageOffset(), 0x1000u);
    EXPECT_EQ(host.main.GetText(id::kImageLabel), ImageLabel(0x1000));
    EXPECT_EQ(dlg->Doc().ImageIndex(), 0);
    EXPECT_EQ(host.main.GetText(id::kImageIndex), "0");
    EXPECT_EQ(ImageCursor(), 4u);
    EXPECT_EQ(dlg->Doc().CompressedSize(), StreamBytes(fixture.rom, 0x1000));
    EXPECT_EQ(dlg->Doc().DataLength(), 1024);
    // 1024 bytes: 32 tiles; the start width 5 grows to the divisor 8.
    EXPECT_EQ(dlg->Doc().TileCount(), 32);
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 8);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(fixture.image, 8, 0)));

    // The first 16-colour palette at or after the image, its colours in the bitmap.
    EXPECT_EQ(dlg->Doc().PaletteOffset(), 0x2000u);
    EXPECT_EQ(host.main.GetText(id::kPaletteLabel), PaletteLabel(0x2000));
    EXPECT_EQ(dlg->Doc().PaletteIndex(), 0);
    EXPECT_EQ(PaletteCursor(), 4u);
    EXPECT_EQ(ColorTable(dlg->Doc().Picture()), PaletteColors(fixture.pal16));
    EXPECT_GE(host.invalidations, 1);
}

TEST_F(OpenCommands, TheCommandLinePathOpensAsTheDialogWould) {
    PointerRom fixture;
    const std::string path = WriteRom(fixture.rom);
    dlg->OpenFromCommandLine(path);
    EXPECT_TRUE(host.fileRequests.empty());
    EXPECT_EQ(host.caption, "Tovane - TOVANETEST       ");
    EXPECT_EQ(dlg->Doc().ImageOffset(), 0x1000u);
    EXPECT_EQ(RomControlsEnabled(), std::optional<bool>(true));
}

TEST_F(OpenCommands, ExistingIndexFilesAreUsedAsTheyAre) {
    PointerRom fixture;
    const std::string path = WriteRom(fixture.rom);
    Open(path);
    // Index files that no longer match the ROM are still taken as they stand.
    WriteFileBytes(ImageIndexPath(path), IndexBytes({ImageAt(0x3000), ImageAt(0x1000)}));
    ClearRecords();
    Open(path);
    EXPECT_EQ(host.fileRequests.at(0).proposedName, "game.gba");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(ReadFileBytes(ImageIndexPath(path)), IndexBytes({ImageAt(0x3000), ImageAt(0x1000)}));
    EXPECT_EQ(dlg->Doc().ImageOffset(), 0x3000u);
    EXPECT_EQ(ImageCursor(), 4u);
    // 6144 bytes, 192 tiles: the start width 13 grows to 16.
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 16);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(fixture.image2, 16, 0)));

    // Without its palette index, both files are made anew.
    fs::remove(PaletteIndexPath(path));
    ClearRecords();
    Open(path);
    EXPECT_TRUE(ShowedMessage("Looking for LZ77 Compressed data. This might take a while"));
    EXPECT_EQ(ReadFileBytes(ImageIndexPath(path)), IndexBytes(kScannedImages));
    EXPECT_EQ(ReadFileBytes(PaletteIndexPath(path)), IndexBytes(kScannedPalettes));
    EXPECT_EQ(dlg->Doc().ImageOffset(), 0x1000u);
}

TEST_F(OpenCommands, CaptionShowsSeventeenTitleCharactersWithOddBytesBlank) {
    struct Case {
        std::vector<uint8_t> bytes;
        size_t romSize;
        std::string title;
    };
    const std::vector<Case> cases = {
        {{'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'B', 'C', 'E', '0', '1'}, 0x200, "ABC         ABCE0"},
        {{0x7C, 0xE9, 0x7B, 0x1F, 0x20, 0x7A, 0x80, 0xFF}, 0x200, "  {  z           "},
        // A ROM that ends inside the title: the missing bytes are blanks.
        {{'S', 'H', 'O', 'R', 'T'}, 0xA5, "SHORT            "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        RomBuilder rom(c.romSize);
        rom.Bytes(0xA0, c.bytes);
        rom.Data().resize(c.romSize);
        Open(WriteRom(rom, std::to_string(n++) + ".gba"));
        EXPECT_EQ(host.caption, "Tovane - " + c.title);
    }
}

TEST_F(OpenCommands, StartWidthGrowsToADivisorOfTheTileCount) {
    const struct {
        int length;
        int tiles, width;
    } cases[] = {{64, 2, 1}, {1024, 32, 8}, {384, 12, 3}, {224, 7, 7}, {6144, 192, 16}, {8192, 256, 16}, {40, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const auto data = TileLikeBytes(static_cast<size_t>(c.length), static_cast<uint32_t>(c.length));
        RomBuilder rom(0x100);
        rom.Block(0x100, data);
        Open(WriteRom(rom, {ImageAt(0x100)}, {}, std::to_string(c.length) + ".gba"));
        EXPECT_EQ(dlg->Doc().DataLength(), c.length);
        EXPECT_EQ(dlg->Doc().TileCount(), c.tiles);
        EXPECT_EQ(dlg->Doc().TilesPerRow(), c.width);
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(data, c.width, 0)));
    }
}

// Cancel, and a ROM that cannot be read, change nothing: the open ROM, its index files
// and their positions, the picture, the caption and the controls stay.
TEST_F(OpenCommands, CancelOrAnUnreadableRomLeavesTheOpenRomAsItWas) {
    PointerRom fixture;
    const std::string path = WriteRom(fixture.rom);
    Open(path);
    Command(id::kNext);
    ASSERT_EQ(dlg->Doc().ImageOffset(), 0x2100u);
    const CIndexedBitmap picture = dlg->Doc().Picture();
    const std::string caption = host.caption;

    fs::create_directory(PathOf("folder.gba"));
    const std::string big = PathOf("big.gba");
    WriteFileBytes(big, {});
    fs::resize_file(big, (32u << 20) + 1);

    const struct {
        std::optional<std::string> answer;
        std::string report;  // the file-error sentence; empty: no report expected
        bool plainMessage;
    } cases[] = {
        {std::nullopt, "", false},
        {PathOf("missing.gba"), PathOf("missing.gba") + " was not found.", false},
        {PathOf("folder.gba"), "Access to " + PathOf("folder.gba") + " was denied.", false},
        {big, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.value_or("Cancel"));
        ClearRecords();
        Open(c.answer);
        EXPECT_EQ(host.fileRequests.at(0).proposedName, "game.gba");
        if (!c.report.empty()) {
            EXPECT_TRUE(ReportedFileError(c.report)) << ::testing::PrintToString(MessageTexts());
        } else if (c.plainMessage) {
            // Too large for the index files: a refusal naming the file, not a file error.
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_NE(host.messages[0].icon, MessageIcon::stop);
            EXPECT_EQ(host.messages[0].caption, "tovane");
            EXPECT_NE(host.messages[0].text.find(big), std::string::npos) << host.messages[0].text;
        } else {
            EXPECT_TRUE(host.messages.empty());
        }
        EXPECT_EQ(host.caption, caption);
        EXPECT_EQ(dlg->Doc().RomName(), "game.gba");
        EXPECT_EQ(dlg->Doc().RomPath(), path);
        EXPECT_EQ(dlg->Doc().ImageOffset(), 0x2100u);
        EXPECT_EQ(dlg->Doc().ImageIndex(), 1);
        EXPECT_EQ(ImageCursor(), 8u);
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), picture));
        EXPECT_EQ(RomControlsEnabled(), std::optional<bool>(true));
        EXPECT_EQ(host.invalidations, 0);
    }
    EXPECT_FALSE(FileExists(ImageIndexPath(big)));
    EXPECT_FALSE(FileExists(PaletteIndexPath(big)));

    // The walk goes on through the old index files.
    ClearRecords();
    Command(id::kNext);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(dlg->Doc().ImageOffset(), 0x3000u);
    EXPECT_EQ(ImageCursor(), 12u);
}

// A window that reads the ROM on a thread of its own is handed the full path, and adopts
// what was read later: until then the open ROM stays as it was; then the open ends as
// the one that reads in place does, with its refusals and file errors.
TEST_F(OpenCommands, AnOpenReadElsewhereEndsAsTheOpenInPlace) {
    PointerRom fixture;
    const std::string path = WriteRom(fixture.rom);
    const std::string other = WriteRom(fixture.rom, "other.gba");
    Open(path);
    fs::copy_file(ImageIndexPath(path), ImageIndexPath(other));
    fs::copy_file(PaletteIndexPath(path), PaletteIndexPath(other));
    Command(id::kNext);
    const CIndexedBitmap picture = dlg->Doc().Picture();
    std::vector<std::string> handed;
    dlg->SetRomReader([&](const std::string& fullPath) { handed.push_back(fullPath); });

    fs::create_directory(PathOf("folder.gba"));
    const std::string big = PathOf("big.gba");
    WriteFileBytes(big, {});
    fs::resize_file(big, (32u << 20) + 1);
    const struct {
        std::string path;
        std::string report;  // the file-error sentence; empty: the refusal of a ROM too large
    } failures[] = {
        {PathOf("missing.gba"), PathOf("missing.gba") + " was not found."},
        {PathOf("folder.gba"), "Access to " + PathOf("folder.gba") + " was denied."},
        {big, ""},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.path);
        ClearRecords();
        handed.clear();
        dlg->OpenFromCommandLine(c.path);
        ASSERT_EQ(handed, std::vector<std::string>{c.path});
        EXPECT_TRUE(host.messages.empty()) << "nothing is said before the ROM is read";
        dlg->AdoptOpening(ReadRomOpening(handed[0]));
        if (!c.report.empty()) {
            EXPECT_TRUE(ReportedFileError(c.report)) << ::testing::PrintToString(MessageTexts());
        } else {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_NE(host.messages[0].icon, MessageIcon::stop);
            EXPECT_NE(host.messages[0].text.find(big), std::string::npos) << host.messages[0].text;
        }
        EXPECT_EQ(dlg->Doc().RomPath(), path);
        EXPECT_EQ(dlg->Doc().ImageOffset(), 0x2100u);
        EXPECT_EQ(ImageCursor(), 8u);
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), picture));
        EXPECT_EQ(RomControlsEnabled(), std::optional<bool>(true));
    }

    // Read, the other ROM opens as Open File opens it, with the bytes read beside.
    ClearRecords();
    handed.clear();
    dlg->OpenFromCommandLine(other);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(dlg->Doc().RomPath(), path) << "the open ROM stays until the read one is adopted";
    RomOpening opening = ReadRomOpening(handed[0]);
    ASSERT_TRUE(opening.rom);
    const RomSnapshot* read = opening.rom.get();
    dlg->AdoptOpening(std::move(opening));
    EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(dlg->Doc().RomPath(), other);
    EXPECT_EQ(host.caption, "Tovane - TOVANETEST       ");
    EXPECT_EQ(dlg->Doc().Rom().get(), read) << "the ROM is not read again";
    EXPECT_EQ(dlg->Doc().ImageOffset(), 0x1000u);
    EXPECT_EQ(ImageCursor(), 4u);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(fixture.image, 8, 0)));
}

TEST_F(OpenCommands, ControlsStayDisabledUntilARomHasBeenOpened) {
    Open(std::nullopt);
    EXPECT_EQ(RomControlsEnabled(), std::optional<bool>(false));
    EXPECT_EQ(host.caption, "Tovane BETA1");
    EXPECT_TRUE(host.messages.empty());

    Open(PathOf("nothing.gba"));
    EXPECT_TRUE(ReportedFileError(PathOf("nothing.gba") + " was not found."));
    EXPECT_EQ(RomControlsEnabled(), std::optional<bool>(false));
    EXPECT_EQ(dlg->Doc().RomPath(), "");
    EXPECT_EQ(dlg->Doc().RomName(), "");

    // A ROM with no block at all still counts as open.
    Open(WriteRom(RomBuilder(0x400)));
    EXPECT_EQ(RomControlsEnabled(), std::optional<bool>(true));
    EXPECT_EQ(ReadFileBytes(PathOf("game.gba.spr")), std::vector<uint8_t>{});
}

// A new ROM whose first entry shows nothing: nothing of the previous ROM stays. An
// empty image index (a text file, a 0-byte file, a ROM without blocks) clears the
// picture, the offsets and the labels, and Write to Rom then refuses, leaving the file as
// it was; an entry that is no block moves the labels and shows no picture.
TEST_F(OpenCommands, AFirstEntryWithNothingToShowClearsThePicture) {
    RomBuilder other(0x1000);
    other.Block(0x800, PaletteBytes({0x7FFF}, 32));
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;  // empty: the ROM above, with an empty image index
    } empties[] = {{"empty.gba", {}}, {"zero.gba", {}}, {"notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'}}};
    for (const auto& c : empties) {
        SCOPED_TRACE(c.name);
        PointerRom fixture;
        Open(WriteRom(fixture.rom));
        ASSERT_TRUE(dlg->Doc().Picture().HasBitmap());
        std::string path;
        if (std::string(c.name) == "empty.gba") {
            path = WriteRom(other, {}, {Pal16At(0x800)}, c.name);
        } else {
            path = PathOf(c.name);
            WriteFileBytes(path, c.bytes);
        }
        const std::vector<uint8_t> before = ReadFileBytes(path);
        ClearRecords();
        Open(path);
        EXPECT_EQ(dlg->Doc().RomPath(), path);
        EXPECT_FALSE(dlg->Doc().Picture().HasBitmap());
        EXPECT_EQ(dlg->Doc().ImageOffset(), 0u);
        EXPECT_EQ(dlg->Doc().PaletteOffset(), 0u);
        EXPECT_EQ(dlg->Doc().DataLength(), 0);
        EXPECT_EQ(host.main.GetText(id::kImageLabel), "");
        EXPECT_EQ(host.main.GetText(id::kPaletteLabel), "");
        EXPECT_EQ(dlg->Source(), PictureSource::none);
        EXPECT_GE(host.invalidations, 1);

        ClearRecords();
        host.exportScript = [](ScriptedControls&, int) { return true; };
        Command(id::kWriteToRom);
        host.exportScript = nullptr;
        EXPECT_EQ(host.exportShown, 0);
        ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(host.messages[0].kind, MessageKind::refusal);
        EXPECT_EQ(host.messages[0].text,
                  "There is no picture to write: the image index of " + path + " is empty. Nothing was written.");
        EXPECT_EQ(ReadFileBytes(path), before);
    }

    PointerRom fixture;
    Open(WriteRom(fixture.rom));
    ClearRecords();
    Open(WriteRom(other, {ImageAt(0x400)}, {Pal16At(0x800)}, "noblock.gba"));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.main.GetText(id::kImageLabel), ImageLabel(0x400));
    EXPECT_EQ(host.main.GetText(id::kPaletteLabel), PaletteLabel(0x800));
    EXPECT_EQ(dlg->Doc().DataLength(), 0);
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 1);
    EXPECT_EQ(ImageCursor(), 4u);
    EXPECT_FALSE(dlg->Doc().Picture().HasBitmap());
}

// ---- Run Deep Scan... ----

// Blocks with no pointer to them: a 16-colour palette at offset 0, an image, a palette
// whose header straddles a 1024-byte chunk, a 512-byte palette (also an image), a
// 64-byte block (too small here), a 96-byte image, a header whose first flag byte
// disqualifies it, and a header cut off by the end of the ROM.
struct DeepRom {
    std::vector<uint8_t> image = TileLikeBytes(1024, 7);
    RomBuilder rom{0x1000};

    DeepRom() {
        rom.Block(0x000, PaletteBytes({0x001F, 0x0C63}, 32));
        rom.Block(0x100, image);
        rom.Block(0x3FE, PaletteBytes({0x03E0}, 32));
        rom.Block(0x500, PaletteBytes({0x7C00, 0x0421}, 512));
        rom.Block(0x900, std::vector<uint8_t>(64, 0x21));
        rom.Block(0x980, std::vector<uint8_t>(96, 0x32));
        rom.Header(0xA00, 512, 0x40);
        rom.Bytes(0xFFC, {0x10, 0x20, 0x00, 0x00});
    }
};
const std::vector<uint32_t> kDeepImages = {ImageAt(0x100), ImageAt(0x500), ImageAt(0x980)};
const std::vector<uint32_t> kDeepPalettes = {Pal16At(0x000), Pal16At(0x3FE), Pal256At(0x500)};
const char* const kDeepScanMessage =
    "Stating VaduZode. Note: This produces a LOT more garbage data than normal Scan, but it WILL find ANY LZ77 "
    "data in the File";

TEST_F(OpenCommands, DeepScanNeedsAnOpenRom) {
    Command(id::kMenuDeepScan);
    EXPECT_TRUE(ShowedMessage("Open a ROM first."));
    EXPECT_TRUE(fs::is_empty(dir.Path()));
    EXPECT_EQ(host.caption, "Tovane BETA1");
    EXPECT_EQ(RomControlsEnabled(), std::optional<bool>(false));
    EXPECT_EQ(host.invalidations, 0);
}

TEST_F(OpenCommands, DeepScanRewritesTheIndexFilesAndShowsTheFirstFind) {
    DeepRom fixture;
    const std::string path = WriteRom(fixture.rom);
    Open(path);
    // No pointer leads anywhere: the pointer scan found nothing.
    ASSERT_EQ(ReadFileBytes(ImageIndexPath(path)), std::vector<uint8_t>{});
    ASSERT_FALSE(dlg->Doc().Picture().HasBitmap());
    dlg->Doc().SetImageIndex(5);

    ClearRecords();
    Command(id::kMenuDeepScan);
    EXPECT_TRUE(ShowedMessage(kDeepScanMessage)) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(ReadFileBytes(ImageIndexPath(path)), IndexBytes(kDeepImages));
    EXPECT_EQ(ReadFileBytes(PaletteIndexPath(path)), IndexBytes(kDeepPalettes));

    EXPECT_EQ(dlg->Doc().ImageOffset(), 0x100u);
    EXPECT_EQ(host.main.GetText(id::kImageLabel), ImageLabel(0x100));
    EXPECT_EQ(dlg->Doc().ImageIndex(), 0);
    EXPECT_EQ(host.main.GetText(id::kImageIndex), "0");
    EXPECT_EQ(ImageCursor(), 4u);
    // Upward, as Open File: 32 tiles from the start width 5 give 8.
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 8);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(fixture.image, 8, 0)));
    // Palette: the first 16-colour one at or after 0x100 is the file's second entry.
    EXPECT_EQ(dlg->Doc().PaletteOffset(), 0x3FEu);
    EXPECT_EQ(dlg->Doc().PaletteIndex(), 1);
    EXPECT_EQ(PaletteCursor(), 8u);
    EXPECT_EQ(ColorTable(dlg->Doc().Picture()), PaletteColors(PaletteBytes({0x03E0}, 32)));
    EXPECT_GE(host.invalidations, 1);

    // The walk now goes through the new files.
    Command(id::kNext);
    EXPECT_EQ(dlg->Doc().ImageOffset(), 0x500u);
}

TEST_F(OpenCommands, DeepScanWithoutImagesKeepsThePicture) {
    // A 64-byte block is an image only to the pointer scan.
    RomBuilder rom(0x400);
    const auto data = TileLikeBytes(64, 9);
    rom.Block(0x200, data);
    rom.Pointer(0x100, 0x200);
    const std::string path = WriteRom(rom);
    Open(path);
    ASSERT_EQ(dlg->Doc().ImageOffset(), 0x200u);
    const CIndexedBitmap picture = dlg->Doc().Picture();
    ClearRecords();
    Command(id::kMenuDeepScan);
    EXPECT_TRUE(ShowedMessage(kDeepScanMessage));
    EXPECT_EQ(ReadFileBytes(ImageIndexPath(path)), std::vector<uint8_t>{});
    EXPECT_EQ(ImageCursor(), 0u);
    EXPECT_EQ(dlg->Doc().ImageOffset(), 0x200u);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), picture));
    EXPECT_EQ(host.invalidations, 0);
}

// A scan that cannot finish leaves the index files on disk and in the window as they
// were, so the walk goes on through them.
TEST_F(OpenCommands, AFailedDeepScanLeavesTheIndexFilesAsTheyWere) {
    const std::vector<uint32_t> images = {ImageAt(0x100), ImageAt(0x980)};
    const std::vector<uint32_t> palettes = {Pal16At(0x000)};
    for (const bool removeRom : {false, true}) {
        SCOPED_TRACE(removeRom ? "ROM removed" : "ROM grown past 32 MiB");
        DeepRom fixture;
        const std::string name = removeRom ? "removed.gba" : "grown.gba";
        const std::string path = WriteRom(fixture.rom, images, palettes, name);
        Open(path);
        ASSERT_EQ(dlg->Doc().ImageOffset(), 0x100u);
        if (removeRom) {
            fs::remove(path);
        } else {
            fs::resize_file(path, (32u << 20) + 1);
        }

        ClearRecords();
        Command(id::kMenuDeepScan);
        if (removeRom) {
            EXPECT_TRUE(ReportedFileError(path + " was not found.")) << ::testing::PrintToString(MessageTexts());
        } else {
            ASSERT_EQ(host.messages.size(), 2u);
            EXPECT_EQ(host.messages[0].text, kDeepScanMessage);
            EXPECT_NE(host.messages[1].icon, MessageIcon::stop);
            EXPECT_NE(host.messages[1].text.find(path), std::string::npos) << host.messages[1].text;
        }
        EXPECT_EQ(ReadFileBytes(ImageIndexPath(path)), IndexBytes(images));
        EXPECT_EQ(ReadFileBytes(PaletteIndexPath(path)), IndexBytes(palettes));
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
        EXPECT_EQ(ImageCursor(), 4u);
        EXPECT_EQ(PaletteCursor(), 4u);
        if (!removeRom) {
            ClearRecords();
            Command(id::kNext);
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(dlg->Doc().ImageOffset(), 0x980u);
        }
    }
}

}  // namespace
}  // namespace tovane::test
