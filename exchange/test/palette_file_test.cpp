// Palette files: each format read and written, and every kind of malformed file refused
// with its line.
#include "exchange/palette_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace tovane {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// ColorEntry stores blue first, then green, red and a reserved byte; this takes the usual order so
// the expected colours read like the files' text.
ColorEntry Rgb(uint8_t r, uint8_t g, uint8_t b) { return ColorEntry{b, g, r, 0}; }

// Only the last path component counts: "dir.pal/name" has no extension of its own, although the
// folder does.
TEST(PaletteFile, FormatsByExtensionWithoutCase) {
    EXPECT_EQ(PaletteFormatForPath("a/b.PAL"), PaletteFormat::jasc);
    EXPECT_EQ(PaletteFormatForPath("b.gpl"), PaletteFormat::gimp);
    EXPECT_EQ(PaletteFormatForPath("b.Act"), PaletteFormat::act);
    EXPECT_EQ(PaletteFormatForPath("b.gbapal"), PaletteFormat::gbapal);
    EXPECT_EQ(PaletteFormatForPath("dir.pal/name"), PaletteFormat::none);
    EXPECT_EQ(PaletteFormatForPath("b.png"), PaletteFormat::none);
    EXPECT_EQ(PaletteFormatForPath("-"), PaletteFormat::none);
}

TEST(PaletteFile, ReadsEachFormat) {
    // 255 and 7 are not multiples of 8, so a reader that cut components to five bits would fail
    // here.
    const std::vector<ColorEntry> want = {Rgb(0, 0, 0), Rgb(255, 128, 7), Rgb(8, 16, 248)};
    // JASC with either line end, trailing blank lines, a UTF-8 byte-order mark (as editors
    // save it); GIMP with its optional lines and names.
    for (const std::string& text : {std::string("JASC-PAL\r\n0100\r\n3\r\n0 0 0\r\n255 128 7\r\n8 16 248\r\n"),
                                    std::string("JASC-PAL\n0100\n3\n0 0 0\n255 128 7\n8 16 248\n\n"),
                                    std::string("\xEF\xBB\xBFJASC-PAL\r\n0100\r\n3\r\n0 0 0\r\n255 128 7\r\n8 16 248\r\n")}) {
        const PaletteRead read = ParsePaletteFile(PaletteFormat::jasc, Bytes(text));
        ASSERT_EQ(read.result, PaletteFileResult::read) << read.detail;
        EXPECT_EQ(read.colours, want);
    }
    // The optional header lines, the comment and the blank line yield no colours. A colour may be
    // padded with spaces and followed by a name after a tab or a space.
    const PaletteRead gimp = ParsePaletteFile(
        PaletteFormat::gimp,
        Bytes("GIMP Palette\nName: Test\nColumns: 4\n# a comment\n\n  0   0   0\tBlack\n255 128 7 Orange one\n8 16 248\n"));
    ASSERT_EQ(gimp.result, PaletteFileResult::read) << gimp.detail;
    EXPECT_EQ(gimp.colours, want);
    const PaletteRead gimpBom =
        ParsePaletteFile(PaletteFormat::gimp, Bytes("\xEF\xBB\xBFGIMP Palette\n0 0 0\n255 128 7\n8 16 248\n"));
    ASSERT_EQ(gimpBom.result, PaletteFileResult::read) << gimpBom.detail;
    EXPECT_EQ(gimpBom.colours, want);

    // An ACT file is 256 colours of three bytes, 768 in all, here with four more bytes after them.
    // The first two of those hold the colour count.
    std::vector<uint8_t> act(772, 0);
    act[3] = 255, act[4] = 128, act[5] = 7, act[6] = 8, act[7] = 16, act[8] = 248;
    // The count is stored high byte first: 0, 3 means three colours. The last two bytes do not
    // change the colours read.
    act[768] = 0, act[769] = 3, act[770] = 0xFF, act[771] = 0xFF;
    const PaletteRead withCount = ParsePaletteFile(PaletteFormat::act, act);
    ASSERT_EQ(withCount.result, PaletteFileResult::read);
    EXPECT_EQ(withCount.colours, want);
    // Cutting the file to 768 bytes removes the count, so all 256 entries are read, the black ones
    // included.
    act.resize(768);
    const PaletteRead plain = ParsePaletteFile(PaletteFormat::act, act);
    ASSERT_EQ(plain.result, PaletteFileResult::read);
    EXPECT_EQ(plain.colours.size(), 256u);

    // BGR555 words: each component x 8; bit 15 ignored.
    const PaletteRead words = ParsePaletteFile(PaletteFormat::gbapal, std::vector<uint8_t>{0x00, 0x00, 0x1F, 0x80, 0xE0, 0x7F});
    ASSERT_EQ(words.result, PaletteFileResult::read);
    // The second word is 0x801F: red is 31, giving 31 * 8 = 248, and the set top bit changes
    // nothing. The third is 0x7FE0, with green and blue at 31.
    EXPECT_EQ(words.colours, (std::vector<ColorEntry>{Rgb(0, 0, 0), Rgb(248, 0, 0), Rgb(0, 248, 248)}));
}

