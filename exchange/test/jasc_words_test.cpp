// JASC files written from BGR555 words as the decompilation toolchain's converter writes
// them (its output observed for these words), and read back to the same words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/palette_file.h"
#include "gfx/palette.h"

namespace tovane {
namespace {

// Low byte first, as the words lie in a ROM: 0x1234 becomes 0x34, 0x12.
std::vector<uint8_t> WordBytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (const uint16_t w : words) bytes.insert(bytes.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
    return bytes;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Red is the low five bits, then green, then blue. For 0x1234 they are 20, 17 and 4, which scale
// to 164, 139 and 32.
TEST(JascOfWords, ScalesAsTheConverterDoes) {
    struct Case {
        uint16_t word;
        const char* line;
    };
    // Each component 0..31 goes to c * 255 / 31 rounded down: 1 -> 8, 4 -> 32, 5 -> 41, 16 -> 131, 31 -> 255.
    const Case cases[] = {{0x0000, "0 0 0"},     {0x7FFF, "255 255 255"}, {0x001F, "255 0 0"},   {0x03E0, "0 255 0"},
                          {0x7C00, "0 0 255"},   {0x0001, "8 0 0"},       {0x0421, "8 8 8"},     {0x1234, "164 139 32"},
                          {0x4210, "131 131 131"}, {0x2108, "65 65 65"},  {0x56B5, "172 172 172"}, {0x0010, "131 0 0"},
                          {0x0011, "139 0 0"},   {0x001E, "246 0 0"},     {0x7BDE, "246 246 246"}, {0x3DEF, "123 123 123"},
                          {0x8005, "41 0 0"}};  // bit 15 carries no colour
    std::vector<uint16_t> words;
    // There are 17 cases but the joint file takes the first 16, hence the minus one. A 17th word
    // would make the encoder write 256 lines, as the next test shows.
    std::string expected = "JASC-PAL\r\n0100\r\n" + std::to_string(std::size(cases) - 1) + "\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const std::vector<uint8_t> one = WordBytes({c.word});
        EXPECT_EQ(Text(EncodeJascOfWords(one)), std::string("JASC-PAL\r\n0100\r\n1\r\n") + c.line + "\r\n");
        // Read back, the text gives the word again, as a x 8 file does.
        const PaletteRead read = ParsePaletteFile(PaletteFormat::jasc, EncodeJascOfWords(one));
        ASSERT_EQ(read.result, PaletteFileResult::read);
        // The mask drops bit 15, which the text cannot carry: 0x8005 is written as "41 0 0" and
        // reads back as 0x0005.
        EXPECT_EQ(PaletteWordBytes(read.colours), WordBytes({static_cast<uint16_t>(c.word & 0x7FFF)}));
        if (words.size() < 16) {
            words.push_back(c.word);
            expected += std::string(c.line) + "\r\n";
        }
    }
    EXPECT_EQ(Text(EncodeJascOfWords(WordBytes(words))), expected);
    // Scaling up and then dropping the low three bits must give the component back, or a written
    // file would not return its own words: 16 becomes 131, and 131 >> 3 is 16.
    for (uint32_t c = 0; c < 32; ++c) EXPECT_EQ(JascComponentOf5Bit(c) >> 3, c);
}

// Up to 16 words the file has one line for each word; from 17 to 256 it always has 256. No words,
// or more than 256, give an empty result.
TEST(JascOfWords, CountsUpTo16ElseWrite256) {
    struct Case {
        size_t words;
        size_t lines;  // 0: refused
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{16, 16}, Case{17, 256}, Case{255, 256},
                         Case{256, 256}, Case{257, 0}}) {
        SCOPED_TRACE(c.words);
        // White words stand out from the black padding, so the loop below can tell where the given
        // words end.
        std::vector<uint16_t> words(c.words, 0x7FFF);
        const std::vector<uint8_t> file = EncodeJascOfWords(WordBytes(words));
        if (c.lines == 0) {
            EXPECT_TRUE(file.empty());
            continue;
        }
        const PaletteRead read = ParsePaletteFile(PaletteFormat::jasc, file);
        ASSERT_EQ(read.result, PaletteFileResult::read);
        ASSERT_EQ(read.colours.size(), c.lines);
        // With 17 words, entries 0 to 16 are white and 17 to 255 are black.
        for (size_t i = 0; i < c.lines; ++i) EXPECT_EQ(read.colours[i].red, i < c.words ? 255 : 0) << i;
        EXPECT_NE(Text(file).find("\r\n" + std::to_string(c.lines) + "\r\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace tovane
