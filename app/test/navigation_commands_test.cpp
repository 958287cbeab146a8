// Next, Previous, Goto and Go to Offset: the image index file's position as the cursor
// of the walk, the width searches (downward for Next and Previous, upward for Goto),
// blocks too short to show, and the ends of the index.
#include <gtest/gtest.h>

#include <filesystem>

#include "scan/index_files.h"
#include "tests/dlg_fixture.h"

namespace tovane::test {
namespace {

// Three images of 32, 192 and 12 tiles in 16-colour mode, a 40-byte block, an offset
// with no block, and one palette.
struct WalkRom {
    std::vector<uint8_t> a = TileLikeBytes(1024, 11);
    std::vector<uint8_t> b = TileLikeBytes(6144, 12);
    std::vector<uint8_t> c = TileLikeBytes(384, 13);
    std::vector<uint8_t> shortBlock = TileLikeBytes(40, 14);
    std::vector<uint8_t> palette = PaletteBytes({0x001F, 0x03E0, 0x7C00}, 32);
    RomBuilder rom{0x7000};

    WalkRom() {
        rom.Block(0x800, palette);
        rom.Block(0x1000, a);
        rom.Block(0x3000, b);
        rom.Block(0x6000, c);
        rom.Block(0x6800, shortBlock);
    }
};
constexpr uint32_t kA = 0x1000, kB = 0x3000, kC = 0x6000, kShort = 0x6800, kNoBlock = 0x6C00;

class NavigationCommands : public ::testing::Test, protected DlgFixture {
protected:
    std::string OpenWalk(const std::vector<uint32_t>& images, size_t trailing = 0) {
        const std::string path = WriteRom(fixture.rom, {}, {Pal16At(0x800)});
        WriteFileBytes(ImageIndexPath(path), IndexBytes(images, trailing));
        Open(path);
        ClearRecords();
        return path;
    }
    void ExpectShown(uint32_t offset, const std::vector<uint8_t>& data, int index, int width, int mode = 0) {
        EXPECT_EQ(dlg->Doc().ImageOffset(), offset);
        EXPECT_EQ(host.main.GetText(id::kImageLabel), ImageLabel(offset));
        EXPECT_EQ(dlg->Doc().ImageIndex(), index);
        EXPECT_EQ(host.main.GetText(id::kImageIndex), std::to_string(index));
        EXPECT_EQ(ImageCursor(), 4u * static_cast<uint64_t>(index + 1));
        EXPECT_EQ(dlg->Doc().DataLength(), static_cast<int32_t>(data.size()));
        EXPECT_EQ(dlg->Doc().CompressedSize(), StreamBytes(fixture.rom, offset));
        EXPECT_EQ(dlg->Doc().TilesPerRow(), width);
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(data, width, mode)));
        EXPECT_EQ(ColorTable(dlg->Doc().Picture()), PaletteColors(fixture.palette));
    }

    WalkRom fixture;
};

TEST_F(NavigationCommands, NextAndPreviousWalkTheIndexAndStopAtItsEnds) {
    const std::string path = OpenWalk({ImageAt(kA), ImageAt(kB), ImageAt(kC)});
    ASSERT_EQ(dlg->Doc().TilesPerRow(), 8);  // Open File searches upward

    const struct {
        int command;
        uint32_t offset;
        const std::vector<uint8_t>* data;
        int index, width;
    } steps[] = {
        // 6144 bytes, 192 tiles: the start width 13 comes down to 12.
        {id::kNext, kB, &fixture.b, 1, 12},
        {id::kNext, kC, &fixture.c, 2, 3},
        {id::kPrevious, kB, &fixture.b, 1, 12},
        // 1024 bytes, 32 tiles: downward from 5 gives 4, where Open File gave 8.
        {id::kPrevious, kA, &fixture.a, 0, 4},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(::testing::Message() << (s.command == id::kNext ? "Next to " : "Previous to ") << s.index);
        ClearRecords();
        Command(s.command);
        EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
        ExpectShown(s.offset, *s.data, s.index, s.width);
        EXPECT_GE(host.invalidations, 1);
        if (s.index == 2) {
            // Past the last entry nothing changes.
            ClearRecords();
            Command(id::kNext);
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(host.invalidations, 0);
            ExpectShown(kC, fixture.c, 2, 3);
        }
    }

    // Before the first entry: the seek fails on the image index file, nothing changes.
    ClearRecords();
    Command(id::kPrevious);
    EXPECT_TRUE(ReportedFileError("Seek failed on " + ImageIndexPath(path))) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(host.invalidations, 0);
    ExpectShown(kA, fixture.a, 0, 4);
}

