// Pixel and colour edits in the document: each tool on a small picture, a drag and a
// colour dialog as one step, long random sessions undone and redone step by step,
// colour steps dropped with the palette they belong to, what counts as unwritten before
// and after a write, and Write to Rom proposing an edited palette.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "app/document/document.h"
#include "exchange/picture.h"
#include "gfx/palette.h"
#include "platform/user_error.h"
#include "scan/index_files.h"
#include "tests/dlg_fixture.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

constexpr uint32_t kImage = 0x1000;
constexpr uint32_t kPalette = 0x3000;
constexpr uint32_t kOtherPalette = 0x3200;
// Neither 0 nor 3, the two values the fixture's picture holds, so a pixel that takes the ink
// always differs from what was there. It also has to stay below 16, the limit the edits enforce in
// 16-colour mode.
constexpr uint8_t kInk = 5;

// 0x421 adds one to each of the three five-bit channels, so Words(0) is a grey ramp: entry 1 is
// 0x0421, entry 3 is 0x0C63, entry 15 is 0x3DEF. Words(0x1000) is the same ramp with 4 more in the
// top channel, which never overflows (4 + 15 = 19), so the two palettes differ in every entry.
std::vector<uint8_t> Words(int first) {
    std::vector<uint8_t> bytes(32);
    for (int i = 0; i < 16; ++i) PutPaletteWord(bytes.data() + 2 * i, static_cast<uint16_t>(first + 0x421 * i));
    return bytes;
}

// A 16-colour block of 64 tiles, shown 8 tiles wide: 64 x 64 pixels, all colour 0 but
// for a column of colour 3 at x = 40.
struct EditingFixture : ::testing::Test {
    EditingFixture() {
        RomBuilder rom(0x10000, 0xFF);
        rom.Title("EDITING");
        std::vector<uint8_t> tiles(0x800, 0);
        // A tile is 32 bytes, 4 per row, with the left pixel in the low half of the first byte.
        // Tile 5 of each tile row begins at x = 5 * 8 = 40. For tileRow 1 and y 1 the byte is (8 +
        // 5) * 32 + 4 = 420, which is the pixel (40, 9).
        for (int tileRow = 0; tileRow < 8; ++tileRow)
            for (int y = 0; y < 8; ++y) tiles[static_cast<size_t>((tileRow * 8 + 5) * 32 + y * 4)] = 0x03;
        rom.Block(kImage, tiles);
        rom.Block(kPalette, Words(0));
        rom.Block(kOtherPalette, Words(0x1000));
        rom.Pointer(0x200, kImage);
        path = rom.WriteTo(dir.File("game.gba"));
        WriteIndexFiles(path, {ImageEntry(kImage)}, {PaletteEntry(kPalette, false), PaletteEntry(kOtherPalette, false)});
        doc.Open(path);
        // Subscribed only after Open, so that told counts the notifications of the edits and not
        // those of opening.
        token = doc.Subscribe([this] { ++told; });
    }
    // told is declared after doc and so is destroyed before it. Leaving here makes sure the
    // listener can't be called once its counter is gone.
    ~EditingFixture() override { doc.Unsubscribe(token); }

    // Copies the whole picture in one run from row 0, which relies on the rows lying back to back
    // with one byte per pixel. Being a copy, it can be compared after later edits.
    std::vector<uint8_t> Pixels() const {
        const CIndexedBitmap& p = doc.Picture();
        return {p.Row(0), p.Row(0) + static_cast<size_t>(p.GetWidth()) * static_cast<size_t>(p.GetHeight())};
    }
    std::vector<ColorEntry> Colours() const {
        return {doc.Picture().ColorTable(), doc.Picture().ColorTable() + 16};
    }
    // Writes the picture back over its own block, where no question is expected. It must return
    // void because the ASSERT_ macros leave by a plain return; a failure here ends the helper and
    // not the test that called it.
    void WriteImage() {
        WriteRequest request{.image = true, .imageTarget = doc.ImageOffset(), .autoAbort = false};
        ASSERT_TRUE(doc.StartWrite(request));
        WritePlan plan = doc.PlanWrite(request);
        ASSERT_EQ(plan.Unanswered(), nullptr);
        doc.Commit(plan);
        ASSERT_TRUE(doc.LastWrite()[0].written);
    }

