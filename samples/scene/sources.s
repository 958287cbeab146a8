@ The bytes of the scene ROM's compressed blocks before compression, each in a section
@ of its own: the build takes them out with objcopy and compresses them with tovane-cli.
@ Made from formulas, so they build byte for byte. No pixel is colour 0, so every pixel
@ of a block shows on the screen as the tiles and palette give it. The 256-colour tiles
@ keep below colour 240: bank 15 of each side holds a 16-colour palette of its own.

@ 16-colour tiles: two pixels a byte, each 1 to 15.
    .macro  tiles16 count, mul, add
    .set    i, 0
    .rept   \count
        .byte   (1 + ((2 * i * \mul + (i >> 5) * 3 + \add) % 15)) | ((1 + (((2 * i + 1) * \mul + (i >> 6) + \add) % 15)) << 4)
        .set    i, i + 1
    .endr
    .endm

@ 256-colour tiles: one pixel a byte, 1 to 239.
    .macro  tiles256 count, mul, add
    .set    i, 0
    .rept   \count
        .byte   1 + ((i * \mul + (i >> 6) * 7 + \add) % 239)
        .set    i, i + 1
    .endr
    .endm

    .macro  colours count, mul, add
    .set    i, 0
    .rept   \count
        .hword  (i * \mul + \add) & 0x7FFF
        .set    i, i + 1
    .endr
    .endm

@ BG0: 64 tiles (2048 bytes), bank 3 of the BG palette.
    .section .bg0, "a"
    tiles16 2048, 7, 1
@ BG1: 48 tiles (1536 bytes), bank 7 of the BG palette.
    .section .bg1, "a"
    tiles16 1536, 11, 4
@ BG2: 32 tiles of 256 colours (2048 bytes).
    .section .bg2, "a"
    tiles256 2048, 13, 5
@ BG3: 24 tiles (768 bytes) with a palette of their own in bank 15.
    .section .bg3, "a"
    tiles16 768, 5, 9
@ A walking figure: two frames of 32x32 (32 tiles, 1024 bytes), bank 4 of the OBJ palette.
    .section .hero, "a"
    tiles16 1024, 3, 2
@ A 16x32 figure (8 tiles), bank 15 of the OBJ palette: raw colours.
    .section .post, "a"
    tiles16 256, 13, 6
@ A 32x32 object of 256 colours (16 tiles, 1024 bytes).
    .section .gem, "a"
    tiles256 1024, 17, 3

@ Palettes: 256 BG colours, 256 OBJ colours, 16 for BG3's bank 15; two the game never shows.
    .section .bgpal, "a"
    colours 256, 0x0A5, 0x0421
    .section .objpal, "a"
    colours 256, 0x0C3, 0x1084
    .section .bg3pal, "a"
    colours 16, 0x3B1, 0x0777
    .section .spare16, "a"
    colours 16, 0x1F3, 0x2222
    .section .spare256, "a"
    colours 256, 0x0E7, 0x3333