TEST_F(NavigationCommands, GotoShowsTheTypedEntryOrLeavesThePicture) {
    const std::string path = OpenWalk({ImageAt(kA), ImageAt(kB), ImageAt(kC)});

    Type(id::kImageIndex, "2");
    Command(id::kGoto);
    ExpectShown(kC, fixture.c, 2, 3);

    // Upward from 13 to 16, where Next and Previous give 12.
    Type(id::kImageIndex, "1");
    Command(id::kGoto);
    ExpectShown(kB, fixture.b, 1, 16);

    // Not a number: the message, then the entry of the number held before, drawn again.
    ClearRecords();
    Type(id::kImageIndex, "two");
    Command(id::kGoto);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Please enter an integer."});
    EXPECT_GE(host.invalidations, 1);
    ExpectShown(kB, fixture.b, 1, 16);

    // At or past the count: nothing changes but the field, which keeps the number, and
    // the position, from which Next finds nothing either.
    const CIndexedBitmap picture = dlg->Doc().Picture();
    for (const char* number : {"3", "5"}) {
        SCOPED_TRACE(number);
        ClearRecords();
        Type(id::kImageIndex, number);
        Command(id::kGoto);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(host.invalidations, 0);
        EXPECT_EQ(dlg->Doc().ImageOffset(), kB);
        EXPECT_EQ(host.main.GetText(id::kImageLabel), ImageLabel(kB));
        EXPECT_EQ(host.main.GetText(id::kImageIndex), number);
        EXPECT_EQ(ImageCursor(), 4u * static_cast<uint64_t>(std::stoi(number)));
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), picture));
    }
    Command(id::kNext);
    EXPECT_EQ(dlg->Doc().ImageOffset(), kB);

    ClearRecords();
    Type(id::kImageIndex, "-1");
    Command(id::kGoto);
    EXPECT_TRUE(ReportedFileError("Seek failed on " + ImageIndexPath(path))) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(dlg->Doc().ImageOffset(), kB);
    EXPECT_EQ(ImageCursor(), 20u);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), picture));
}

// In the workspace an entry the index does not have is refused with the range there is:
// the picture, the field and the walk's position stay, so Next goes on from the entry
// shown (the classic window keeps the number typed and walks on from there, above).
TEST_F(NavigationCommands, InTheWorkspaceGotoPastTheEndIsRefusedWithTheRange) {
    OpenWalk({ImageAt(kA), ImageAt(kB), ImageAt(kC)});
    dlg->SetRules(CTovaneDlg::kWorkspaceRules);
    Type(id::kImageIndex, "1");
    Command(id::kGoto);
    ExpectShown(kB, fixture.b, 1, 16);
    const CIndexedBitmap picture = dlg->Doc().Picture();
    for (const char* number : {"3", "100000", "-1"}) {
        SCOPED_TRACE(number);
        ClearRecords();
        Type(id::kImageIndex, number);
        Command(id::kGoto);
        ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(host.messages[0].text, "There is no image " + std::string(number) + ": Image # goes from 0 to 2.");
        EXPECT_EQ(host.messages[0].kind, MessageKind::refusal);
        EXPECT_EQ(host.main.GetText(id::kImageIndex), "1");
        EXPECT_EQ(dlg->Doc().ImageOffset(), kB);
        EXPECT_EQ(ImageCursor(), 8u);
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), picture));
    }
    Command(id::kNext);
    EXPECT_EQ(dlg->Doc().ImageOffset(), kC);
    EXPECT_EQ(host.main.GetText(id::kImageIndex), "2");
}