    TempDir dir;
    std::string path;
    Document doc;
    int token = 0;
    int told = 0;
};

TEST_F(EditingFixture, EachToolChangesItsPixelsAsOneStepThatUndoAndRedoTakeBackAndForth) {
    ASSERT_EQ(doc.Picture().GetWidth(), 64);
    ASSERT_EQ(doc.Picture().GetHeight(), 64);
    // Checks the fixture's tile layout first: the fill cases below depend on this column standing
    // at x = 40.
    ASSERT_EQ(doc.PickColour({40, 9}), 3);
    struct Case {
        const char* name;
        std::function<void(Document&)> edit;
        std::function<bool(int x, int y)> inked;  // the pixels that take the colour
    };
    // Points outside are dropped one by one, not wrapped: in a row-by-row buffer (64, 0) would
    // otherwise land on (0, 1). The line leaving the edge keeps x = 50 to 63. The diagonal crosses
    // the column at (40, 40) and inks that pixel too. The first fill must not reach x = 41 to 63,
    // which are also colour 0 but lie behind the column; the second must climb from the bottom row
    // through all eight tile rows.
    const std::vector<Case> cases = {
        {"pencil", [](Document& d) { d.DrawPixels(std::vector<PixelPoint>{{1, 2}, {3, 4}, {-1, 0}, {64, 0}}, kInk); },
         [](int x, int y) { return (x == 1 && y == 2) || (x == 3 && y == 4); }},
        {"line", [](Document& d) { d.DrawLine({2, 2}, {60, 60}, kInk); },
         [](int x, int y) { return x == y && x >= 2 && x <= 60; }},
        {"line off the edge", [](Document& d) { d.DrawLine({50, 10}, {90, 10}, kInk); },
         [](int x, int y) { return y == 10 && x >= 50; }},
        {"rectangle", [](Document& d) { d.DrawRectangle({30, 20}, {10, 5}, kInk); },
         [](int x, int y) {
             // The corners are given in reverse order, so the tool has to sort them. Only the
             // outline is inked; the inside keeps its old pixels.
             return ((x == 10 || x == 30) && y >= 5 && y <= 20) || ((y == 5 || y == 20) && x >= 10 && x <= 30);
         }},
        // The fill stops at the column of colour 3 and does not take the column itself.
        {"fill left of the column", [](Document& d) { d.FloodFill({0, 0}, kInk); }, [](int x, int) { return x < 40; }},
        {"fill of the column", [](Document& d) { d.FloodFill({40, 63}, kInk); }, [](int x, int) { return x == 40; }},
    };
    // Taken once for all cases, which works because each case ends with its edit undone.
    const std::vector<uint8_t> original = Pixels();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = told;
        c.edit(doc);
        EXPECT_EQ(told, before + 1) << "one notification";
        EXPECT_EQ(doc.UndoSteps(), 1u);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint8_t was = original[static_cast<size_t>(y * 64 + x)];
                ASSERT_EQ(doc.PickColour({x, y}), c.inked(x, y) ? kInk : was) << x << "," << y;
            }
        const std::vector<uint8_t> edited = Pixels();
        EXPECT_TRUE(doc.ImportUnwritten());
        ASSERT_TRUE(doc.Undo());
        EXPECT_EQ(Pixels(), original);
        EXPECT_FALSE(doc.ImportUnwritten()) << "back to the ROM's pixels";
        EXPECT_FALSE(doc.Undo());
        ASSERT_TRUE(doc.Redo());
        EXPECT_EQ(Pixels(), edited);
        EXPECT_FALSE(doc.Redo());
        // Leaves the original picture and one undone step. The next case's edit drops that step,
        // which is why every case can expect exactly one undo step.
        ASSERT_TRUE(doc.Undo());
    }
    // Nothing to change is no step and no notification.
    const int before = told;
    // Three ways to change nothing: filling a region with the colour it has, drawing a pixel in
    // its own colour, and a line wholly outside the picture.
    doc.FloodFill({0, 0}, 0);
    doc.DrawPixels(std::vector<PixelPoint>{{0, 0}}, 0);
    doc.DrawLine({100, 100}, {120, 100}, kInk);
    EXPECT_EQ(doc.PickColour({-1, 0}), std::nullopt);
    EXPECT_EQ(told, before);
    EXPECT_EQ(doc.UndoSteps(), 0u);
    // The step still there is the fill of the last case. Pushing an empty step would have cost the
    // user that redo.
    EXPECT_EQ(doc.RedoSteps(), 1u) << "a step that changed nothing keeps the redo side";
}

