// "Save as..." and "Import" through the window: the dialogs, the format chosen by the
// name, the silent cases, the error a failed write must report, and the picture an
// import leaves in the window.
#include <gtest/gtest.h>

#include <filesystem>

#include "exchange/picture.h"
#include "tests/picture_fixtures.h"
#include "tests/dlg_fixture.h"

namespace tovane::test {
namespace {

bool StartsWith(const std::vector<uint8_t>& bytes, const std::string& prefix) {
    if (bytes.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (bytes[i] != static_cast<uint8_t>(prefix[i])) return false;
    return true;
}

class PictureCommands : public ::testing::Test, protected DlgFixture {
protected:
    std::string OpenPicture() {
        RomBuilder rom(0x2000);
        rom.Block(0x800, PaletteBytes({0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x0C63, 0x1084}, 32));
        rom.Block(0x1000, image);
        const std::string path = WriteRom(rom, {ImageAt(0x1000)}, {Pal16At(0x800)});
        Open(path);
        ClearRecords();
        return path;
    }
    void SaveAs(const std::optional<std::string>& to) {
        host.fileAnswers.push_back(to);
        Command(id::kSaveAs);
    }
    void Import(const std::optional<std::string>& from) {
        host.fileAnswers.push_back(from);
        Command(id::kImport);
    }
    std::string PictureFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFileBytes(PathOf(name), bytes);
        return PathOf(name);
    }

    std::vector<uint8_t> image = TileLikeBytes(1024, 41);
};

TEST_F(PictureCommands, SaveAsWritesTheShownPictureInTheFormatOfItsName) {
    OpenPicture();
    SaveAs(PathOf("picture.png"));
    ASSERT_EQ(host.fileRequests.size(), 1u);
    const FileDialogRequest& request = host.fileRequests[0];
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.filter, "PNG Files (*.png)|*.png|Gif Files (*.gif)|*.gif||");
    EXPECT_EQ(request.defaultExtension, ".png");
    EXPECT_EQ(request.proposedName, "");
    EXPECT_TRUE(request.overwritePrompt);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.invalidations, 0);

    // What was written is the window's picture: its pixels and its colours.
    CIndexedBitmap saved;
    ASSERT_EQ(LoadPicture(PathOf("picture.png"), saved), LoadResult::loaded);
    EXPECT_EQ(saved.GetWidth(), dlg->Doc().Picture().GetWidth());
    EXPECT_EQ(saved.GetHeight(), dlg->Doc().Picture().GetHeight());
    for (int y = 0; y < saved.GetHeight(); ++y)
        for (int x = 0; x < saved.GetWidth(); ++x)
            ASSERT_EQ(saved.GetPixelIndex(x, y), dlg->Doc().Picture().GetPixelIndex(x, y)) << x << "," << y;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(saved.ColorTable()[i].red, dlg->Doc().Picture().ColorTable()[i].red) << i;
        EXPECT_EQ(saved.ColorTable()[i].green, dlg->Doc().Picture().ColorTable()[i].green) << i;
        EXPECT_EQ(saved.ColorTable()[i].blue, dlg->Doc().Picture().ColorTable()[i].blue) << i;
    }

    // The name decides, whatever the filter (the dialog puts the chosen filter's
    // extension on a bare name); an extension no encoder declares, or none, is refused
    // with a message naming the file, and nothing is written.
    const struct {
        const char* name;
        const char* signature;  // nullptr: refused, no file
    } cases[] = {{"upper.PNG", "\x89PNG"}, {"mixed.Gif", "GIF8"}, {"dir.png.d/../x.gif", "GIF8"},
                 {"other.bmp", nullptr},   {"noextension", nullptr}, {"x.png.txt", nullptr}};
    std::filesystem::create_directory(PathOf("dir.png.d"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearRecords();
        SaveAs(PathOf(c.name));
        if (c.signature) {
            EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
            ASSERT_TRUE(FileExists(PathOf(c.name)));
            EXPECT_TRUE(StartsWith(ReadFileBytes(PathOf(c.name)), c.signature));
        } else {
            ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
            EXPECT_EQ(host.messages[0].kind, MessageKind::refusal);
            EXPECT_EQ(host.messages[0].text, "Cannot save the picture as " + PathOf(c.name) +
                                                 ": the name must end in .png or .gif, which say the format. "
                                                 "Nothing was written.");
            EXPECT_FALSE(FileExists(PathOf(c.name)));
        }
    }
}

TEST_F(PictureCommands, SaveAsFollowsTheWidthOnScreen) {
    OpenPicture();
    ASSERT_EQ(dlg->Doc().TilesPerRow(), 8);
    Command(id::kMinus);
    SaveAs(PathOf("narrow.png"));
    CIndexedBitmap saved;
    ASSERT_EQ(LoadPicture(PathOf("narrow.png"), saved), LoadResult::loaded);
    EXPECT_EQ(saved.GetWidth(), 32);
    EXPECT_EQ(saved.GetHeight(), 64);
}

