// RawDump and Load RAW through the window: the dialogs, the bytes written and read,
// the width a loaded file gets, and the limits of a raw file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/dlg_fixture.h"

namespace tovane::test {
namespace {

// An image, a block above 32768 bytes, a header whose size is past 65536, an offset
// without a block, and a palette.
struct RawRom {
    std::vector<uint8_t> image = TileLikeBytes(1024, 31);
    std::vector<uint8_t> large = TileLikeBytes(40000, 32);
    std::vector<uint8_t> palette = PaletteBytes({0x001F, 0x03E0, 0x7C00, 0x7FFF}, 32);
    RomBuilder rom{0x10000};

    RawRom() {
        rom.Block(0x800, palette);
        rom.Block(0x1000, image);
        rom.Block(0x2000, large);
        rom.Header(0xF000, 0x10001);
    }
};
constexpr uint32_t kImage = 0x1000, kLarge = 0x2000, kTooLarge = 0xF000, kNoBlock = 0xF800;

class RawCommands : public ::testing::Test, protected DlgFixture {
protected:
    std::string OpenRaw() {
        const std::string path =
            WriteRom(fixture.rom, {ImageAt(kImage), ImageAt(kLarge), ImageAt(kTooLarge), ImageAt(kNoBlock)},
                     {Pal16At(0x800)});
        Open(path);
        ClearRecords();
        return path;
    }
    void Dump(const std::optional<std::string>& to) {
        host.fileAnswers.push_back(to);
        Command(id::kRawDump);
    }
    void Load(const std::optional<std::string>& from) {
        host.fileAnswers.push_back(from);
        Command(id::kMenuLoadRaw);
    }
    std::string RawFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFileBytes(PathOf(name), bytes);
        return PathOf(name);
    }

    RawRom fixture;
};

TEST_F(RawCommands, RawDumpWritesTheDecodedBlockAndChangesNothingOnScreen) {
    const std::string rom = OpenRaw();
    const CIndexedBitmap picture = dlg->Doc().Picture();
    // An existing file is replaced, not written over in part.
    const std::string out = RawFile("image.raw", std::vector<uint8_t>(5000, 0xEE));
    Dump(out);

    ASSERT_EQ(host.fileRequests.size(), 1u);
    const FileDialogRequest& request = host.fileRequests[0];
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.filter, "Raw GBA Gfx (*.raw)|*.raw|All Files (*.*)|*.*||");
    EXPECT_EQ(request.defaultExtension, ".raw");
    EXPECT_EQ(request.proposedName, rom);
    EXPECT_TRUE(request.overwritePrompt);
    EXPECT_TRUE(request.hideReadOnly);

    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(ReadFileBytes(out), fixture.image);
    EXPECT_EQ(host.invalidations, 0);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), picture));

    Dump(std::nullopt);
    EXPECT_EQ(ReadFileBytes(out), fixture.image);
}

// The file holds the decoded length: all of a block above 32768 bytes, nothing for a
// size past 65536 or an offset with no block.
TEST_F(RawCommands, RawDumpHoldsWhatTheDecoderRecords) {
    OpenRaw();
    const struct {
        int entry;
        std::vector<uint8_t> bytes;
    } cases[] = {{0, fixture.image}, {1, fixture.large}, {2, {}}, {3, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Type(id::kImageIndex, std::to_string(c.entry));
        Command(id::kGoto);
        if (c.entry == 1) {
            // Above 32768 bytes the block is decoded and shown whole: 1250 tiles, 50 wide.
            EXPECT_EQ(dlg->Doc().DataLength(), 40000);
            EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(fixture.large, 50, 0)));
        }
        const std::string out = PathOf(std::to_string(c.entry) + ".raw");
        Dump(out);
        EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(ReadFileBytes(out), c.bytes);
    }
}

TEST_F(RawCommands, RawDumpReportsAnUnreadableRomOrAnUnwritableFile) {
    // No ROM yet: the empty ROM path cannot be opened, nothing is written.
    Dump(PathOf("early.raw"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].icon, MessageIcon::stop);
    EXPECT_FALSE(FileExists(PathOf("early.raw")));

    const std::string rom = OpenRaw();
    const std::string out = PathOf("missing-folder/x.raw");
    Dump(out);
    EXPECT_TRUE(ReportedFileError(out + " was not found.")) << ::testing::PrintToString(MessageTexts());

    // Accepting the proposed name, the ROM itself, is refused and leaves the ROM whole.
    ClearRecords();
    const std::vector<uint8_t> before = ReadFileBytes(rom);
    Dump(rom);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].icon, MessageIcon::warning);
    EXPECT_NE(host.messages[0].text.find("cannot replace the ROM itself"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(rom), before);

    // So is the ROM by a link: a symlink would lead the replacement onto the ROM.
    std::filesystem::create_symlink(rom, PathOf("link.raw"));
    std::filesystem::create_hard_link(rom, PathOf("hard.raw"));
    for (const std::string& name : {PathOf("link.raw"), PathOf("hard.raw")}) {
        SCOPED_TRACE(name);
        ClearRecords();
        Dump(name);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].icon, MessageIcon::warning);
        EXPECT_EQ(ReadFileBytes(rom), before);
        EXPECT_EQ(std::filesystem::hard_link_count(rom), 2u);
    }
}

