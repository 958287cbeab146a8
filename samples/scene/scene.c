// A still scene shaped as a game draws one: four BG layers and three figures, each block
// loaded its own way (BIOS LZ77 to VRAM, to WRAM then DMA or CpuFastSet), drawn through
// palette banks other than the first (BG banks 3, 7 and 15, OBJ banks 4 and 15), one
// 256-colour layer and one 256-colour object, BG3 and the 16x32 figure with palettes of
// their own over bank 15 of the 256-colour ones. Each layer's map lays its block's tiles
// out row by row at the width Tovane gives the block, so the screen shows every block as
// a picture the tests can crop. Then "DONE" in the mailbox.
#include "gba.h"

struct Directory {
    u32 magic;
    const void* bg[4];
    const void* hero;
    const void* post;
    const void* gem;
    const void* bgPalette;
    const void* objPalette;
    const void* bg3Palette;
    const u16* postPalette;
    const void* spare[2];
};

enum {
    kMagic = 0x454E4353,  // "SCNE"
    kDone = 0x454E4F44,   // "DONE"
};

extern const struct Directory gSceneDirectory;  // data.s
extern volatile u32 __mailbox[];

#define REG32(address) (*(volatile u32*)(address))
#define WRAM_BUFFER ((u8*)0x02000000)
#define OBJ_TILES ((volatile u8*)0x06010000)
#define OAM ((volatile u16*)0x07000000)

static void Dma3Copy(const void* src, volatile void* dst, u32 bytes) {
    REG32(0x040000D4) = (u32)src;
    REG32(0x040000D8) = (u32)dst;
    REG32(0x040000DC) = (bytes / 4) | 0x84000000u;
}

static inline void CpuFastSet(const void* src, volatile void* dst, u32 words) {
    register const void* r0 __asm__("r0") = src;
    register volatile void* r1 __asm__("r1") = dst;
    register u32 r2 __asm__("r2") = words;
    __asm__ volatile(BIOS_CALL(0x0C) : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "memory");
}

// A layer's map: the block's tiles (from tile 1; tile 0 is blank) row by row, width tiles
// a row, at tile column left of the screen's first row; blank elsewhere.
static void LayOut(u32 screenBlock, u32 left, u32 width, u32 tiles, u32 bank) {
    volatile u16* map = SCREEN_BLOCK(screenBlock);
    for (u32 y = 0; y < 32; ++y) {
        for (u32 x = 0; x < 32; ++x) {
            u32 entry = 0;
            if (x >= left && x < left + width) {
                const u32 tile = y * width + (x - left);
                if (tile < tiles) entry = (bank << 12) | (tile + 1);
            }
            map[y * 32 + x] = (u16)entry;
        }
    }
}

static void Object(u32 n, u16 attr0, u16 attr1, u16 attr2) {
    OAM[n * 4] = attr0;
    OAM[n * 4 + 1] = attr1;
    OAM[n * 4 + 2] = attr2;
}

int main(void) {
    volatile u32* mailbox = __mailbox;
    mailbox[0] = 0;
    const struct Directory* d = &gSceneDirectory;
    if (d->magic != kMagic) {
        for (;;) {
        }
    }
    REG_DISPCNT = DISPCNT_FORCED_BLANK;
    for (u32 n = 0; n < 128; ++n) Object(n, 0x0200, 0, 0);  // every object hidden

    // The palettes: 256 BG and 256 OBJ colours by the BIOS, then bank 15 of each side
    // replaced, BG3's through WRAM and DMA, the figure's raw by DMA.
    Lz77UnCompVram(d->bgPalette, PALETTE_RAM);
    Lz77UnCompVram(d->objPalette, PALETTE_RAM + 256);
    Lz77UnCompWram(d->bg3Palette, WRAM_BUFFER);
    Dma3Copy(WRAM_BUFFER, PALETTE_RAM + 15 * 16, 32);
    Dma3Copy(d->postPalette, PALETTE_RAM + 256 + 15 * 16, 32);

    // BG tiles after a blank tile 0 of each character block.
    Lz77UnCompVram(d->bg[0], CHAR_BLOCK(0) + 16);
    Lz77UnCompWram(d->bg[1], WRAM_BUFFER);
    Dma3Copy(WRAM_BUFFER, CHAR_BLOCK(1) + 16, 1536);
    Lz77UnCompVram(d->bg[2], CHAR_BLOCK(2) + 32);
    Lz77UnCompVram(d->bg[3], CHAR_BLOCK(3) + 16);
    LayOut(28, 0, 8, 64, 3);
    LayOut(29, 9, 6, 48, 7);
    LayOut(30, 16, 8, 32, 0);
    LayOut(31, 25, 4, 24, 15);

    // OBJ tiles, 1D: the figure's two frames (tiles 0-31), the 16x32 figure (32-39), the
    // 256-colour object (from 40).
    Lz77UnCompWram(d->hero, WRAM_BUFFER);
    Dma3Copy(WRAM_BUFFER, OBJ_TILES, 1024);
    Lz77UnCompVram(d->post, OBJ_TILES + 1024);
    Lz77UnCompWram(d->gem, WRAM_BUFFER);
    CpuFastSet(WRAM_BUFFER, OBJ_TILES + 1280, 256);
    Object(0, 80, (u16)(0x8000 | 0), (u16)(4 << 12 | 0));                 // 32x32, frame 1
    Object(1, 80, (u16)(0x8000 | 40), (u16)(4 << 12 | 16));               // 32x32, frame 2
    Object(2, (u16)(0x8000 | 80), (u16)(0x8000 | 80), (u16)(15 << 12 | 32));  // 16x32
    Object(3, (u16)(0x2000 | 80), (u16)(0x8000 | 104), 40);               // 32x32, 256 colours

    REG_BG0CNT = BGCNT_CHAR_BASE(0) | BGCNT_SCREEN_BASE(28);
    REG16(0x0400000A) = BGCNT_CHAR_BASE(1) | BGCNT_SCREEN_BASE(29);
    REG16(0x0400000C) = BGCNT_CHAR_BASE(2) | BGCNT_SCREEN_BASE(30) | BGCNT_256_COLORS;
    REG16(0x0400000E) = BGCNT_CHAR_BASE(3) | BGCNT_SCREEN_BASE(31);
    REG_DISPCNT = DISPCNT_MODE0 | 0x0040 | 0x0F00 | 0x1000;
    mailbox[0] = kDone;
    for (;;) WaitForVBlank();
}
