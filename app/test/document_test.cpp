// The document without a window: plans whose questions come back as data and decide the
// parts after them, commits, the ROM snapshot, the index positions and the change
// notification.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/document/document.h"
#include "platform/file.h"
#include "platform/user_error.h"
#include "scan/index_files.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

constexpr uint32_t kImage = 0x1000;
constexpr uint32_t kPalette = 0x3000;
constexpr uint32_t kOther = 0x5000;  // a listed block a move can be asked to land on

std::vector<uint8_t> Tiles(size_t size, uint8_t seed) {
    std::vector<uint8_t> tiles(size);
    for (size_t i = 0; i < size; ++i) tiles[i] = static_cast<uint8_t>((i * 7 + seed) & 0x77);
    return tiles;
}

struct DocumentFixture : ::testing::Test {
    DocumentFixture() {
        RomBuilder rom(0x10000, 0xFF);
        rom.Title("DOCUMENT");
        rom.Block(kImage, Tiles(0x400, 1));
        rom.Block(kPalette, std::vector<uint8_t>(32, 0x1F));
        rom.Block(kOther, Tiles(0x200, 9));
        rom.Pointer(0x200, kImage);
        path = rom.WriteTo(dir.File("game.gba"));
        WriteIndexFiles(path, {ImageEntry(kImage), ImageEntry(kOther)}, {PaletteEntry(kPalette, false)});
        doc.Open(path);
    }
    std::vector<uint8_t> RomBytes() const { return ReadFileBytes(path); }

    TempDir dir;
    std::string path;
    Document doc;
};

TEST_F(DocumentFixture, OpenShowsTheFirstEntryWithItsPalette) {
    EXPECT_EQ(doc.Source(), PictureSource::indexEntry);
    EXPECT_EQ(doc.ImageOffset(), kImage);
    EXPECT_EQ(doc.PaletteOffset(), kPalette);
    EXPECT_EQ(doc.DataLength(), 0x400);
    EXPECT_EQ(doc.Images().Position(), 4u);  // the walk stands after the entry shown
    EXPECT_TRUE(doc.Picture().HasBitmap());
}

TEST_F(DocumentFixture, AMoveOverAListedBlockIsAQuestionThatDecidesTheWrite) {
    const std::vector<uint8_t> before = RomBytes();
    WriteRequest request{.image = true, .imageTarget = kOther, .fixPointers = true};
    ASSERT_TRUE(doc.StartWrite(request));
    WritePlan plan = doc.PlanWrite(request);
    const PlannedPart* asked = plan.Unanswered();
    ASSERT_NE(asked, nullptr);
    EXPECT_NE(asked->question->text.find("would overwrite"), std::string::npos) << asked->question->text;
    EXPECT_EQ(asked->question->kind, MessageKind::question);
    EXPECT_FALSE(asked->outcome.written);
    EXPECT_EQ(RomBytes(), before) << "planning writes nothing";

    // No: nothing is written, the ROM stays byte for byte.
    WriteRequest no = request;
    no.answers = {false};
    WritePlan refused = doc.PlanWrite(no);
    EXPECT_EQ(refused.Unanswered(), nullptr);
    doc.Commit(refused);
    EXPECT_EQ(RomBytes(), before);
    ASSERT_EQ(doc.LastWrite().size(), 1u);
    EXPECT_FALSE(doc.LastWrite()[0].written);

    // Yes: the block moves, its pointer follows, the index names the new offset.
    WriteRequest yes = request;
    yes.answers = {true};
    WritePlan accepted = doc.PlanWrite(yes);
    doc.Commit(accepted);
    ASSERT_EQ(doc.LastWrite().size(), 1u);
    EXPECT_TRUE(doc.LastWrite()[0].written);
    EXPECT_TRUE(doc.LastWrite()[0].moved);
    EXPECT_EQ(doc.LastWrite()[0].pointers, std::vector<uint32_t>{0x200});
    EXPECT_EQ(doc.ImageOffset(), kOther);
    EXPECT_EQ(ReadIndexEntries(ImageIndexPath(path)).front(), ImageEntry(kOther));
    EXPECT_EQ(doc.Images().Entries().front(), ImageEntry(kOther));
}