TEST(PaletteFile, RefusesMalformedFilesWithTheirLine) {
    const std::string colours300 = [] {
        std::string text = "GIMP Palette\n";
        for (int i = 0; i < 257; ++i) text += "1 2 3\n";
        return text;
    }();
    // Line numbers start at 1. Zero means that the fault belongs to the file as a whole, as it
    // does for the binary formats and for a file without colours.
    struct Case {
        PaletteFormat format;
        std::vector<uint8_t> bytes;
        PaletteFileResult result;
        int line;
    };
    const std::vector<Case> cases = {
        {PaletteFormat::jasc, Bytes(""), PaletteFileResult::truncated, 1},
        {PaletteFormat::jasc, Bytes("JASC-PAL\n"), PaletteFileResult::truncated, 2},
        {PaletteFormat::jasc, Bytes("JASC-PAL\n0100\n"), PaletteFileResult::truncated, 3},
        {PaletteFormat::jasc, Bytes("JASC_PAL\n0100\n1\n1 2 3\n"), PaletteFileResult::badHeader, 1},
        {PaletteFormat::jasc, Bytes("JASC-PAL\n0200\n1\n1 2 3\n"), PaletteFileResult::badHeader, 2},
        {PaletteFormat::jasc, Bytes("JASC-PAL\n0100\nx\n1 2 3\n"), PaletteFileResult::badCount, 3},
        {PaletteFormat::jasc, Bytes("JASC-PAL\n0100\n0\n"), PaletteFileResult::badCount, 3},
        {PaletteFormat::jasc, Bytes("JASC-PAL\n0100\n257\n"), PaletteFileResult::tooManyColours, 3},
        {PaletteFormat::jasc, Bytes("JASC-PAL\n0100\n3\n1 2 3\n4 5 6\n"), PaletteFileResult::countMismatch, 6},
        {PaletteFormat::jasc, Bytes("JASC-PAL\n0100\n1\n1 2 3\n4 5 6\n"), PaletteFileResult::countMismatch, 5},
        {PaletteFormat::jasc, Bytes("JASC-PAL\n0100\n2\n1 2 3\n4 256 6\n"), PaletteFileResult::componentTooLarge, 5},
        {PaletteFormat::jasc, Bytes("JASC-PAL\n0100\n1\n1 2\n"), PaletteFileResult::badLine, 4},
        {PaletteFormat::jasc, Bytes("JASC-PAL\n0100\n1\n1 2 3 4\n"), PaletteFileResult::badLine, 4},
        {PaletteFormat::jasc, Bytes("JASC-PAL\n0100\n1\n1 -2 3\n"), PaletteFileResult::badLine, 4},
        {PaletteFormat::jasc, Bytes("JASC-PAL\n0100\n1\n1 2 99999999999\n"), PaletteFileResult::badLine, 4},
        {PaletteFormat::gimp, Bytes("GIMP palette\n1 2 3\n"), PaletteFileResult::badHeader, 1},
        {PaletteFormat::gimp, Bytes("GIMP Palette\nName: x\n1 2\n"), PaletteFileResult::badLine, 3},
        {PaletteFormat::gimp, Bytes("GIMP Palette\n1 2 300 big\n"), PaletteFileResult::componentTooLarge, 2},
        {PaletteFormat::gimp, Bytes("GIMP Palette\n1 2 3x\n"), PaletteFileResult::badLine, 2},
        {PaletteFormat::gimp, Bytes("GIMP Palette\n# nothing\n"), PaletteFileResult::noColours, 0},
        {PaletteFormat::gimp, Bytes(colours300), PaletteFileResult::tooManyColours, 258},
        {PaletteFormat::act, std::vector<uint8_t>(767, 0), PaletteFileResult::truncated, 0},
        {PaletteFormat::act, std::vector<uint8_t>(770, 0), PaletteFileResult::badLength, 0},
        {PaletteFormat::act, [] { std::vector<uint8_t> b(772, 0); b[768] = 1; b[769] = 1; return b; }(),
         PaletteFileResult::tooManyColours, 0},
        {PaletteFormat::act, std::vector<uint8_t>(772, 0), PaletteFileResult::noColours, 0},
        {PaletteFormat::gbapal, {}, PaletteFileResult::noColours, 0},
        {PaletteFormat::gbapal, {1, 2, 3}, PaletteFileResult::oddLength, 0},
        {PaletteFormat::gbapal, std::vector<uint8_t>(514, 0), PaletteFileResult::tooManyColours, 0},
        {PaletteFormat::none, {1, 2}, PaletteFileResult::unknownFormat, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const PaletteRead read = ParsePaletteFile(cases[i].format, cases[i].bytes);
        EXPECT_EQ(read.result, cases[i].result) << PaletteFileMessage(read, "/p/x");
        EXPECT_EQ(read.line, cases[i].line);
        // A refused file hands over no colours, even when lines before the faulty one were sound,
        // so a caller cannot apply half a palette.
        EXPECT_TRUE(read.colours.empty());
        const std::string message = PaletteFileMessage(read, "/p/x");
        // rfind with position 0 tests only the start of the message, so this requires it to begin
        // with the path.
        EXPECT_EQ(message.rfind("/p/x", 0), 0u) << message;
        if (cases[i].line) {
            EXPECT_NE(message.find("line " + std::to_string(cases[i].line)), std::string::npos) << message;
        }
    }
}

// Every format gives back what it was given; BGR555 words drop the low 3 bits of each
// component, as Write to Rom does.
TEST(PaletteFile, WrittenFilesReadBack) {
    // Forty colours with different steps per component. i * 37 wraps at i = 7, where 259 becomes
    // 3, so blue covers high and low values.
    std::vector<ColorEntry> colours;
    for (int i = 0; i < 40; ++i)
        colours.push_back(Rgb(static_cast<uint8_t>(i * 6), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 37)));
    for (const PaletteFormat format : {PaletteFormat::jasc, PaletteFormat::gimp, PaletteFormat::act, PaletteFormat::gbapal}) {
        SCOPED_TRACE(static_cast<int>(format));
        const PaletteRead read = ParsePaletteFile(format, EncodePaletteFile(format, colours, "name"));
        ASSERT_EQ(read.result, PaletteFileResult::read) << read.detail;
        // Forty must come back in every format. For ACT this holds only if the writer stores the
        // count, since a file without one reads as 256 colours.
        ASSERT_EQ(read.colours.size(), colours.size());
        for (size_t i = 0; i < colours.size(); ++i) {
            // 0xF8 clears the three bits a BGR555 word has no room for: 255 comes back as 248. The
            // other formats keep all eight bits.
            const int mask = format == PaletteFormat::gbapal ? 0xF8 : 0xFF;
            EXPECT_EQ(read.colours[i].red, colours[i].red & mask) << i;
            EXPECT_EQ(read.colours[i].green, colours[i].green & mask) << i;
            EXPECT_EQ(read.colours[i].blue, colours[i].blue & mask) << i;
        }
    }
    const std::vector<uint8_t> jasc = EncodePaletteFile(PaletteFormat::jasc, std::vector<ColorEntry>{Rgb(1, 2, 3)});
    EXPECT_EQ(std::string(jasc.begin(), jasc.end()), "JASC-PAL\r\n0100\r\n1\r\n1 2 3\r\n");
    // The components become 31, 1 and 2, and 31 + (1 << 5) + (2 << 10) is 0x083F, stored low byte
    // first.
    EXPECT_EQ(EncodePaletteFile(PaletteFormat::gbapal, std::vector<ColorEntry>{Rgb(255, 8, 16)}),
              (std::vector<uint8_t>{0x3F, 0x08}));
}

