// The main window's shell: start-up, the data exchange, the labels, Quit, Cancel, the
// About box, and the file-error report every command shares.
#include <gtest/gtest.h>

#include <functional>

#include "tests/dlg_fixture.h"

namespace tovane::test {
namespace {

class ShellCommands : public ::testing::Test, protected DlgFixture {};

TEST_F(ShellCommands, StartsEmptyWithOnlyOpenFileUsable) {
    EXPECT_EQ(host.caption, "Tovane BETA1");
    EXPECT_EQ(RomControlsEnabled(), std::optional<bool>(false));
    EXPECT_TRUE(host.main.IsEnabled(id::kOpenFile));
    EXPECT_TRUE(host.main.GetCheck(id::k16ColorMode));
    EXPECT_FALSE(host.main.GetCheck(id::k256ColorMode));
    EXPECT_FALSE(host.main.GetCheck(id::kUseBlackWhite));
    EXPECT_EQ(host.main.GetText(id::kImageLabel), "");
    EXPECT_EQ(host.main.GetText(id::kPaletteLabel), "");
    EXPECT_EQ(host.main.GetText(id::kImageIndex), "0");
    EXPECT_EQ(host.main.GetText(id::kPaletteIndex), "0");
    EXPECT_EQ(dlg->Doc().TileData(), dlg->Doc().TileData());
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 1);
    EXPECT_EQ(dlg->Doc().DataLength(), 0);
    EXPECT_FALSE(dlg->Doc().Picture().HasBitmap());
    EXPECT_TRUE(host.messages.empty());
}

// What the two number fields accept, and what a refused text does to the exchange.
TEST_F(ShellCommands, NumberFieldsTakeSignedDecimalIntegersOnly) {
    struct Case {
        const char* text;
        bool accepted;
        int32_t value;
    };
    const Case cases[] = {
        {"12", true, 12},       {" -3 ", true, -3},     {"+4", true, 4},
        {"-2147483648", true, INT32_MIN},               {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0}, {"abc", false, 0},    {"", false, 0},
        {"1.5", false, 0},      {"0x10", false, 0},     {"-", false, 0},
        {"7 7", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClearRecords();
        dlg->Doc().SetImageIndex(99);
        dlg->Doc().SetPaletteIndex(98);
        Type(id::kImageIndex, c.text);
        Type(id::kPaletteIndex, "5");
        host.main.focused = 0;
        EXPECT_EQ(dlg->UpdateData(true), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(dlg->Doc().ImageIndex(), c.value);
            EXPECT_EQ(dlg->Doc().PaletteIndex(), 5);
            EXPECT_TRUE(host.messages.empty());
        } else {
            // The exchange stops at the field: the palette number after it is not read.
            EXPECT_EQ(dlg->Doc().ImageIndex(), 99);
            EXPECT_EQ(dlg->Doc().PaletteIndex(), 98);
            ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Please enter an integer."});
            EXPECT_EQ(host.messages[0].caption, "tovane");
            EXPECT_EQ(host.main.focused, id::kImageIndex);
        }
    }
}

TEST_F(ShellCommands, ExchangeReadsTheModeAndCheckBoxBeforeARefusedField) {
    host.main.checks[id::k16ColorMode] = false;
    host.main.checks[id::k256ColorMode] = true;
    host.main.checks[id::kUseBlackWhite] = true;
    Type(id::kImageIndex, "3");
    Type(id::kPaletteIndex, "x");
    EXPECT_FALSE(dlg->UpdateData(true));
    EXPECT_EQ(DialogMode(dlg->Doc()), 1);
    EXPECT_EQ(dlg->Doc().BlackWhite(), 1);
    EXPECT_EQ(dlg->Doc().ImageIndex(), 3);
    EXPECT_EQ(host.main.focused, id::kPaletteIndex);
}

TEST_F(ShellCommands, QuitEndsOnlyWhenTheFieldsHoldNumbers) {
    Type(id::kImageIndex, "a");
    Command(id::kMenuQuit);
    EXPECT_FALSE(host.ended.has_value());
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Please enter an integer."});

    // Enter with no push button focused is the same OK action.
    Command(id::kOk);
    EXPECT_FALSE(host.ended.has_value());

    Type(id::kImageIndex, "4");
    Command(id::kMenuQuit);
    EXPECT_EQ(host.ended, std::optional<int>(kIdOk));
}

TEST_F(ShellCommands, EscapeEndsWithoutReadingTheControls) {
    Type(id::kImageIndex, "not a number");
    Command(id::kCancel);
    EXPECT_EQ(host.ended, std::optional<int>(kIdCancel));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(dlg->Doc().ImageIndex(), 0);
}

TEST_F(ShellCommands, AboutFromTheMenuAndFromSystemCommandsSixteenToThirtyOne) {
    Command(id::kMenuAbout);
    EXPECT_EQ(host.aboutShown, 1);
    const struct {
        unsigned command;
        bool about;
    } cases[] = {{16, true}, {17, true}, {31, true}, {15, false}, {32, false}, {0xF060, false}, {0xF010, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const int before = host.aboutShown;
        EXPECT_EQ(dlg->OnSysCommand(c.command), c.about);
        EXPECT_EQ(host.aboutShown - before, c.about ? 1 : 0);
    }
    EXPECT_FALSE(host.ended.has_value());
}

// The labels: a tab after the colon, eight upper-case hexadecimal digits.
TEST_F(ShellCommands, LabelsShowBothOffsetsInEightUpperCaseDigits) {
    RomBuilder rom(0xAC100);
    rom.Block(0xA0, TileLikeBytes(64, 3));
    rom.Block(0xABCDE, PaletteBytes({0x7FFF}, 32));
    Open(WriteRom(rom, {ImageAt(0xA0)}, {Pal16At(0xABCDE)}));
    EXPECT_EQ(host.main.GetText(id::kImageLabel), "Image Offset:\t000000A0");
    EXPECT_EQ(host.main.GetText(id::kPaletteLabel), "Palette Offset:\t000ABCDE");
}

// Every file error ends its command with one report: the sentence with the full path,
// a stop icon, the application title as caption; the window stays open.
TEST_F(ShellCommands, FileErrorsAreReportedOnceWithTheFullPath) {
    const std::string missing = PathOf("gone.gba");
    dlg->OpenFromCommandLine(missing);
    EXPECT_TRUE(ReportedFileError(missing + " was not found.")) << ::testing::PrintToString(MessageTexts());
    EXPECT_FALSE(host.ended.has_value());
    EXPECT_EQ(host.caption, "Tovane BETA1");
}

// An imported picture lives only in the window until Write to Rom: every way of
// quitting asks first, and Cancel keeps the window. Write to Rom (of the image) and
// anything that renders from the ROM take the question away.
TEST_F(ShellCommands, QuittingWithAnUnwrittenImportAsksFirst) {
    RomBuilder rom(0x2000);
    rom.Block(0x800, PaletteBytes({0x001F, 0x03E0}, 32));
    rom.Block(0x1000, TileLikeBytes(1024, 5));
    const std::string path = WriteRom(rom, {ImageAt(0x1000)}, {Pal16At(0x800)});
    Open(path);
    EXPECT_FALSE(dlg->ImportUnwritten());
    host.fileAnswers.push_back(path);
    Command(id::kSaveAs);  // refused: a picture cannot replace the ROM
    const auto import = [&] {
        const std::string picture = PathOf("picture.png");
        host.fileAnswers.push_back(picture);
        Command(id::kSaveAs);
        host.fileAnswers.push_back(picture);
        Command(id::kImport);
        ASSERT_TRUE(dlg->ImportUnwritten());
        ASSERT_EQ(dlg->Source(), PictureSource::imported);
        ClearRecords();
    };

    for (const int command : {id::kMenuQuit, id::kOk, id::kCancel}) {
        SCOPED_TRACE(command);
        import();
        host.ended.reset();
        host.messageAnswers.push_back(kIdCancel);
        Command(command);
        ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(MessageTexts());
        EXPECT_EQ(host.messages[0].text, "Discard the imported picture?");
        EXPECT_EQ(host.messages[0].kind, MessageKind::question);
        EXPECT_EQ(host.messages[0].buttons, MessageButtons::okCancel);
        EXPECT_EQ(host.messages[0].caption, "tovane");
        EXPECT_FALSE(host.ended.has_value());
        EXPECT_TRUE(dlg->Doc().Picture().HasBitmap());

        ClearRecords();
        host.messageAnswers.push_back(kIdOk);
        Command(command);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Discard the imported picture?"});
        EXPECT_EQ(host.ended, std::optional<int>(command == id::kCancel ? kIdCancel : kIdOk));
    }

    // What takes the question away: rendering from the ROM, or writing the image.
    const struct {
        const char* what;
        std::function<void()> run;
        bool stillAsks;
    } steps[] = {
        {"Next Pal (only the colours)", [&] { Command(id::kNextPal); }, true},
        {"+", [&] { Command(id::kPlus); }, false},
        {"Goto", [&] { Command(id::kGoto); }, false},
        {"Write to Rom, palette only",
         [&] {
             host.exportScript = [](ScriptedControls& c, int) {
                 c.SetCheck(id::kExportImage, false);
                 c.SetCheck(id::kExportPalette, true);
                 return true;
             };
             Command(id::kWriteToRom);
         },
         true},
        {"Write to Rom",
         [&] {
             host.exportScript = [](ScriptedControls& c, int) {
                 c.SetCheck(id::kExportImage, true);
                 c.SetCheck(id::kExportPalette, false);
                 return true;
             };
             Command(id::kWriteToRom);
         },
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        import();
        step.run();
        host.exportScript = nullptr;
        EXPECT_EQ(dlg->ImportUnwritten(), step.stillAsks);
        ClearRecords();
        host.ended.reset();
        host.messageAnswers.push_back(kIdCancel);
        Command(id::kCancel);
        EXPECT_EQ(host.ended.has_value(), !step.stillAsks) << ::testing::PrintToString(MessageTexts());
    }
}

}  // namespace
}  // namespace tovane::test