TEST_F(DocumentFixture, APartMovedFirstIsListedForThePartsAfterIt) {
    // The image goes to free space at 0x8000; the palette is then asked to land on it.
    WriteRequest request{.image = true, .palette = true, .imageTarget = 0x8000, .paletteTarget = 0x8000};
    ASSERT_TRUE(doc.StartWrite(request));
    WritePlan plan = doc.PlanWrite(request);
    ASSERT_EQ(plan.parts.size(), 2u);
    EXPECT_TRUE(plan.parts[0].outcome.written);
    EXPECT_EQ(plan.parts[0].question, std::nullopt);
    ASSERT_EQ(plan.Unanswered(), &plan.parts[1]);
    EXPECT_NE(plan.parts[1].question->text.find("image block at 0x00008000"), std::string::npos)
        << plan.parts[1].question->text;
}

TEST_F(DocumentFixture, RefusalsAreMessagesOfTheirPart) {
    struct Case {
        uint32_t target;
        const char* says;
    } cases[] = {{0x8002, "multiple of 4"}, {0x1FFFFFC, "larger than 32 MiB"}};
    for (const Case& c : cases) {
        WriteRequest request{.image = true, .imageTarget = c.target};
        ASSERT_TRUE(doc.StartWrite(request));
        WritePlan plan = doc.PlanWrite(request);
        ASSERT_EQ(plan.parts.size(), 1u);
        ASSERT_EQ(plan.parts[0].messages.size(), 1u) << c.target;
        EXPECT_EQ(plan.parts[0].messages[0].kind, MessageKind::refusal);
        EXPECT_NE(plan.parts[0].messages[0].text.find(c.says), std::string::npos) << plan.parts[0].messages[0].text;
        EXPECT_FALSE(plan.parts[0].outcome.written);
    }
}

TEST_F(DocumentFixture, AFailedCommitTellsOfNoWrite) {
    // A move: the same block in place changes no byte, and such a commit writes nothing.
    WriteRequest request{.image = true, .imageTarget = 0x8000};
    ASSERT_TRUE(doc.StartWrite(request));
    WritePlan plan = doc.PlanWrite(request);
    ASSERT_TRUE(plan.parts.at(0).outcome.written);
    // The ROM's name is taken by a folder before the commit: the rename over it fails.
    std::filesystem::rename(path, path + ".moved");
    std::filesystem::create_directory(path);
    EXPECT_THROW(doc.Commit(plan), CFileException);
    EXPECT_TRUE(doc.LastWrite().empty()) << "a write that never reached the disk is reported as none";
}

// A snapshot is read in pieces on several threads once the ROM is large enough: every
// byte lands where it belongs, whatever the length.
TEST(RomSnapshotRead, EveryByteInPlaceWhateverTheLength) {
    tovane::test::TempDir dir;
    for (const size_t length : {size_t{0}, size_t{5}, (size_t{9} << 20) + 3, (size_t{16} << 20) + 1}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
        const std::string path = dir.File("rom" + std::to_string(length) + ".gba");
        WriteFileBytes(path, bytes);
        const auto snapshot = ReadRomSnapshot(path);
        ASSERT_EQ(snapshot->Size(), length);
        EXPECT_TRUE(std::ranges::equal(snapshot->Bytes(), bytes));
    }
}

TEST_F(DocumentFixture, TheSnapshotIsReadAgainOnlyWhenTheFileChanged) {
    const auto first = doc.Rom();
    EXPECT_EQ(doc.Rom(), first);
    std::vector<uint8_t> bytes = RomBytes();
    bytes[0x100] ^= 0xFF;
    // Replaced as other programs replace files: a new file under the same name.
    WriteFileBytes(path + ".new", bytes);
    std::filesystem::rename(path + ".new", path);
    const auto second = doc.Rom();
    EXPECT_NE(second, first);
    EXPECT_TRUE(std::ranges::equal(second->Bytes(), bytes));
    EXPECT_EQ(first->Bytes()[0x100], static_cast<uint8_t>(bytes[0x100] ^ 0xFF)) << "an old snapshot never changes";
    std::filesystem::remove(path);
    try {
        doc.Rom();
        ADD_FAILURE() << "a ROM that is gone reads";
    } catch (const CFileException& e) {
        EXPECT_NE(e.GetMessage().find(path), std::string::npos) << e.GetMessage();
    }
}