// Next and Previous search downward, Goto upward, in both colour modes.
TEST_F(NavigationCommands, WidthSearchDependsOnTheCommand) {
    OpenWalk({ImageAt(kA), ImageAt(kB), ImageAt(kC)});
    const struct {
        int mode;
        const char* from;  // entry to stand on first
        int command;
        int tiles, width;
    } cases[] = {
        {0, "0", id::kNext, 192, 12},     {0, "2", id::kPrevious, 192, 12}, {0, nullptr, id::kGoto, 192, 16},
        {1, "0", id::kNext, 96, 12},      {1, "2", id::kPrevious, 96, 12},  {1, nullptr, id::kGoto, 96, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " command " << c.command);
        if (DialogMode(dlg->Doc()) != c.mode) ClickColorMode(c.mode);
        Type(id::kImageIndex, c.from ? c.from : "1");
        if (c.from) Command(id::kGoto);
        Command(c.command);
        ASSERT_EQ(dlg->Doc().ImageOffset(), kB);
        EXPECT_EQ(dlg->Doc().TileCount(), c.tiles);
        EXPECT_EQ(dlg->Doc().TilesPerRow(), c.width);
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(fixture.b, c.width, c.mode)));
    }
}

// A block shorter than 64 bytes, or no block at all: the labels and the position move,
// the picture, width and tile count stay; the next render draws only the new bytes.
TEST_F(NavigationCommands, BlocksTooShortToShowMoveOnlyTheLabels) {
    OpenWalk({ImageAt(kB), ImageAt(kShort), ImageAt(kNoBlock), ImageAt(kC)});
    ASSERT_EQ(dlg->Doc().TilesPerRow(), 16);
    const CIndexedBitmap picture = dlg->Doc().Picture();

    Command(id::kNext);
    EXPECT_EQ(host.main.GetText(id::kImageLabel), ImageLabel(kShort));
    EXPECT_EQ(host.main.GetText(id::kImageIndex), "1");
    EXPECT_EQ(ImageCursor(), 8u);
    EXPECT_EQ(dlg->Doc().DataLength(), 40);
    EXPECT_EQ(dlg->Doc().CompressedSize(), StreamBytes(fixture.rom, kShort));
    EXPECT_EQ(dlg->Doc().TileCount(), 192);
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 16);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), picture));
    EXPECT_EQ(host.invalidations, 0);

    // "-" draws the 40 bytes with the old tile count's next smaller divisor, 12; what the
    // previous block left in the display buffer past them is drawn as 0.
    Command(id::kMinus);
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 12);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(fixture.shortBlock, 12, 0)));
    const CIndexedBitmap shortPicture = dlg->Doc().Picture();

    Command(id::kNext);
    EXPECT_EQ(host.main.GetText(id::kImageLabel), ImageLabel(kNoBlock));
    EXPECT_EQ(dlg->Doc().DataLength(), 0);
    EXPECT_EQ(ImageCursor(), 12u);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), shortPicture));

    Command(id::kNext);
    ExpectShown(kC, fixture.c, 3, 3);
}

TEST_F(NavigationCommands, APartialLastEntryIsNoEntry) {
    OpenWalk({ImageAt(kA), ImageAt(kB)}, 3);
    Command(id::kNext);
    ASSERT_EQ(dlg->Doc().ImageOffset(), kB);
    ClearRecords();
    Command(id::kNext);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.invalidations, 0);
    EXPECT_EQ(dlg->Doc().ImageOffset(), kB);
    EXPECT_EQ(ImageCursor(), 8u);
    Command(id::kPrevious);
    EXPECT_EQ(dlg->Doc().ImageOffset(), kA);
    EXPECT_EQ(ImageCursor(), 4u);
}

TEST_F(NavigationCommands, ARomThatVanishedIsReportedByItsPath) {
    const std::string path = OpenWalk({ImageAt(kA), ImageAt(kB)});
    std::filesystem::remove(path);
    Command(id::kNext);
    EXPECT_TRUE(ReportedFileError(path + " was not found.")) << ::testing::PrintToString(MessageTexts());
}