TEST_F(EditingFixture, ADragIsOneStepAndTheNextPressAnother) {
    doc.DrawPixels(std::vector<PixelPoint>{{0, 0}}, kInk, Document::Stroke::begin);
    doc.DrawPixels(LinePixels({0, 0}, {5, 0}), kInk, Document::Stroke::extend);
    // Begins on (5, 0), which the piece before has already inked. Undoing the drag must still
    // bring back the 0 from before the drag, not the ink.
    doc.DrawPixels(LinePixels({5, 0}, {5, 5}), kInk, Document::Stroke::extend);
    EXPECT_EQ(doc.UndoSteps(), 1u);
    doc.DrawPixels(std::vector<PixelPoint>{{9, 9}}, kInk, Document::Stroke::begin);
    doc.DrawPixels(std::vector<PixelPoint>{{9, 10}}, kInk, Document::Stroke::extend);
    EXPECT_EQ(doc.UndoSteps(), 2u);
    // Another colour, or a step undone in between, starts a step of its own.
    doc.DrawPixels(std::vector<PixelPoint>{{9, 11}}, 6, Document::Stroke::extend);
    EXPECT_EQ(doc.UndoSteps(), 3u);
    ASSERT_TRUE(doc.Undo());
    // The latest step is now the second drag, in the same colour. Continuing it would be wrong
    // after an undo, so this extend makes a step of its own and the count goes from 2 to 3.
    doc.DrawPixels(std::vector<PixelPoint>{{9, 12}}, kInk, Document::Stroke::extend);
    EXPECT_EQ(doc.UndoSteps(), 3u);
    EXPECT_EQ(doc.RedoSteps(), 0u) << "a new step drops the undone ones";
    // The first undo takes back (9, 12), the second the whole drag of (9, 9) and (9, 10). Only the
    // first drag is left, so (5, 5) still has the ink.
    ASSERT_TRUE(doc.Undo());
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(doc.PickColour({9, 9}), 0);
    EXPECT_EQ(doc.PickColour({9, 10}), 0);
    EXPECT_EQ(doc.PickColour({5, 5}), kInk);
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(doc.PickColour({5, 5}), 0);
    EXPECT_EQ(doc.PickColour({0, 0}), 0);
}

TEST_F(EditingFixture, ALongSessionUndoneAndRedoneStepByStepPassesEveryState) {
    // A fixed seed, so that a failure can be run again.
    std::mt19937 random(7);
    const auto any = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    // states[n] is the picture and its colours after n steps, so the list is always one longer
    // than the undo history. The loop below has to keep that true for the walk back to compare the
    // right states.
    std::vector<std::pair<std::vector<uint8_t>, std::vector<ColorEntry>>> states{{Pixels(), Colours()}};
    for (int i = 0; i < 400; ++i) {
        const auto colour = static_cast<uint8_t>(any(16));
        // Coordinates run from -3 to 66, up to three pixels beyond each edge, so clipping is
        // exercised along with the drawing.
        const PixelPoint a{any(70) - 3, any(70) - 3}, b{any(70) - 3, any(70) - 3};
        const size_t steps = doc.UndoSteps();
        switch (any(6)) {
        case 0: doc.DrawPixels(LinePixels(a, b), colour); break;
        case 1: doc.DrawLine(a, b, colour); break;
        case 2: doc.DrawRectangle(a, b, colour); break;
        case 3: doc.FloodFill(a, colour); break;
        case 4: doc.SetPaletteColour(any(16), static_cast<uint16_t>(any(0x8000))); break;
        default:
            // A few undos in between: the steps undone are dropped by the next edit.
            if (doc.Undo()) states.pop_back();
            // Goes on with the next turn of the loop and skips the check after the switch. With
            // nothing to undo, Undo returns false and the first state stays in the list.
            continue;
        }
        // Random edits often change nothing, such as a fill with the colour already there, and
        // then add no step. Recording a state for them would shift all later comparisons.
        if (doc.UndoSteps() > steps) states.emplace_back(Pixels(), Colours());
    }
    ASSERT_EQ(states.size(), doc.UndoSteps() + 1);
    for (size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_TRUE(doc.Undo());
        ASSERT_EQ(Pixels(), states[i - 1].first) << "undo to state " << i - 1;
        ASSERT_EQ(Colours(), states[i - 1].second) << "undo to state " << i - 1;
    }
    EXPECT_FALSE(doc.ImportUnwritten());
    // No edit may come between the two walks, since a new step would drop everything there is to
    // redo.
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(doc.Redo());
        ASSERT_EQ(Pixels(), states[i].first) << "redo to state " << i;
        ASSERT_EQ(Colours(), states[i].second) << "redo to state " << i;
    }
}