TEST_F(DocumentFixture, AnotherProgramsMoveIsFollowedAndAWriteOnOldBytesRefused) {
    EXPECT_EQ(doc.RefreshFromDisk(), std::nullopt) << "nothing changed yet";
    doc.Next();  // image 1, the block at kOther
    ASSERT_EQ(doc.ImageOffset(), kOther);
    // Another program moves image 1 to 0x9000 and lists it there.
    Document other;
    other.Open(path);
    other.Next();
    const WriteRequest move{.image = true, .imageTarget = 0x9000};
    ASSERT_TRUE(other.StartWrite(move));
    WritePlan moved = other.PlanWrite(move);
    other.Commit(moved);
    ASSERT_TRUE(other.LastWrite().at(0).moved);

    // A write planned on what the document showed is refused: the ROM is read again first.
    const std::vector<uint8_t> afterMove = RomBytes();
    const WriteRequest inPlace{.image = true, .imageTarget = kOther};
    ASSERT_TRUE(doc.StartWrite(inPlace));
    try {
        doc.PlanWrite(inPlace);
        ADD_FAILURE() << "a write on the old bytes was planned";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find("changed on disk"), std::string::npos) << e.what();
    }
    EXPECT_EQ(RomBytes(), afterMove);
    // The document follows the block: the walk's position kept, the entry where it is now.
    EXPECT_EQ(doc.ImageOffset(), 0x9000u);
    EXPECT_EQ(doc.ImageIndex(), 1);
    EXPECT_EQ(doc.Images().Position(), 8u);
    EXPECT_EQ(doc.RefreshFromDisk(), std::nullopt) << "a change is told once";
    // And the document's own write is no news to it.
    const WriteRequest again{.image = true, .imageTarget = 0x9000};
    ASSERT_TRUE(doc.StartWrite(again));
    WritePlan plan = doc.PlanWrite(again);
    doc.Commit(plan);
    EXPECT_TRUE(doc.LastWrite().at(0).written);
    EXPECT_EQ(doc.RefreshFromDisk(), std::nullopt);
    // Its snapshot is the ROM as written.
    const auto written = doc.Rom();
    EXPECT_EQ(std::vector<uint8_t>(written->Bytes().begin(), written->Bytes().end()), RomBytes());
}