// Cancel reads nothing back; after OK the controls are read (bad text is reported and
// the picture is saved all the same).
TEST_F(PictureCommands, SaveAsReadsTheControlsOnlyAfterOk) {
    OpenPicture();
    Type(id::kImageIndex, "abc");
    SaveAs(std::nullopt);
    EXPECT_TRUE(host.messages.empty());

    SaveAs(PathOf("after.png"));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Please enter an integer."});
    EXPECT_TRUE(FileExists(PathOf("after.png")));
}

TEST_F(PictureCommands, SaveAsWithoutAPictureWritesNothingSilently) {
    SaveAs(PathOf("none.png"));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(FileExists(PathOf("none.png")));
}

// A file that cannot be created is reported, not passed over as if it had been saved;
// an existing picture it was to replace stays whole.
TEST_F(PictureCommands, SaveAsReportsAFileThatCannotBeWritten) {
    OpenPicture();
    const std::string inMissingFolder = PathOf("missing-folder/x.png");
    SaveAs(inMissingFolder);
    ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(host.messages[0].icon, MessageIcon::stop);
    EXPECT_EQ(host.messages[0].caption, "tovane");
    EXPECT_NE(host.messages[0].text.find(inMissingFolder), std::string::npos) << host.messages[0].text;

    std::filesystem::create_directory(PathOf("folder.png"));
    ClearRecords();
    SaveAs(PathOf("folder.png"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].icon, MessageIcon::stop);
    EXPECT_TRUE(std::filesystem::is_directory(PathOf("folder.png")));
}

// A picture name that leads to the open ROM (a link, or the ROM under another path) is
// refused with a warning: the ROM and the link stay as they were.
TEST_F(PictureCommands, SaveAsRefusesTheOpenRomByAnyName) {
    const std::string rom = OpenPicture();
    const std::vector<uint8_t> before = ReadFileBytes(rom);
    std::filesystem::create_symlink(rom, PathOf("link.png"));
    std::filesystem::create_hard_link(rom, PathOf("hard.png"));
    std::filesystem::create_directory(PathOf("sub"));
    for (const std::string& name : {PathOf("link.png"), PathOf("hard.png"), PathOf("sub/../hard.png")}) {
        SCOPED_TRACE(name);
        ClearRecords();
        SaveAs(name);
        ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(host.messages[0].icon, MessageIcon::warning);
        EXPECT_NE(host.messages[0].text.find("cannot replace the ROM itself (" + rom + ")"), std::string::npos)
            << host.messages[0].text;
        EXPECT_EQ(ReadFileBytes(rom), before);
        EXPECT_TRUE(std::filesystem::is_symlink(PathOf("link.png")));
        EXPECT_EQ(std::filesystem::hard_link_count(rom), 2u);
    }
}

// ---- Import ----

std::vector<uint8_t> PalettePng(int bitDepth, int width, int height, std::vector<Rgb> palette) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitDepth = bitDepth;
    layout.colorType = 3;
    layout.palette = std::move(palette);
    const int top = static_cast<int>(layout.palette.size());
    for (int i = 0; i < width * height; ++i) layout.samples.push_back(static_cast<uint16_t>((i * 7 + i / width) % top));
    return MakePng(layout);
}

TEST_F(PictureCommands, ImportShowsAnIndexedPictureAndChangesNothingElse) {
    const std::string rom = OpenPicture();
    const auto stateBefore = [&] {
        return std::make_tuple(dlg->Doc().ImageOffset(), dlg->Doc().PaletteOffset(), DialogMode(dlg->Doc()), dlg->Doc().TilesPerRow(),
                               dlg->Doc().TileCount(), dlg->Doc().DataLength(), host.main.GetText(id::kImageLabel),
                               host.main.GetText(id::kPaletteLabel));
    };
    const auto before = stateBefore();

    std::vector<Rgb> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back({static_cast<uint8_t>(16 * i), 0x40, static_cast<uint8_t>(255 - i)});
    std::vector<Rgb> many;
    for (int i = 0; i < 200; ++i) many.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), 0x11});
    GifLayout gif;
    gif.width = gif.screenWidth = 8;
    gif.height = gif.screenHeight = 16;
    gif.globalMap = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    for (int i = 0; i < 8 * 16; ++i) gif.pixels.push_back(static_cast<uint8_t>(i % 4));

    const struct {
        std::string name;
        std::vector<uint8_t> bytes;
        int width, height, bpp;
        size_t paletteEntries;
    } cases[] = {
        {"four.png", PalettePng(4, 16, 8, sixteen), 16, 8, 4, 16},
        // Fewer entries than the depth holds: the rest stay black.
        {"eight.png", PalettePng(8, 24, 16, many), 24, 16, 8, 200},
        {"one.png", PalettePng(1, 8, 8, {{1, 2, 3}, {250, 251, 252}}), 8, 8, 1, 2},
        {"chosen-as-all-files.gif", MakeGif(gif), 8, 16, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = PictureFile(c.name, c.bytes);
        CIndexedBitmap expected;
        ASSERT_EQ(LoadPicture(path, expected), LoadResult::loaded);
        ClearRecords();
        Import(path);
        // Only an 8-bit picture with indices of 16 and up gets a word: what 16-colour mode
        // makes of them.
        if (c.bpp == 8) {
            ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
            EXPECT_EQ(host.messages[0].kind, MessageKind::report);
            EXPECT_NE(host.messages[0].text.find("modulo 16"), std::string::npos) << host.messages[0].text;
        } else {
            EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
        }
        EXPECT_EQ(host.invalidations, 1);
        ASSERT_TRUE(dlg->Doc().Picture().HasBitmap());
        EXPECT_EQ(dlg->Doc().Picture().GetWidth(), c.width);
        EXPECT_EQ(dlg->Doc().Picture().GetHeight(), c.height);
        EXPECT_EQ(dlg->Doc().Picture().GetBPP(), c.bpp);
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), expected));
        EXPECT_EQ(ColorTable(dlg->Doc().Picture()), ColorTable(expected));
        for (size_t i = c.paletteEntries; i < 256; ++i) EXPECT_EQ(ColorTable(dlg->Doc().Picture())[i], ColorEntry{}) << i;
        EXPECT_EQ(stateBefore(), before);
    }
    const FileDialogRequest& request = host.fileRequests.back();
    EXPECT_FALSE(request.save);
    EXPECT_EQ(request.filter, "Pictures (*.png *.gif)|*.png;*.gif|All Files (*.*)|*.*||");
    EXPECT_EQ(request.defaultExtension, ".png");
    EXPECT_EQ(request.proposedName, rom);
}