TEST_F(EditingFixture, AColourEditIsOneStepThatTheNextPaletteDrops) {
    const std::vector<ColorEntry> rom = Colours();
    doc.SetPaletteColour(2, 0x7C1F);
    EXPECT_EQ(doc.Picture().ColorTable()[2], PaletteWordToEntry(0x7C1F));
    EXPECT_TRUE(doc.PaletteEdited());
    EXPECT_TRUE(doc.ImportUnwritten());
    // A dialog's moves are one step; moving back to the old colour leaves none.
    doc.SetPaletteColour(3, 0x001F, Document::Stroke::begin);
    doc.SetPaletteColour(3, 0x03FF, Document::Stroke::extend);
    EXPECT_EQ(doc.UndoSteps(), 2u);
    EXPECT_EQ(doc.Picture().ColorTable()[3], PaletteWordToEntry(0x03FF));
    // Entry 3 returns to 0x0C63, the word it had before the dialog's first move. The merged step
    // then has no effect left and is removed: the count falls from 2 to 1, and the undo below
    // takes back entry 2.
    doc.SetPaletteColour(3, EntryToPaletteWord(rom[3]), Document::Stroke::extend);
    EXPECT_EQ(doc.UndoSteps(), 1u);
    EXPECT_EQ(Colours()[3], rom[3]);
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(Colours(), rom);
    EXPECT_FALSE(doc.PaletteEdited());
    EXPECT_FALSE(doc.ImportUnwritten());

    // Stepping to another palette keeps the pixel steps and drops the colour steps, whose
    // old colours belong to the palette left.
    doc.DrawPixels(std::vector<PixelPoint>{{1, 1}}, kInk);
    // Placed between two pixel steps on purpose: the colour step has to come out of the middle of
    // the history, leaving 2 of 3 steps that still undo correctly.
    doc.SetPaletteColour(4, 0x1234);
    doc.DrawPixels(std::vector<PixelPoint>{{2, 2}}, kInk);
    ASSERT_TRUE(doc.NextPalette());
    doc.ApplyPalette();
    ASSERT_EQ(doc.PaletteOffset(), kOtherPalette);
    EXPECT_FALSE(doc.PaletteEdited());
    EXPECT_EQ(doc.UndoSteps(), 2u);
    const std::vector<ColorEntry> other = Colours();
    ASSERT_TRUE(doc.Undo());
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(doc.PickColour({1, 1}), 0);
    EXPECT_EQ(doc.PickColour({2, 2}), 0);
    // Undoing the pixel steps must not bring back any colour of the palette left behind.
    EXPECT_EQ(Colours(), other);

    // Index 16 is the first one outside 0 to 15. It is refused with an error, not cut down to four
    // bits, which would quietly change entry 0.
    EXPECT_THROW(doc.SetPaletteColour(16, 0), UserError) << "16-colour mode";
    EXPECT_THROW(doc.DrawPixels(std::vector<PixelPoint>{{0, 0}}, 16), UserError);
    EXPECT_THROW(doc.FloodFill({0, 0}, 200), UserError);
}