TEST_F(DocumentFixture, AROMTheUserMayNotWriteIsOpenedReadOnly) {
    EXPECT_FALSE(doc.ReadOnly());
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    // A ROM of mode 0444 in a folder of 0555, opened as an unprivileged user: viewing
    // works, the document says it is read-only.
    ::chmod(path.c_str(), 0444);
    ::chmod(dir.Path().c_str(), 0555);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 10;
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            try {
                Document viewer;
                viewer.Open(path);
                code = viewer.ReadOnly() && viewer.Source() == PictureSource::indexEntry ? 0 : 1;
            } catch (...) {
                code = 2;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(dir.Path().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not read-only or nothing shown, 2: opening failed, 10: no such user";
}

// RawDump, Save as and Save Palette never replace the ROM's side files, by their names or
// by a link there, nor the side file of another ROM beside the output.
TEST_F(DocumentFixture, FileOutputsNeverReplaceTheRomsSideFiles) {
    WriteFileBytes(path + ".undo", {7});
    WriteFileBytes(dir.File("other.gba"), {1});
    std::filesystem::create_symlink(path + ".undo", dir.File("journal.png"));
    const std::vector<uint8_t> images = ReadFileBytes(path + ".spr"), palettes = ReadFileBytes(path + ".pal");
    const struct {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"RawDump over the image index", [&] { doc.DumpBlock(path + ".spr"); }},
        {"RawDump over a lock file", [&] { doc.DumpBlock(path + ".lock"); }},
        {"Save as through a link to the journal", [&] { doc.SavePictureFile(dir.File("journal.png")); }},
        {"Save Palette over the palette index", [&] { doc.SavePaletteFile(path + ".pal"); }},
        {"Save Palette over another ROM's", [&] { doc.SavePaletteFile(dir.File("other.gba.pal")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.write();
            ADD_FAILURE() << "written";
        } catch (const UserError& e) {
            EXPECT_NE(std::string(e.what()).find("; nothing was written. Choose another name"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(ReadFileBytes(path + ".spr"), images);
    EXPECT_EQ(ReadFileBytes(path + ".pal"), palettes);
    EXPECT_EQ(ReadFileBytes(path + ".undo"), std::vector<uint8_t>{7});
    EXPECT_FALSE(FileExists(path + ".lock"));
    EXPECT_FALSE(FileExists(dir.File("other.gba.pal")));
}

// What made the picture other than its block, whether a write has put it into the ROM,
// and what a redraw from the bytes leaves: the block shown again, nothing unwritten.
TEST_F(DocumentFixture, AnUnwrittenPictureIsAnImportARemapOrAnEditUntilWrittenOrRedrawn) {
    const std::string picture = dir.File("shown.png");
    doc.SavePictureFile(picture);
    EXPECT_EQ(doc.Change(), Document::PictureChange::none);
    EXPECT_FALSE(doc.PictureUnwritten());

    const struct {
        const char* what;
        std::function<void()> make;
        Document::PictureChange change;
        bool import;  // what the classic window asks about
    } ways[] = {
        {"import", [&] { ASSERT_TRUE(doc.Import(picture).loaded); }, Document::PictureChange::imported, true},
        {"by colour", [&] { doc.ImportByColour(picture); }, Document::PictureChange::remapped, false},
        {"edit", [&] {
             doc.PictureForEdit().SetPixelIndex(0, 0, 3);
             doc.MarkEdited();
         }, Document::PictureChange::edited, false},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        way.make();
        EXPECT_EQ(doc.Change(), way.change);
        EXPECT_TRUE(doc.PictureUnwritten());
        EXPECT_EQ(doc.ImportUnwritten(), way.import);
        doc.Redraw();
        EXPECT_EQ(doc.Change(), Document::PictureChange::none);
        EXPECT_FALSE(doc.PictureUnwritten());
        EXPECT_EQ(doc.Source(), PictureSource::indexEntry);  // the block shown again
    }

    // Written, the picture is still the edit, and no longer unwritten.
    doc.PictureForEdit().SetPixelIndex(0, 0, 3);
    doc.MarkEdited();
    const WriteRequest request{.image = true, .imageTarget = kImage, .autoAbort = false};
    ASSERT_TRUE(doc.StartWrite(request));
    WritePlan plan = doc.PlanWrite(request);
    doc.Commit(plan);
    ASSERT_TRUE(doc.LastWrite().at(0).written);
    EXPECT_EQ(doc.Change(), Document::PictureChange::edited);
    EXPECT_FALSE(doc.PictureUnwritten());

    // An edit of the colours makes them the picture's own.
    EXPECT_FALSE(doc.ShownWithOwnColours());
    ColorEntry red{.blue = 0, .green = 0, .red = 248, .reserved = 0};
    doc.PictureForEdit().SetColorTable(3, 1, &red);
    doc.MarkEdited(true);
    EXPECT_TRUE(doc.ShownWithOwnColours());
}

TEST(IndexList, PositionsStepAsAReaderOfTheFile) {
    TempDir dir;
    const std::string path = dir.File("list.spr");
    // Two whole entries and two stray bytes of a third.
    WriteFileBytes(path, {0x00, 0x10, 0x00, 0x08, 0x00, 0x20, 0x00, 0x08, 0x12, 0x34});
    IndexList list = IndexList::Read(path);
    EXPECT_EQ(list.Length(), 10u);
    EXPECT_EQ(list.Entries(), (std::vector<uint32_t>{0x08001000, 0x08002000}));
    EXPECT_EQ(list.ReadEntry(), 0x08001000u);
    EXPECT_EQ(list.ReadEntry(), 0x08002000u);
    EXPECT_EQ(list.ReadEntry(), std::nullopt) << "a partial last entry is no entry";
    EXPECT_EQ(list.Position(), 8u) << "and leaves the position where it was";
    list.Seek(400, IndexList::From::begin);  // past the end is allowed
    EXPECT_EQ(list.ReadEntry(), std::nullopt);
    list.Seek(-396, IndexList::From::current);
    EXPECT_EQ(list.ReadEntry(), 0x08002000u);
    try {
        list.Seek(-12, IndexList::From::current);
        ADD_FAILURE() << "a seek before the start passes";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetMessage(), "Seek failed on " + list.Path());
    }
    EXPECT_EQ(list.Position(), 8u);
    EXPECT_THROW(IndexList::Read(dir.File("missing.spr")), CFileException);
}

TEST_F(DocumentFixture, ViewsAreToldOfEveryChangeUntilTheyLeave) {
    int told = 0;
    const int token = doc.Subscribe([&] { ++told; });
    // A listener that leaves while it is told does not upset the others.
    int leaving = 0;
    int self = 0;
    self = doc.Subscribe([&] {
        ++leaving;
        doc.Unsubscribe(self);
    });
    doc.Next();
    EXPECT_GE(told, 1);
    EXPECT_EQ(leaving, 1);
    const int afterNext = told;
    doc.SetBank(0);  // a field set: nothing drawn yet, nobody told
    EXPECT_EQ(told, afterNext);
    doc.ApplyPalette();
    EXPECT_GT(told, afterNext);
    doc.Unsubscribe(token);
    const int afterLeave = told;
    doc.Previous();
    EXPECT_EQ(told, afterLeave);
    EXPECT_EQ(leaving, 1);
}

}  // namespace
}  // namespace tovane::test
