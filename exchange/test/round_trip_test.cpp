// Tile bytes -> RenderTiles -> picture file -> import -> tile encoder gives the same
// tile bytes and palette words.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bench/reference/corpus.h"
#include "exchange/picture.h"
#include "formats/workspace.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "tests/temp_dir.h"
#include "writeback/tile_encoder.h"

namespace tovane {
namespace {

TEST(PictureRoundTrip, TilesAndPaletteSurviveSaveAndImport) {
    test::TempDir dir;
    std::vector<uint8_t> area = reference::RandomBytes(512, 99);
    area[1] |= 0x80;  // bit 15 of word 0 does not survive: it carries no colour

    struct Case {
        int mode, length, tilesPerRow;
        const char* file;
        // Depth after import, which depends on the file format as well as the mode: mode 0 comes
        // back from PNG at 4 bits but from GIF at 8.
        int loadedBpp;
    };
    // Each length fills whole rows of tiles, so the picture has no spare tiles and the encoder can
    // return exactly this length. In c.png, 6144 bytes at 32 per tile are 192 tiles, 16 rows of
    // 12.
    const Case cases[] = {
        {0, 2048, 8, "a.png", 4},  {0, 2048, 1, "b.png", 4},  {0, 6144, 12, "c.png", 4},
        {0, 32768, 32, "d.png", 4}, {0, 4096, 16, "e.gif", 8}, {1, 4096, 8, "f.png", 8},
        {1, 6144, 16, "g.png", 8}, {1, 32768, 64, "h.PNG", 8}, {1, 2048, 2, "i.gif", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> data = c.mode == 0 ? reference::TileLikeBytes(static_cast<size_t>(c.length), 5)
                                                      : reference::RandomBytes(static_cast<size_t>(c.length), 5);
        CIndexedBitmap shown;
        ASSERT_EQ(RenderTiles(data.data(), shown, c.tilesPerRow, c.length, ColorModeFromDialog(c.mode)), 0);
        ApplyPaletteArea(shown, area.data());
        ASSERT_EQ(SavePicture(shown, dir.File(c.file)), SaveResult::written);

        // A fresh bitmap, so pixels and colours can come only from the file.
        CIndexedBitmap imported;
        ASSERT_EQ(LoadPicture(dir.File(c.file), imported), LoadResult::loaded);
        EXPECT_EQ(imported.GetBPP(), c.loadedBpp);
        std::vector<uint8_t> tiles(CBlockWorkspace::kMaxEncodeSize), palette(512);
        const int32_t n = EncodeTiles(imported, ColorModeFromDialog(c.mode), tiles.data(), palette.data());
        ASSERT_EQ(n, c.length);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), tiles.begin()));
        // Mode 0 pixels reach only 16 colours, so the other 240 words of the area are not
        // compared.
        const int words = c.mode == 0 ? 16 : 256;
        for (int i = 0; i < words; ++i) {
            // Only the expected side is masked: a word 0x9234 must come back as 0x1234, with bit
            // 15 clear.
            const int want = PaletteWordAt(area.data() + 2 * i) & 0x7FFF;
            ASSERT_EQ(PaletteWordAt(palette.data() + 2 * i), want) << i;
        }
    }
}

}  // namespace
}  // namespace tovane