TEST_F(EditingFixture, OverA256ColourPaletteTheBankShownIsEditedInTheSwatchesToo) {
    RomBuilder rom(0x10000, 0xFF);
    std::vector<uint8_t> words(512);
    for (int i = 0; i < 256; ++i) PutPaletteWord(words.data() + 2 * i, static_cast<uint16_t>(i * 0x81));
    rom.Block(kImage, std::vector<uint8_t>(0x800, 0x11));
    rom.Block(kPalette, words);
    const std::string big = rom.WriteTo(dir.File("banks.gba"));
    WriteIndexFiles(big, {ImageEntry(kImage)}, {PaletteEntry(kPalette, true)});
    Document banks;
    banks.Open(big);
    banks.SetBank(3);
    banks.ApplyPalette();
    ASSERT_TRUE(banks.BankShown());
    banks.SetPaletteColour(1, 0x7FFF);
    // Bank 3 covers entries 48 to 63, so colour 1 of the picture is entry 49 of the palette. An
    // edit has to reach both tables, or the swatches and the picture would disagree. Undo brings
    // back 49 * 0x81 = 0x18B1.
    EXPECT_EQ(banks.PaletteColors()[3 * 16 + 1], PaletteWordToEntry(0x7FFF));
    EXPECT_EQ(banks.Picture().ColorTable()[1], PaletteWordToEntry(0x7FFF));
    ASSERT_TRUE(banks.Undo());
    EXPECT_EQ(banks.PaletteColors()[3 * 16 + 1], PaletteWordToEntry(49 * 0x81));
}

TEST_F(EditingFixture, AWriteLeavesNothingUnwrittenUntilAnotherStepOrAnUndoPastIt) {
    doc.DrawPixels(std::vector<PixelPoint>{{1, 1}}, kInk);
    doc.DrawPixels(std::vector<PixelPoint>{{2, 1}}, kInk);
    ASSERT_TRUE(doc.ImportUnwritten());
    WriteImage();
    EXPECT_FALSE(doc.ImportUnwritten());
    EXPECT_EQ(doc.UndoSteps(), 2u) << "the history outlives the write";
    ASSERT_TRUE(doc.Undo());
    EXPECT_TRUE(doc.ImportUnwritten()) << "the ROM holds the pixels undone";
    ASSERT_TRUE(doc.Redo());
    EXPECT_FALSE(doc.ImportUnwritten());
    // A new step after an undo past the write: the written state is gone for good.
    ASSERT_TRUE(doc.Undo());
    // This drops the undone step that led to the written pixels. Once it is taken back the picture
    // has only (1, 1) inked, while the ROM holds (1, 1) and (2, 1), and no redo leads there any
    // more.
    doc.DrawPixels(std::vector<PixelPoint>{{3, 1}}, kInk);
    ASSERT_TRUE(doc.Undo());
    EXPECT_TRUE(doc.ImportUnwritten());

    // Colours written alone leave the pixels unwritten, and the other way round.
    doc.SetPaletteColour(1, 0x0421);
    WriteRequest palette{.image = false, .palette = true, .paletteTarget = doc.PaletteOffset(), .autoAbort = false};
    ASSERT_TRUE(doc.StartWrite(palette));
    WritePlan plan = doc.PlanWrite(palette);
    doc.Commit(plan);
    ASSERT_TRUE(doc.LastWrite()[0].written);
    EXPECT_FALSE(doc.PaletteEdited());
    // The pixels left over from the undo above have not been written, and ImportUnwritten answers
    // for pixels and colours together.
    EXPECT_TRUE(doc.ImportUnwritten());
    doc.SetPaletteColour(1, 0x0842);
    WriteImage();
    EXPECT_TRUE(doc.PaletteEdited());
    EXPECT_TRUE(doc.ImportUnwritten());
}