// The extension chooses the format when writing as well as reading. Refused writes and a missing
// file come back as result values, not exceptions.
TEST(PaletteFile, FilesOnDiskAndTheirErrors) {
    test::TempDir dir;
    const std::vector<ColorEntry> colours = {Rgb(10, 20, 30), Rgb(40, 50, 60)};
    ASSERT_EQ(WritePaletteFile(dir.File("a.gpl"), colours), PaletteSaveResult::written);
    EXPECT_EQ(ReadPaletteFile(dir.File("a.gpl")).colours, colours);
    EXPECT_EQ(WritePaletteFile(dir.File("a.txt"), colours), PaletteSaveResult::unknownFormat);
    EXPECT_FALSE(test::FileExists(dir.File("a.txt")));
    EXPECT_EQ(WritePaletteFile(dir.File("b.pal"), {}), PaletteSaveResult::noColours);
    // Checked after one write that succeeded and two that were refused, so neither outcome leaves
    // a temporary file behind.
    EXPECT_TRUE(test::Temporaries(dir.Path()).empty());

    const PaletteRead missing = ReadPaletteFile(dir.File("none.pal"));
    EXPECT_EQ(missing.result, PaletteFileResult::unreadable);
    EXPECT_NE(PaletteFileMessage(missing, dir.File("none.pal")).find("was not found"), std::string::npos);

    // The committed fixture: 16 colours with \r\n line ends.
    const PaletteRead fixture = ReadPaletteFile(std::string(TOVANE_SOURCE_DIR) + "/tests/fixtures/sixteen.pal");
    ASSERT_EQ(fixture.result, PaletteFileResult::read);
    ASSERT_EQ(fixture.colours.size(), 16u);
    EXPECT_EQ(fixture.colours[1], Rgb(8, 240, 40));
}

TEST(PaletteFile, AppliedColoursLeaveTheRestBlack) {
    CIndexedBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(8, 8, 8));
    const ColorEntry white{255, 255, 255, 0};
    // The whole table starts white, so an entry that is black afterwards was cleared by
    // ApplyPaletteColours and was not black already.
    for (int i = 0; i < 256; ++i) bitmap.SetColorTable(i, 1, &white);
    ApplyPaletteColours(bitmap, std::vector<ColorEntry>{Rgb(1, 2, 3), Rgb(4, 5, 6)});
    EXPECT_EQ(bitmap.ColorTable()[1], Rgb(4, 5, 6));
    EXPECT_EQ(bitmap.ColorTable()[2], ColorEntry{});
    EXPECT_EQ(bitmap.ColorTable()[255], ColorEntry{});
    // Asking for 16 gives 16 entries although only two were applied; the count does not follow the
    // palette that was loaded.
    const std::vector<ColorEntry> shown = PictureColours(bitmap, 16);
    ASSERT_EQ(shown.size(), 16u);
    EXPECT_EQ(shown[0], Rgb(1, 2, 3));
}

}  // namespace
}  // namespace tovane
