// The console registers and BIOS calls the sample ROMs use; nothing more.
#ifndef TOVANE_SAMPLES_GBA_H
#define TOVANE_SAMPLES_GBA_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;

#define REG16(address) (*(volatile u16*)(address))

// Display
#define REG_DISPCNT REG16(0x04000000)
#define REG_VCOUNT REG16(0x04000006)
#define REG_BG0CNT REG16(0x04000008)
#define REG_BG0HOFS REG16(0x04000010)
#define REG_BG0VOFS REG16(0x04000012)

#define DISPCNT_MODE0 0x0000
#define DISPCNT_FORCED_BLANK 0x0080
#define DISPCNT_BG0 0x0100

#define BGCNT_CHAR_BASE(n) ((n) << 2)     // 16 KiB steps
#define BGCNT_256_COLORS 0x0080
#define BGCNT_SCREEN_BASE(n) ((n) << 8)   // 2 KiB steps

#define SCREEN_LINES 160

// Memory
#define PALETTE_RAM ((volatile u16*)0x05000000)
#define PALETTE_RAM_SIZE 0x400
#define VRAM ((volatile u16*)0x06000000)
#define VRAM_BG_SIZE 0x10000
#define CHAR_BLOCK(n) ((volatile u16*)(0x06000000 + (n) * 0x4000))
#define SCREEN_BLOCK(n) ((volatile u16*)(0x06000000 + (n) * 0x800))

// BIOS calls. The C code is Thumb, where the call number is the SWI's own operand.
#if defined(__thumb__)
#define BIOS_CALL(number) "swi " #number
#else
#define BIOS_CALL(number) "swi " #number " << 16"
#endif

// Fills count words (a multiple of 8) at dst with the word at *src.
static inline void CpuFastFill(const u32* src, volatile void* dst, u32 count) {
    register const u32* r0 __asm__("r0") = src;
    register volatile void* r1 __asm__("r1") = dst;
    register u32 r2 __asm__("r2") = count | (1u << 24);
    __asm__ volatile(BIOS_CALL(0x0C) : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "memory");
}

// LZ77 block (type 0x10, word-aligned) to memory that takes bytes: WRAM.
static inline void Lz77UnCompWram(const void* src, volatile void* dst) {
    register const void* r0 __asm__("r0") = src;
    register volatile void* r1 __asm__("r1") = dst;
    __asm__ volatile(BIOS_CALL(0x11) : "+r"(r0), "+r"(r1) : : "r2", "r3", "memory");
}

// LZ77 block to memory that takes only 16-bit writes: VRAM and palette RAM. The BIOS
// writes each halfword once both bytes are known, so the stream's back-references must
// reach at least two bytes back.
static inline void Lz77UnCompVram(const void* src, volatile void* dst) {
    register const void* r0 __asm__("r0") = src;
    register volatile void* r1 __asm__("r1") = dst;
    __asm__ volatile(BIOS_CALL(0x12) : "+r"(r0), "+r"(r1) : : "r2", "r3", "memory");
}

// The BIOS's other decompressions, each of a word-aligned block: Huffman (0x13, whole
// words to any memory), run-length to WRAM (0x14) and to VRAM (0x15, halfwords), the 8-bit
// difference filter to WRAM (0x16) and to VRAM (0x17), the 16-bit one (0x18).
#define TOVANE_BIOS_DECOMPRESS(name, number)                                                     \
    static inline void name(const void* src, volatile void* dst) {                              \
        register const void* r0 __asm__("r0") = src;                                             \
        register volatile void* r1 __asm__("r1") = dst;                                          \
        __asm__ volatile(BIOS_CALL(number) : "+r"(r0), "+r"(r1) : : "r2", "r3", "memory");       \
    }
TOVANE_BIOS_DECOMPRESS(HuffUnComp, 0x13)
TOVANE_BIOS_DECOMPRESS(RlUnCompWram, 0x14)
TOVANE_BIOS_DECOMPRESS(RlUnCompVram, 0x15)
TOVANE_BIOS_DECOMPRESS(Diff8bitUnFilterWram, 0x16)
TOVANE_BIOS_DECOMPRESS(Diff8bitUnFilterVram, 0x17)
TOVANE_BIOS_DECOMPRESS(Diff16bitUnFilter, 0x18)

// Waits for the start of the next vertical blank.
static inline void WaitForVBlank(void) {
    while (REG_VCOUNT >= SCREEN_LINES) {
    }
    while (REG_VCOUNT < SCREEN_LINES) {
    }
}

#endif
