// Loads its blocks in each way a game does, then shows them: BG0, BG1 and BG2 of 16
// colours with banks 2, 5 and 9, and objects of 256 colours (32x16) and of 16 colours
// (16x32, bank 3), in 1D mapping; then "DONE" in the mailbox, and each frame the keys
// in the mailbox's second word and the objects hidden while A is held. The tests trace
// it and expect every block named with the way it was used.
#include "gba.h"

struct Directory {
    u32 magic;
    const void* t1;
    const void* p1;
    const void* t2;
    const u16* p3;
    const u16* t3;
    const void* p5;
    const void* t4;
    const void* p4;
    const void* t5;
    const u16* m1;
};

enum {
    kMagic = 0x43415254,        // "TRAC"
    kDone = 0x454E4F44,         // "DONE"
    kNoDirectory = 0x454E4F4E,  // "NONE"
};

extern const struct Directory gTraceDirectory;  // data.s
extern volatile u32 __mailbox[];

#define REG32(address) (*(volatile u32*)(address))
#define WRAM_BUFFER ((u8*)0x02000000)
#define OBJ_TILES ((volatile u16*)0x06010000)
#define OAM ((volatile u16*)0x07000000)

// DMA channel 3, 32-bit units, now.
static void Dma3Copy(const void* src, volatile void* dst, u32 bytes) {
    REG32(0x040000D4) = (u32)src;
    REG32(0x040000D8) = (u32)dst;
    REG32(0x040000DC) = (bytes / 4) | 0x84000000u;
}

static inline void CpuSet(const void* src, volatile void* dst, u32 control) {
    register const void* r0 __asm__("r0") = src;
    register volatile void* r1 __asm__("r1") = dst;
    register u32 r2 __asm__("r2") = control;
    __asm__ volatile(BIOS_CALL(0x0B) : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "memory");
}

static inline void CpuFastSet(const void* src, volatile void* dst, u32 words) {
    register const void* r0 __asm__("r0") = src;
    register volatile void* r1 __asm__("r1") = dst;
    register u32 r2 __asm__("r2") = words;
    __asm__ volatile(BIOS_CALL(0x0C) : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "memory");
}

// The game's own LZ77 decoder: into WRAM byte by byte, then copied to VRAM by halfwords.
static void OwnLz77ToVram(const u8* src, volatile u16* dst) {
    const u32 size = (src[1] | src[2] << 8 | src[3] << 16);
    u8* out = WRAM_BUFFER;
    u32 at = 0;
    src += 4;
    while (at < size) {
        u8 flags = *src++;
        for (int bit = 0; bit < 8 && at < size; ++bit, flags <<= 1) {
            if (flags & 0x80) {
                const u32 length = (src[0] >> 4) + 3;
                const u32 back = ((src[0] & 0x0F) << 8 | src[1]) + 1;
                src += 2;
                for (u32 k = 0; k < length && at < size; ++k, ++at) out[at] = out[at - back];
            } else {
                out[at++] = *src++;
            }
        }
    }
    for (u32 i = 0; i < size / 2; ++i) dst[i] = (u16)(out[2 * i] | out[2 * i + 1] << 8);
}

static void Object(u32 n, u16 attr0, u16 attr1, u16 attr2) {
    OAM[n * 4] = attr0;
    OAM[n * 4 + 1] = attr1;
    OAM[n * 4 + 2] = attr2;
}

int main(void) {
    volatile u32* mailbox = __mailbox;
    mailbox[0] = 0;
    const struct Directory* d = &gTraceDirectory;
    if (d->magic != kMagic) {
        mailbox[0] = kNoDirectory;
        for (;;) {
        }
    }
    REG_DISPCNT = DISPCNT_FORCED_BLANK;
    for (u32 n = 0; n < 128; ++n) Object(n, 0x0200, 0, 0);  // every object hidden

    // BG0: BIOS straight to VRAM; its palette through WRAM and DMA; its map raw by DMA.
    Lz77UnCompVram(d->t1, CHAR_BLOCK(0));
    Lz77UnCompWram(d->p1, WRAM_BUFFER);
    Dma3Copy(WRAM_BUFFER, PALETTE_RAM + 2 * 16, 32);
    Dma3Copy(d->m1, SCREEN_BLOCK(28), 2048);

    // BG1: the ROM's own decoder; a raw palette by DMA; the map written by code.
    OwnLz77ToVram(d->t2, CHAR_BLOCK(1));
    Dma3Copy(d->p3, PALETTE_RAM + 5 * 16, 32);
    for (u32 i = 0; i < 1024; ++i) SCREEN_BLOCK(29)[i] = (u16)(5 << 12 | i % 24);

    // BG2: raw tiles by DMA; a palette through WRAM and CpuSet (16-bit units).
    Dma3Copy(d->t3, CHAR_BLOCK(2), 768);
    Lz77UnCompWram(d->p5, WRAM_BUFFER);
    CpuSet(WRAM_BUFFER, PALETTE_RAM + 9 * 16, 16);
    for (u32 i = 0; i < 1024; ++i) SCREEN_BLOCK(30)[i] = (u16)(9 << 12 | i % 24);

    // Objects: 256-colour tiles through WRAM and DMA, their palette through CpuFastSet;
    // 16-colour tiles through WRAM and CpuSet (32-bit units).
    Lz77UnCompWram(d->t4, WRAM_BUFFER);
    Dma3Copy(WRAM_BUFFER, OBJ_TILES, 1024);
    Lz77UnCompWram(d->p4, WRAM_BUFFER);
    CpuFastSet(WRAM_BUFFER, PALETTE_RAM + 256, 128);
    Lz77UnCompWram(d->t5, WRAM_BUFFER);
    CpuSet(WRAM_BUFFER, OBJ_TILES + 1024 / 2, 192 | 1u << 26);
    for (u32 n = 0; n < 2; ++n) Object(n, (u16)(0x4000 | 0x2000 | (8 + 20 * n)), (u16)(0x8000 | 8), (u16)(16 * n));
    for (u32 n = 0; n < 3; ++n) Object(2 + n, (u16)(0x8000 | 60), (u16)(0x8000 | (8 + 24 * n)), (u16)(3 << 12 | (32 + 8 * n)));

    REG_BG0CNT = BGCNT_CHAR_BASE(0) | BGCNT_SCREEN_BASE(28);
    REG16(0x0400000A) = BGCNT_CHAR_BASE(1) | BGCNT_SCREEN_BASE(29);
    REG16(0x0400000C) = BGCNT_CHAR_BASE(2) | BGCNT_SCREEN_BASE(30);
    const u16 shown = DISPCNT_MODE0 | 0x0040 | 0x0100 | 0x0200 | 0x0400;
    REG_DISPCNT = shown | 0x1000;
    mailbox[0] = kDone;
    // While A is held the objects are hidden; the keys go to the mailbox.
    for (;;) {
        WaitForVBlank();
        const u16 keys = REG16(0x04000130);
        mailbox[1] = keys;
        REG_DISPCNT = (keys & 1) ? shown | 0x1000 : shown;
    }
}
