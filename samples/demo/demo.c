// The demo: shows a title background first, then its pictures one page at a time, each
// decompressed by the BIOS straight from its LZ77 blocks into video memory, and turns the
// page on a timer.
#include "gba.h"

struct PictureLayout {
    u8 widthTiles;
    u8 heightTiles;
    u8 colorMode;  // 0: 16 colours (4 bits per pixel), 1: 256 colours (8 bits per pixel)
    u8 reserved;
};

struct DemoDirectory {
    u32 pictureCount;
    u32 framesPerPage;
    const void* const* tiles;
    const void* const* palettes;
    const struct PictureLayout* layouts;
    u32 titleFrames;
    const void* titleTiles;
    const void* titleMap;  // 32x32 screen entries
    const void* titlePalette;
};

extern const struct DemoDirectory gDemoDirectory;

enum {
    kCharBlock = 0,     // tiles at 0x06000000
    kScreenBlock = 31,  // tile map at 0x0600F800, clear of the largest picture's tiles
    kMapWidth = 32,
    kScreenTilesX = 30,
    kScreenTilesY = 20,
    kTitleCharBlock = 1,     // the title background's tiles at 0x06004000
    kTitleScreenBlock = 30,  // and its map at 0x0600F000
};

static const u32 kZero = 0;

static void ShowPage(u32 page) {
    const struct PictureLayout* layout = &gDemoDirectory.layouts[page];
    const u32 tileBytes = layout->colorMode ? 64 : 32;

    REG_DISPCNT = DISPCNT_FORCED_BLANK;
    // Nothing of the previous page stays behind: the background VRAM and all colours.
    CpuFastFill(&kZero, VRAM, VRAM_BG_SIZE / 4);
    CpuFastFill(&kZero, PALETTE_RAM, PALETTE_RAM_SIZE / 4);

    // Tile 0 stays blank for the map around the picture; the picture starts at tile 1.
    Lz77UnCompVram(gDemoDirectory.tiles[page], (volatile u8*)CHAR_BLOCK(kCharBlock) + tileBytes);
    Lz77UnCompVram(gDemoDirectory.palettes[page], PALETTE_RAM);

    // The picture's tiles left to right, then top to bottom, centred on the screen.
    volatile u16* map = SCREEN_BLOCK(kScreenBlock);
    const u32 left = (kScreenTilesX - layout->widthTiles) / 2;
    const u32 top = (kScreenTilesY - layout->heightTiles) / 2;
    u32 tile = 1;
    for (u32 y = 0; y < layout->heightTiles; ++y)
        for (u32 x = 0; x < layout->widthTiles; ++x) map[(top + y) * kMapWidth + left + x] = (u16)tile++;

    REG_BG0HOFS = 0;
    REG_BG0VOFS = 0;
    REG_BG0CNT = BGCNT_CHAR_BASE(kCharBlock) | BGCNT_SCREEN_BASE(kScreenBlock) |
                 (layout->colorMode ? BGCNT_256_COLORS : 0);
    REG_DISPCNT = DISPCNT_MODE0 | DISPCNT_BG0;
}

// A game's title screen: tileset, map and palette banks, each a block of its own, on BG1.
static void ShowTitle(void) {
    REG_DISPCNT = DISPCNT_FORCED_BLANK;
    CpuFastFill(&kZero, VRAM, VRAM_BG_SIZE / 4);
    CpuFastFill(&kZero, PALETTE_RAM, PALETTE_RAM_SIZE / 4);
    Lz77UnCompVram(gDemoDirectory.titleTiles, CHAR_BLOCK(kTitleCharBlock));
    Lz77UnCompVram(gDemoDirectory.titleMap, SCREEN_BLOCK(kTitleScreenBlock));
    Lz77UnCompVram(gDemoDirectory.titlePalette, PALETTE_RAM);
    REG_BG1HOFS = 0;
    REG_BG1VOFS = 0;
    REG_BG1CNT = BGCNT_CHAR_BASE(kTitleCharBlock) | BGCNT_SCREEN_BASE(kTitleScreenBlock);
    REG_DISPCNT = DISPCNT_MODE0 | DISPCNT_BG1;
}

int main(void) {
    ShowTitle();
    for (u32 frame = 0; frame < gDemoDirectory.titleFrames; ++frame) WaitForVBlank();
    u32 page = 0;
    ShowPage(page);
    for (u32 frame = 1;; ++frame) {
        WaitForVBlank();
        if (frame == gDemoDirectory.framesPerPage) {
            frame = 0;
            page = page + 1 == gDemoDirectory.pictureCount ? 0 : page + 1;
            ShowPage(page);
        }
    }
}
