// A screen edit checked on the console: the demo ROM's title background (a tileset, a map
// with four banks and every flip state, a palette) is rendered by tovane-cli screen
// render, text is drawn onto the picture, screen write puts tileset and map back (moved to
// free space, the directory's pointers fixed), and the emulator's screen then shows the
// imported picture pixel for pixel wherever the background is drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exchange/picture.h"
#include "gfx/bitmap.h"
#include "platform/format.h"
#include "samples/test/demo_rom.h"
#include "samples/test/emulator_runner.h"
#include "tests/cli_runner.h"
#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

constexpr int kScreenWidth = 240, kScreenHeight = 160;

// 3x5 glyphs of the word drawn.
const char* const kGlyphs[][5] = {
    {"111", "100", "111", "001", "111"},  // S
    {"111", "010", "010", "010", "010"},  // T
    {"111", "101", "111", "101", "101"},  // A
    {"110", "101", "110", "101", "101"},  // R
    {"111", "010", "010", "010", "010"},  // T
};

// The picture's pixels the console shows at (x, y): colour 0 of every bank is transparent
// and shows the backdrop, colour 0 of palette memory.
ColorEntry Shown(const CIndexedBitmap& picture, int x, int y) {
    const uint8_t index = picture.GetPixelIndex(x, y);
    return picture.ColorTable()[index % 16 == 0 ? 0 : index];
}

int Mismatches(const CIndexedBitmap& picture, const std::vector<uint8_t>& screen) {
    int wrong = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const ColorEntry colour = Shown(picture, x, y);
            const uint8_t* rgb = &screen[(static_cast<size_t>(y) * kScreenWidth + x) * 3];
            // The console shows 5 bits per component; the emulator widens them to 8.
            if ((rgb[0] >> 3) != (colour.red >> 3) || (rgb[1] >> 3) != (colour.green >> 3) || (rgb[2] >> 3) != (colour.blue >> 3)) {
                if (wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") shows " << int{rgb[0]} << "," << int{rgb[1]} << ","
                                  << int{rgb[2]} << " instead of " << int{colour.red} << "," << int{colour.green} << ","
                                  << int{colour.blue};
            }
        }
    }
    return wrong;
}

TEST(ScreenOnConsole, TextDrawnOntoTheTitleScreenIsWhatTheConsoleShows) {
    TempDir dir;
    const std::string rom = dir.File("demo.gba");
    std::filesystem::copy_file(TOVANE_DEMO_ROM, rom);
    const DemoDirectory directory = ReadDemoDirectory(ReadFileBytes(rom));
    ASSERT_GT(directory.titleFrames, 30u);
    const std::string map = HexDigits(directory.titleMapOffset, 1);

    const std::string png = dir.File("title.png");
    const CliResult render = RunCli({"screen", "render", rom, map, png});
    ASSERT_EQ(render.status, 0) << render.err;
    EXPECT_NE(render.out.find("tileset " + Hex8(directory.titleTilesOffset)), std::string::npos) << render.out;
    CIndexedBitmap picture;
    ASSERT_EQ(LoadPicture(png, picture), LoadResult::loaded);
    ASSERT_EQ(picture.GetWidth(), 256);

    // The untouched background first: the console shows the rendered picture.
    TempDir runs;
    const ConsoleState before = CaptureConsole(runs, rom, directory.titleFrames / 2);
    EXPECT_EQ(Mismatches(picture, before.screen), 0);

    // A box of bank 3 over the band below the frame (whole cells, so each keeps one bank)
    // with a word in bank 3's colour 1 on colour 6, glyph pixels two by two.
    constexpr int kBoxX = 40, kBoxY = 128, kBoxW = 88, kBoxH = 16;
    for (int y = kBoxY; y < kBoxY + kBoxH; ++y)
        for (int x = kBoxX; x < kBoxX + kBoxW; ++x) picture.SetPixelIndex(x, y, 3 * 16 + 6);
    for (int letter = 0; letter < 5; ++letter)
        for (int gy = 0; gy < 5; ++gy)
            for (int gx = 0; gx < 3; ++gx)
                if (kGlyphs[letter][gy][gx] == '1')
                    for (int d = 0; d < 4; ++d)
                        picture.SetPixelIndex(kBoxX + 4 + letter * 16 + gx * 2 + d % 2, kBoxY + 3 + gy * 2 + d / 2, 3 * 16 + 1);
    const std::string edited = dir.File("edited.png");
    ASSERT_EQ(SavePicture(picture, edited), SaveResult::written);
    const CliResult write = RunCli({"screen", "write", rom, edited, map, "--tiles-to", "free", "--map-to", "free", "--fix-pointers"});
    ASSERT_EQ(write.status, 0) << write.err << write.out;
    EXPECT_NE(write.out.find("new tiles"), std::string::npos) << write.out;

    // The edited ROM on the console: the imported picture wherever the background shows,
    // and the box is there (the screen changed).
    const ConsoleState after = CaptureConsole(runs, rom, directory.titleFrames / 2);
    EXPECT_EQ(Mismatches(picture, after.screen), 0);
    EXPECT_NE(after.screen, before.screen);
    // The pages after the title are untouched.
    EXPECT_EQ(CaptureConsole(runs, rom, directory.MidPageFrame(0)).screen,
              CaptureConsole(runs, TOVANE_DEMO_ROM, directory.MidPageFrame(0)).screen);
}

}  // namespace
}  // namespace tovane::test