TEST_F(EditingFixture, AnotherPictureForgetsTheHistory) {
    struct Case {
        const char* name;
        std::function<void(Document&, const std::string& folder)> replace;
    };
    const std::vector<Case> cases = {
        {"Goto", [](Document& d, const std::string&) { d.SetImageIndex(0), d.Goto(); }},
        {"a render anew (width, black and white)", [](Document& d, const std::string&) { d.Redraw(); }},
        {"Import", [](Document& d, const std::string& folder) {
             ASSERT_EQ(SavePicture(d.Picture(), folder + "/p.png"), SaveResult::written);
             ASSERT_TRUE(d.Import(folder + "/p.png").loaded);
         }},
        {"another ROM", [](Document& d, const std::string&) { d.Open(d.RomPath()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.DrawPixels(std::vector<PixelPoint>{{1, 1}}, kInk);
        doc.SetPaletteColour(1, 0x0421);
        // Read after the edits and just before the replacement, so a difference can only come from
        // the replacement.
        const unsigned generation = doc.PictureGeneration();
        c.replace(doc, dir.Path());
        EXPECT_FALSE(doc.CanUndo());
        EXPECT_FALSE(doc.CanRedo());
        EXPECT_FALSE(doc.PaletteEdited());
        EXPECT_NE(doc.PictureGeneration(), generation);
    }
    doc.ClearPicture();
    // Without a picture an edit is an error, unlike a line that merely misses the picture, which
    // is silently ignored.
    EXPECT_THROW(doc.DrawLine({0, 0}, {1, 1}, 1), UserError);
    EXPECT_THROW(doc.SetPaletteColour(0, 0), UserError);
}

TEST_F(EditingFixture, AnOutsideEditsSaveIsImportedWhenItCanBeRead) {
    const std::string file = dir.File("outside.png");
    // The edit goes into a separate bitmap, so the document still shows 0 at (7, 7) until the file
    // is imported.
    CIndexedBitmap edited = doc.Picture();
    edited.SetPixelIndex(7, 7, kInk);
    ASSERT_EQ(SavePicture(edited, file), SaveResult::written);
    Document::ImportResult read = doc.ImportExternalEdit(file);
    ASSERT_TRUE(read.loaded);
    EXPECT_EQ(doc.PickColour({7, 7}), kInk);
    EXPECT_TRUE(doc.ImportUnwritten());
    EXPECT_FALSE(doc.PaletteEdited()) << "the same colours";

    // Half a file (an editor still saving) leaves the picture.
    std::vector<uint8_t> half = ReadFileBytes(file);
    half.resize(half.size() / 2);
    WriteFileBytes(file, half);
    // A file that can't be read comes back as a result with a reason, not as an exception, and the
    // picture from the last good import stays.
    read = doc.ImportExternalEdit(file);
    EXPECT_FALSE(read.loaded);
    EXPECT_FALSE(read.why.empty());
    ASSERT_TRUE(doc.Picture().HasBitmap());
    EXPECT_EQ(doc.PickColour({7, 7}), kInk);

    // New colours are the picture's, and the palette counts as edited.
    const ColorEntry red{.blue = 0, .green = 0, .red = 248};
    edited.SetColorTable(2, 1, &red);
    ASSERT_EQ(SavePicture(edited, file), SaveResult::written);
    ASSERT_TRUE(doc.ImportExternalEdit(file).loaded);
    EXPECT_EQ(doc.Picture().ColorTable()[2], red);
    EXPECT_TRUE(doc.PaletteEdited());
    // The next save keeps those colours: they are still not the ROM's.
    edited.SetPixelIndex(8, 8, kInk);
    ASSERT_EQ(SavePicture(edited, file), SaveResult::written);
    ASSERT_TRUE(doc.ImportExternalEdit(file).loaded);
    EXPECT_EQ(doc.PickColour({8, 8}), kInk);
    EXPECT_TRUE(doc.PaletteEdited());
}

// Write to Rom's options: Export palette is ticked for an edited palette, and left as
// the user left it otherwise.
TEST(EditedPaletteWrite, TheExportDialogProposesThePalette) {
    DlgFixture f;
    RomBuilder rom(0x10000, 0xFF);
    rom.Block(kImage, std::vector<uint8_t>(0x800, 0x21));
    rom.Block(kPalette, Words(0));
    f.Open(f.WriteRom(rom, {ImageEntry(kImage)}, {PaletteEntry(kPalette, false)}));
    std::vector<bool> ticked;
    // Plays the user in the dialog: it notes whether the palette box is ticked as the dialog comes
    // up.
    f.host.exportScript = [&](ScriptedControls& c, int) {
        ticked.push_back(c.GetCheck(id::kExportPalette));
        return false;
    };
    f.Command(id::kWriteToRom);
    f.dlg->Doc().SetPaletteColour(1, 0x7FFF);
    f.Command(id::kWriteToRom);
    ASSERT_TRUE(f.dlg->Doc().Undo());
    // Clears the option by hand after the proposal for the edited palette. With the edit undone,
    // the last dialog must show this choice and not tick the box again.
    f.dlg->RomExport().m_bExportPalette = 0;
    f.Command(id::kWriteToRom);
    EXPECT_EQ(ticked, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace tovane::test
