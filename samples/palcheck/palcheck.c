// At start-up: the LZ77 palette block into BG palette memory through the BIOS, the raw
// colour words into OBJ palette memory, the picture's tiles into video memory; then
// "DONE" in the mailbox and idle. The tests write edits into the ROM and read palette
// memory back.
#include "gba.h"

struct Directory {
    u32 magic;
    const void* tiles;
    const void* palette256;
    const u16* rawPalette;
};

enum {
    kMagic = 0x534C4150,        // "PALS"
    kDone = 0x454E4F44,         // "DONE": both palettes are in place
    kNoDirectory = 0x454E4F4E,  // "NONE": the directory's magic word is gone
    kRawWords = 256,
};

extern const struct Directory gPalcheckDirectory;  // data.s
extern volatile u32 __mailbox[];

int main(void) {
    volatile u32* mailbox = __mailbox;
    mailbox[0] = 0;
    const struct Directory* directory = &gPalcheckDirectory;
    if (directory->magic != kMagic) {
        mailbox[0] = kNoDirectory;
        for (;;) {
        }
    }
    REG_DISPCNT = DISPCNT_FORCED_BLANK;  // palette and video memory take writes at any time
    Lz77UnCompVram(directory->palette256, PALETTE_RAM);
    volatile u16* objPalette = PALETTE_RAM + kRawWords;
    for (u32 i = 0; i < kRawWords; ++i) objPalette[i] = directory->rawPalette[i];
    Lz77UnCompVram(directory->tiles, CHAR_BLOCK(0));
    mailbox[0] = kDone;
    for (;;) {
    }
}