// A picture of more than 8 bits per pixel is refused with its message; a file that
// cannot be read as a picture (missing, no picture such as the ROM the dialog proposes,
// broken) is refused with a message saying which file and why. Either way the old
// picture is gone and the rest of the window stays.
TEST_F(PictureCommands, ImportOfAnythingButAnIndexedPictureLeavesNoPicture) {
    const std::string rom = OpenPicture();
    PngLayout rgb;
    rgb.colorType = 2;
    rgb.samples.assign(8 * 8 * 3, 0x80);
    std::vector<uint8_t> broken = PalettePng(4, 16, 8, {{1, 2, 3}});
    broken.resize(broken.size() / 2);
    const struct {
        std::string path;
        bool notIndexedMessage;
    } cases[] = {
        {PictureFile("true-colour.png", MakePng(rgb)), true},
        {rom, false},
        {PathOf("missing.png"), false},
        {PictureFile("broken.png", broken), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Command(id::kPlus);  // a picture to lose
        ASSERT_TRUE(dlg->Doc().Picture().HasBitmap());
        ClearRecords();
        Import(c.path);
        ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(host.messages[0].kind, MessageKind::refusal);
        if (c.notIndexedMessage) {
            EXPECT_TRUE(ShowedMessage("Error: Image is not Indexed")) << ::testing::PrintToString(MessageTexts());
        } else {
            // The reason comes from the picture reader; it follows the file's name.
            CIndexedBitmap scratch;
            std::string why;
            ASSERT_EQ(LoadPicture(c.path, scratch, &why), LoadResult::unreadable);
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(host.messages[0].text, "The picture " + c.path + " could not be read: " + why);
        }
        EXPECT_FALSE(dlg->ImportUnwritten());
        EXPECT_FALSE(dlg->Doc().Picture().HasBitmap());
        EXPECT_EQ(host.invalidations, 1);
        EXPECT_EQ(dlg->Doc().ImageOffset(), 0x1000u);
        EXPECT_EQ(dlg->Doc().DataLength(), 1024);
    }
    // Cancel keeps the picture.
    Command(id::kPlus);
    ClearRecords();
    Import(std::nullopt);
    EXPECT_TRUE(dlg->Doc().Picture().HasBitmap());
    EXPECT_EQ(host.invalidations, 0);
}

// The imported picture stays until something renders: the palette commands only put the
// ROM palette into its colour table, Save as writes it as it is, "+" replaces it.
TEST_F(PictureCommands, AnImportedPictureStaysUntilTheNextRender) {
    OpenPicture();
    std::vector<Rgb> sixteen(16, Rgb{200, 100, 50});
    const std::string path = PictureFile("four.png", PalettePng(4, 16, 8, sixteen));
    Import(path);
    const CIndexedBitmap imported = dlg->Doc().Picture();

    Type(id::kPaletteIndex, "0");
    Command(id::kSelectPal);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), imported));
    const auto palette = PaletteColors(PaletteBytes({0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x0C63, 0x1084}, 32));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ColorTable(dlg->Doc().Picture())[static_cast<size_t>(i)], palette[static_cast<size_t>(i)]);

    SaveAs(PathOf("again.png"));
    CIndexedBitmap saved;
    ASSERT_EQ(LoadPicture(PathOf("again.png"), saved), LoadResult::loaded);
    EXPECT_TRUE(SamePixels(saved, imported));

    Command(id::kPlus);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(image, 16, 0)));
}

}  // namespace
}  // namespace tovane::test