// A loaded file is drawn in the current colour mode with the width found downward from
// IntSqrt(2 x length) / 8; the image offset and its label stay.
TEST_F(RawCommands, LoadRawShowsTheFileInTheCurrentMode) {
    OpenRaw();
    const struct {
        int length, mode;
        int tiles, width;
        int pictureWidth, pictureHeight;  // 0: no picture
    } cases[] = {
        {32768, 0, 1024, 32, 256, 256}, {32768, 1, 512, 32, 256, 128}, {2048, 0, 64, 8, 64, 64},
        {1000, 0, 31, 1, 8, 248},       {40, 1, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " bytes, mode " << c.mode);
        if (DialogMode(dlg->Doc()) != c.mode) ClickColorMode(c.mode);
        const auto bytes = TileLikeBytes(static_cast<size_t>(c.length), static_cast<uint32_t>(c.length));
        ClearRecords();
        Load(RawFile("load.raw", bytes));
        EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(dlg->Doc().DataLength(), c.length);
        EXPECT_EQ(std::memcmp(dlg->Doc().TileData(), bytes.data(), bytes.size()), 0);
        EXPECT_EQ(dlg->Doc().TileCount(), c.tiles);
        EXPECT_EQ(dlg->Doc().TilesPerRow(), c.width);
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(bytes, c.width, c.mode)));
        EXPECT_EQ(dlg->Doc().Picture().GetWidth(), c.pictureWidth);
        EXPECT_EQ(dlg->Doc().Picture().GetHeight(), c.pictureHeight);
        if (c.pictureWidth > 0) {
            EXPECT_EQ(ColorTable(dlg->Doc().Picture()), PaletteColors(fixture.palette));
        }
        EXPECT_EQ(dlg->Doc().ImageOffset(), kImage);
        EXPECT_EQ(host.main.GetText(id::kImageLabel), ImageLabel(kImage));
        EXPECT_GE(host.invalidations, 1);
    }
    ASSERT_FALSE(host.fileRequests.empty());
    const FileDialogRequest& request = host.fileRequests.back();
    EXPECT_FALSE(request.save);
    EXPECT_EQ(request.filter, "Gameboy Advance RAW (*.raw)|*.raw|All Files (*.*)|*.*||");
    EXPECT_EQ(request.defaultExtension, ".gba");
    EXPECT_EQ(request.proposedName, "game.gba");
}

// 32768 bytes is the limit; one more is refused and nothing changes. An empty file sets
// the length to 0 and the width to 1 and leaves the picture.
TEST_F(RawCommands, LoadRawRefusesFilesAboveTheLargestBlock) {
    OpenRaw();
    const CIndexedBitmap picture = dlg->Doc().Picture();
    const std::vector<uint8_t> display(dlg->Doc().TileData(), dlg->Doc().TileData() + 32769);

    Load(RawFile("big.raw", TileLikeBytes(32769, 33)));
    EXPECT_TRUE(ShowedMessage("RAW too big")) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(dlg->Doc().DataLength(), 1024);
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 8);
    EXPECT_EQ(dlg->Doc().TileCount(), 32);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), picture));
    EXPECT_EQ(std::memcmp(dlg->Doc().TileData(), display.data(), display.size()), 0);
    EXPECT_EQ(host.invalidations, 0);

    ClearRecords();
    Load(RawFile("empty.raw", {}));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(dlg->Doc().DataLength(), 0);
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 1);
    EXPECT_EQ(dlg->Doc().TileCount(), 32);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), picture));

    ClearRecords();
    Load(std::nullopt);
    Load(PathOf("nothing.raw"));
    EXPECT_TRUE(ReportedFileError(PathOf("nothing.raw") + " was not found."));
}

// The dump always decodes the ROM again: after Load RAW it holds the ROM's block, and
// loading a dump in the same mode gives back the same bytes.
TEST_F(RawCommands, DumpAfterLoadHoldsTheRomsBlock) {
    OpenRaw();
    Load(RawFile("other.raw", TileLikeBytes(2048, 34)));
    const std::string out = PathOf("dump.raw");
    Dump(out);
    EXPECT_EQ(ReadFileBytes(out), fixture.image);

    Load(out);
    EXPECT_EQ(dlg->Doc().DataLength(), 1024);
    EXPECT_EQ(std::memcmp(dlg->Doc().TileData(), fixture.image.data(), fixture.image.size()), 0);
    // Downward from 5 here, where Open File went up to 8.
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(fixture.image, 4, 0)));
}

// Before any ROM the bytes are drawn, then the palette step cannot open the ROM.
TEST_F(RawCommands, LoadRawWithoutARomDrawsAndThenReportsThePalette) {
    Load(RawFile("early.raw", TileLikeBytes(2048, 35)));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].icon, MessageIcon::stop);
    EXPECT_EQ(dlg->Doc().DataLength(), 2048);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(TileLikeBytes(2048, 35), 8, 0)));
}

}  // namespace
}  // namespace tovane::test
