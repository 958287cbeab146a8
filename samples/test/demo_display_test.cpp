// The committed demo ROM shows exactly its pictures: on every page, video and palette
// memory hold the bytes Tovane's decoder gets from the page's blocks, the screen is
// Tovane's rendering of those tiles in those colours, and it equals the golden picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "exchange/picture.h"
#include "formats/workspace.h"
#include "gfx/bitmap.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "samples/harness/output.h"
#include "samples/test/demo_rom.h"
#include "samples/test/emulator_runner.h"
#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

constexpr int kScreenWidth = 240, kScreenHeight = 160;
constexpr uint32_t kMapOffset = 0xF800;  // where the demo keeps its tile map in VRAM

std::vector<uint8_t> Decode(CBlockWorkspace& lz, uint32_t offset) {
    lz.DecodeAt(offset, TOVANE_DEMO_ROM);
    return std::vector<uint8_t>(lz.m_output, lz.m_output + lz.m_nLength);
}

bool AllZero(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

TEST(DemoRom, DirectoryPointsToEveryPictureAsTheTileEncoderMakesIt) {
    const DemoDirectory directory = ReadDemoDirectory(ReadFileBytes(TOVANE_DEMO_ROM));
    ASSERT_EQ(directory.pages.size(), std::size(kDemoPages));
    EXPECT_GT(directory.framesPerPage, 30u);
    auto lz = std::make_unique<CBlockWorkspace>();
    for (size_t i = 0; i < directory.pages.size(); ++i) {
        const DemoPage& page = directory.pages[i];
        const DemoArt& art = kDemoPages[i];
        SCOPED_TRACE(art.name);
        const PngHeader png = ReadPngHeader(ArtPath(art));
        EXPECT_EQ(png.bitDepth, art.colorMode == 0 ? 4 : 8);
        EXPECT_EQ(png.colorType, 3) << "an indexed picture";
        EXPECT_EQ(page.widthTiles * 8u, png.width);
        EXPECT_EQ(page.heightTiles * 8u, png.height);
        EXPECT_EQ(page.colorMode, art.colorMode);
        // The whole picture fits the screen and its blocks are what the tiles need.
        EXPECT_LE(page.widthTiles, 30);
        EXPECT_LE(page.heightTiles, 20);
        // The blocks hold what Tovane's tile encoder makes of the picture.
        const PictureData expected = EncodeArt(art);
        EXPECT_EQ(Decode(*lz, page.tilesOffset), expected.tiles);
        EXPECT_EQ(Decode(*lz, page.paletteOffset), expected.palette);
        EXPECT_EQ(page.tilesOffset % 4, 0u);
        EXPECT_EQ(page.paletteOffset % 4, 0u);
    }
}

class DemoScreen : public testing::TestWithParam<int> {};

TEST_P(DemoScreen, ShowsThePicturesTilesAndColours) {
    const int index = GetParam();
    const DemoArt& art = kDemoPages[index];
    const DemoDirectory directory = ReadDemoDirectory(ReadFileBytes(TOVANE_DEMO_ROM));
    ASSERT_EQ(directory.pages.size(), std::size(kDemoPages));
    const DemoPage& page = directory.pages[static_cast<size_t>(index)];

    // Halfway through the page's time on screen.
    TempDir dir;
    const ConsoleState console =
        CaptureConsole(dir, TOVANE_DEMO_ROM, directory.MidPageFrame(static_cast<size_t>(index)));

    auto lz = std::make_unique<CBlockWorkspace>();
    const std::vector<uint8_t> tiles = Decode(*lz, page.tilesOffset);
    const std::vector<uint8_t> palette = Decode(*lz, page.paletteOffset);
    ASSERT_FALSE(tiles.empty());
    ASSERT_FALSE(palette.empty());

    // Video memory: a blank tile 0, then the decoded tiles, then nothing up to the map.
    const size_t tileSize = art.colorMode == 0 ? 32 : 64;
    EXPECT_TRUE(AllZero(console.vram, 0, tileSize));
    EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), console.vram.begin() + static_cast<ptrdiff_t>(tileSize)))
        << "video memory does not hold the decoded tiles";
    EXPECT_TRUE(AllZero(console.vram, tileSize + tiles.size(), kMapOffset));

    // Palette memory: the decoded palette block and nothing else.
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), console.palette.begin()))
        << "palette memory does not hold the decoded palette";
    EXPECT_TRUE(AllZero(console.palette, palette.size(), console.palette.size()));

    // The screen: Tovane's rendering of the tiles in the palette's colours, centred, on
    // the backdrop of colour 0.
    CIndexedBitmap bitmap;
    RenderTiles(tiles.data(), bitmap, page.widthTiles, static_cast<int>(tiles.size()), ColorModeFromDialog(art.colorMode));
    ASSERT_EQ(bitmap.GetWidth(), page.widthTiles * 8);
    ASSERT_EQ(bitmap.GetHeight(), page.heightTiles * 8);
    lz->ReadPalette(page.paletteOffset, TOVANE_DEMO_ROM);
    ApplyPaletteArea(bitmap, lz->m_palette);
    const int left = (30 - page.widthTiles) / 2 * 8, top = (20 - page.heightTiles) / 2 * 8;
    int wrong = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const bool inside = x >= left && y >= top && x < left + bitmap.GetWidth() && y < top + bitmap.GetHeight();
            const ColorEntry colour = inside ? bitmap.GetPixel(x - left, y - top) : bitmap.ColorTable()[0];
            // The console shows 5 bits per component; the emulator widens them to 8.
            const uint8_t* shown = &console.screen[(static_cast<size_t>(y) * kScreenWidth + x) * 3];
            if ((shown[0] >> 3) != (colour.red >> 3) || (shown[1] >> 3) != (colour.green >> 3) ||
                (shown[2] >> 3) != (colour.blue >> 3)) {
                if (wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") shows " << int{shown[0]} << "," << int{shown[1]}
                                  << "," << int{shown[2]} << " instead of " << int{colour.red} << ","
                                  << int{colour.green} << "," << int{colour.blue};
            }
        }
    }
    EXPECT_EQ(wrong, 0);

    // The golden picture; TOVANE_REBASELINE=1 rewrites it from this run.
    const std::string golden = std::string(TOVANE_GOLDEN_DIR) + "/demo-" + art.name + ".png";
    const char* rebaseline = std::getenv("TOVANE_REBASELINE");
    if (rebaseline && std::string(rebaseline) == "1") {
        emu::WriteRgbPng(golden, kScreenWidth, kScreenHeight, console.screen);
        GTEST_SKIP() << "rewrote " << golden;
    }
    ASSERT_TRUE(FileExists(golden)) << golden << " is missing; TOVANE_REBASELINE=1 writes it";
    unsigned width = 0, height = 0;
    const std::vector<uint8_t> expected = emu::ReadRgbPng(golden, &width, &height);
    EXPECT_TRUE(expected == console.screen) << "the screen differs from " << golden
                                            << " (TOVANE_REBASELINE=1 rewrites it when the change is meant)";
}

INSTANTIATE_TEST_SUITE_P(EveryPage, DemoScreen, testing::Range(0, static_cast<int>(std::size(kDemoPages))),
                         [](const testing::TestParamInfo<int>& param) { return std::string(kDemoPages[param.param].name); });

}  // namespace
}  // namespace tovane::test