// Go to Offset shows a block by a typed offset or ROM address, as Goto shows an entry,
// whether the index lists it or not. A listed block is that entry of the index, as Goto
// shows it (the field and the walk's position with it, so Next goes on from there); an
// unlisted one leaves the walk's position. Text that names no offset is refused, and an
// offset without a whole picture says so.
TEST_F(NavigationCommands, GoToOffsetShowsTheBlockThereListedOrNot) {
    OpenWalk({ImageAt(kA), ImageAt(kB)});  // kC is in no index
    ASSERT_EQ(ImageCursor(), 4u);
    const struct {
        const char* typed;
        uint32_t offset;
        const std::vector<uint8_t>* data;
        int width;  // Goto's upward search from the start width
        PictureSource source;
        int32_t index;    // the Image # field
        uint64_t cursor;  // the walk's position
    } shown[] = {
        {"6000", kC, &fixture.c, 3, PictureSource::offset, 0, 4},
        {" 0x08003000 ", kB, &fixture.b, 16, PictureSource::indexEntry, 1, 8},
        {"6000", kC, &fixture.c, 3, PictureSource::offset, 1, 8},
        {"0X1000", kA, &fixture.a, 8, PictureSource::indexEntry, 0, 4},
    };
    for (const auto& c : shown) {
        SCOPED_TRACE(c.typed);
        ClearRecords();
        host.textRequests.clear();
        host.textAnswers.push_back(std::string(c.typed));
        Command(id::kMenuGotoOffset);
        EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(MessageTexts());
        ASSERT_EQ(host.textRequests.size(), 1u);
        EXPECT_EQ(host.textRequests[0].caption, "Go to Offset");
        EXPECT_EQ(dlg->Doc().ImageOffset(), c.offset);
        EXPECT_EQ(host.main.GetText(id::kImageLabel), ImageLabel(c.offset));
        EXPECT_EQ(dlg->Doc().DataLength(), static_cast<int32_t>(c.data->size()));
        EXPECT_EQ(dlg->Doc().CompressedSize(), StreamBytes(fixture.rom, c.offset));
        EXPECT_EQ(dlg->Doc().TilesPerRow(), c.width);
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(*c.data, c.width, 0)));
        EXPECT_EQ(dlg->Source(), c.source);
        EXPECT_EQ(dlg->Doc().ImageIndex(), c.index);
        EXPECT_EQ(host.main.GetText(id::kImageIndex), std::to_string(c.index));
        EXPECT_EQ(ImageCursor(), c.cursor);
    }
    // The question proposes the block shown before it.
    EXPECT_EQ(host.textRequests[0].initial, "00006000");
    // From a listed block Next goes on to the entry after it.
    Command(id::kNext);
    EXPECT_EQ(dlg->Doc().ImageOffset(), kB);
    EXPECT_EQ(dlg->Doc().ImageIndex(), 1);
    host.textAnswers.push_back(std::string("1000"));
    Command(id::kMenuGotoOffset);

    const struct {
        const char* typed;
        const char* message;
    } refused[] = {
        {"xyz", "\"xyz\" is no offset: give up to eight hexadecimal digits, a file offset below 32 MiB or a ROM "
                "address (08000000-09FFFFFF)."},
        {"0A000000", "\"0A000000\" is no offset: give up to eight hexadecimal digits, a file offset below 32 MiB "
                     "or a ROM address (08000000-09FFFFFF)."},
        {"", "\"\" is no offset: give up to eight hexadecimal digits, a file offset below 32 MiB or a ROM address "
             "(08000000-09FFFFFF)."},
        {"6C00", "There is no LZ77 block of a whole picture at 0x00006C00."},
        {"6800", "There is no LZ77 block of a whole picture at 0x00006800."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.typed);
        const CIndexedBitmap before = dlg->Doc().Picture();
        ClearRecords();
        host.textAnswers.push_back(std::string(c.typed));
        Command(id::kMenuGotoOffset);
        ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(host.messages[0].text, c.message);
        EXPECT_EQ(host.messages[0].kind, MessageKind::refusal);
        EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), before));
        EXPECT_EQ(ImageCursor(), 4u);
    }

    // Cancel changes nothing; without a ROM there is nothing to go to.
    ClearRecords();
    Command(id::kMenuGotoOffset);
    EXPECT_TRUE(host.messages.empty());
    DlgFixture fresh;
    fresh.host.textAnswers.push_back(std::string("1000"));
    fresh.Command(id::kMenuGotoOffset);
    EXPECT_TRUE(fresh.host.textRequests.empty());
    EXPECT_EQ(fresh.MessageTexts(), std::vector<std::string>{"Open a ROM first."});
}

}  // namespace
}  // namespace tovane::test
