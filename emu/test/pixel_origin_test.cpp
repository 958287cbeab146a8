// Where a pixel of the demo's screen came from, worked out from the demo's own layout: a
// picture of W x H tiles centred on BG0, tile 1 its first, the tiles decoded by the BIOS
// from the page's LZ77 block and the colours from its palette block. The pages follow a
// title background shown for the frames the directory gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "emu/emulator.h"
#include "emu/pixel_origin.h"
#include "emu/screen_uses.h"
#include "emu/tracer.h"
#include "formats/block_format.h"

namespace tovane::emu {
namespace {

const std::string kDemo = std::string(TOVANE_SOURCE_DIR) + "/samples/demo.gba";

struct Page {
    uint32_t tiles = 0, palette = 0;  // ROM offsets of the blocks
    int width = 0, height = 0;        // tiles
    bool colors256 = false;
    std::vector<uint8_t> decoded;     // the tiles as the block gives them
};

// The demo's directory (the word at 0xC0 points to it): counts, tables of pointers, then
// the title background's frames and blocks.
uint32_t Directory(const Emulator& console) { return console.Read32(0x080000C0); }

// The frames run when page `page` has been on screen for 5 frames.
uint32_t FramesIntoPage(const Emulator& console, uint32_t page) {
    const uint32_t directory = Directory(console);
    return console.Read32(directory + 20) + page * console.Read32(directory + 4) + 5;
}

Page PageOf(const Emulator& console, uint32_t page) {
    const uint32_t directory = Directory(console);
    Page p;
    p.tiles = console.Read32(console.Read32(directory + 8) + 4 * page) & 0x1FFFFFF;
    p.palette = console.Read32(console.Read32(directory + 12) + 4 * page) & 0x1FFFFFF;
    const uint32_t layout = console.Read32(console.Read32(directory + 16) + 4 * page);
    p.width = static_cast<int>(layout & 0xFF);
    p.height = static_cast<int>((layout >> 8) & 0xFF);
    p.colors256 = ((layout >> 16) & 0xFF) != 0;
    const std::span<const uint8_t> rom = console.Rom();
    p.decoded.resize(console.Read32(0x08000000 + p.tiles) >> 8);
    DecodeBlock(rom.subspan(p.tiles), p.decoded);
    return p;
}

TEST(PixelOrigin, NamesTheLayerTileBlockAndByteOfEachPixelOfAPicture) {
    // Page 0 is a 16-colour picture, page 3 a 256-colour one.
    for (const uint32_t pageNumber : {0u, 3u}) {
        SCOPED_TRACE("page " + std::to_string(pageNumber));
        Emulator console(kDemo);
        Tracer tracer(console, {});
        for (uint32_t f = FramesIntoPage(console, pageNumber); f > 0; --f) tracer.RunFrame();
        const Page page = PageOf(console, pageNumber);
        const int left = (30 - page.width) / 2 * 8, top = (20 - page.height) / 2 * 8;
        const int tileBytes = page.colors256 ? 64 : 32;

        int checked = 0;
        // Pixels all over the picture, the corners among them.
        for (int py = 0; py < page.height * 8; py += 7) {
            for (int px = 0; px < page.width * 8; px += 5) {
                const int tile = (py / 8) * page.width + px / 8;
                const uint32_t byte = static_cast<uint32_t>(tile * tileBytes + (page.colors256 ? (py % 8) * 8 + px % 8 : (py % 8) * 4 + (px % 8) / 2));
                const uint8_t both = page.decoded[byte];
                const uint8_t colour = page.colors256 ? both : static_cast<uint8_t>(px & 1 ? both >> 4 : both & 0xF);
                const std::optional<PixelOrigin> origin =
                    PixelAt(console, static_cast<unsigned>(left + px), static_cast<unsigned>(top + py));
                ASSERT_TRUE(origin.has_value());
                if (colour == 0) {  // see-through: the backdrop shows
                    EXPECT_EQ(origin->layer, PixelOrigin::Layer::backdrop);
                    continue;
                }
                ASSERT_EQ(origin->layer, PixelOrigin::Layer::bg0) << px << "," << py;
                EXPECT_EQ(origin->tile, static_cast<uint32_t>(tile + 1));
                EXPECT_EQ(origin->colour, colour);
                EXPECT_EQ(origin->colors, page.colors256 ? 256 : 16);
                EXPECT_EQ(origin->bank, page.colors256 ? std::nullopt : std::optional<uint8_t>(0));
                const PixelBlocks blocks = BlocksOf(*origin, tracer);
                ASSERT_TRUE(blocks.tiles.has_value());
                EXPECT_EQ(blocks.tiles->block.offset, page.tiles);
                EXPECT_EQ(blocks.tiles->block.format, SourceFormat::lz77);
                EXPECT_EQ(blocks.tiles->offset, byte);
                ASSERT_TRUE(blocks.palette.has_value());
                EXPECT_EQ(blocks.palette->block.offset, page.palette);
                EXPECT_EQ(blocks.palette->offset, uint32_t{colour} * 2);
                EXPECT_EQ(PictureWidthAt(console, *origin), std::optional<uint16_t>(static_cast<uint16_t>(page.width)));
                ++checked;
            }
        }
        EXPECT_GT(checked, 100);

        // Around the picture the map names the blank tile 0: the backdrop, colour 0.
        const std::optional<PixelOrigin> corner = PixelAt(console, 0, 0);
        ASSERT_TRUE(corner.has_value());
        EXPECT_EQ(corner->layer, PixelOrigin::Layer::backdrop);
        EXPECT_EQ(corner->paletteSlot, kPaletteAddress);
        EXPECT_EQ(DescribePixel(*corner, BlocksOf(*corner, tracer)).rfind("backdrop, colour 0 | colour: lz77 block ", 0), 0u);
    }
}

// The title background is on BG1, its tiles at 0x06004000 and its 32x32 map at
// 0x0600F000: a layer whose tile and map bases are not 0, each from a block of its own.
TEST(PixelOrigin, NamesTheTitleBackgroundsTilesetMapAndPaletteBlocks) {
    Emulator console(kDemo);
    Tracer tracer(console, {});
    for (int f = 0; f < 5; ++f) tracer.RunFrame();
    const uint32_t directory = Directory(console);
    const uint32_t tilesBlock = console.Read32(directory + 24) & 0x1FFFFFF;
    const uint32_t mapBlock = console.Read32(directory + 28) & 0x1FFFFFF;
    const uint32_t paletteBlock = console.Read32(directory + 32) & 0x1FFFFFF;
    std::vector<uint8_t> map(console.Read32(0x08000000 + mapBlock) >> 8);
    ASSERT_EQ(map.size(), 32u * 32 * 2);
    DecodeBlock(console.Rom().subspan(mapBlock), map);
    constexpr uint32_t kTileBase = kVramAddress + 0x4000, kMapBase = kVramAddress + 0xF000;

    int checked = 0;
    for (unsigned y = 0; y < 160; y += 3) {
        for (unsigned x = 0; x < 240; x += 7) {
            const uint32_t at = (y / 8 * 32 + x / 8) * 2;
            const uint16_t entry = static_cast<uint16_t>(map[at] | map[at + 1] << 8);
            const std::optional<PixelOrigin> origin = PixelAt(console, x, y);
            ASSERT_TRUE(origin.has_value());
            if (origin->layer == PixelOrigin::Layer::backdrop) continue;
            ASSERT_EQ(origin->layer, PixelOrigin::Layer::bg1) << x << "," << y;
            EXPECT_EQ(origin->entry, kMapBase + at);
            EXPECT_EQ(origin->tile, entry & 0x3FFu);
            EXPECT_EQ(origin->bank, std::optional<uint8_t>(static_cast<uint8_t>(entry >> 12)));
            EXPECT_EQ(origin->paletteSlot, kPaletteAddress + (entry >> 12) * 32 + origin->colour * 2u);
            const PixelBlocks blocks = BlocksOf(*origin, tracer);
            ASSERT_TRUE(blocks.tiles && blocks.entry && blocks.palette);
            EXPECT_EQ(blocks.tiles->block.offset, tilesBlock);
            EXPECT_EQ(blocks.tiles->offset, origin->tileByte - kTileBase);
            EXPECT_EQ(blocks.entry->block.offset, mapBlock);
            EXPECT_EQ(blocks.entry->offset, at);
            EXPECT_EQ(blocks.palette->block.offset, paletteBlock);
            EXPECT_EQ(blocks.palette->offset, origin->paletteSlot - kPaletteAddress);
            ++checked;
        }
    }
    EXPECT_GT(checked, 500);
    EXPECT_EQ(DescribePixel(*PixelAt(console, 120, 80), {}).rfind("BG1 tile 0x", 0), 0u);
}

// The trace of the same frames places that background in video memory: the map's screen
// block 30 (0x0600F000) and the layer's character base 1 (0x06004000), on the tiles' use
// and the map's.
TEST(PixelOrigin, TheTraceRecordsTheTitleBackgroundsCharBaseBesideItsScreenBlock) {
    Emulator console(kDemo);
    Tracer tracer(console, {});
    for (int f = 0; f < 5; ++f) tracer.RunFrame();
    const uint32_t directory = Directory(console);
    const uint32_t tilesBlock = console.Read32(directory + 24) & 0x1FFFFFF;
    const uint32_t mapBlock = console.Read32(directory + 28) & 0x1FFFFFF;
    const TraceFile trace = tracer.Result();
    const std::optional<TracedScreen> screen = TracedScreenOf(trace, mapBlock);
    ASSERT_TRUE(screen && screen->tiles);
    EXPECT_EQ(screen->tiles->offset, tilesBlock);
    EXPECT_EQ(screen->screenBlock, std::optional<uint8_t>(30));
    EXPECT_EQ(screen->charBase, std::optional<uint8_t>(1));
    for (const TracedBlock& block : trace.blocks) {
        if (block.source.offset != tilesBlock) continue;
        for (const BlockUse& use : block.uses) {
            if (use.kind == UseKind::bgTiles) {
                EXPECT_EQ(use.charBases, (std::set<uint8_t>{1}));
            }
        }
    }
}

TEST(PixelOrigin, DescribesThePixelWithItsBlocks) {
    Emulator console(kDemo);
    Tracer tracer(console, {});
    for (uint32_t f = FramesIntoPage(console, 0); f > 0; --f) tracer.RunFrame();
    const Page page = PageOf(console, 0);
    // The first pixel of the picture whose colour is not 0.
    const int left = (30 - page.width) / 2 * 8, top = (20 - page.height) / 2 * 8;
    std::optional<PixelOrigin> origin;
    int x = 0;
    for (; x < page.width * 8 && (!origin || origin->layer != PixelOrigin::Layer::bg0); ++x)
        origin = PixelAt(console, static_cast<unsigned>(left + x), static_cast<unsigned>(top));
    ASSERT_TRUE(origin && origin->layer == PixelOrigin::Layer::bg0);
    char expected[160];
    std::snprintf(expected, sizeof expected, "BG0 tile 0x%03X, 16 colours, bank 0, colour %d | tiles: lz77 block 0x%08X, byte 0x%04X",
                  origin->tile, origin->colour, page.tiles, (x - 1) % 8 / 2 + (x - 1) / 8 * 32);
    const std::string text = DescribePixel(*origin, BlocksOf(*origin, tracer));
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
    EXPECT_NE(text.find(" | screen entry: "), std::string::npos);

    // Without a tracer's blocks every part is from no known block.
    EXPECT_NE(DescribePixel(*origin, {}).find("tiles: from no known block"), std::string::npos);
    EXPECT_FALSE(PixelAt(console, 240, 0).has_value());
    EXPECT_FALSE(PixelAt(console, 0, 160).has_value());
}

}  // namespace
}  // namespace tovane::emu
