@ The demo's pictures, kept as commercial games keep theirs: LZ77 blocks (type 0x10)
@ reached through tables of pointers. The blocks are made at build time from art/*.png
@ by tovane-cli and found on the assembler's include path.

    .section .rodata.pictures, "a"
    .balign 4

@ The directory: what the word at 0xC0 points to.
    .global gDemoDirectory
gDemoDirectory:
    .word   (picture_tiles_end - picture_tiles) / 4    @ number of pictures (pages)
    .word   180                                        @ frames each page is shown
    .word   picture_tiles                              @ table of pointers to tile blocks
    .word   picture_palettes                           @ table of pointers to palette blocks
    .word   picture_layouts                            @ width and height in tiles, colour mode
    .word   120                                        @ frames the title background is shown first
    .word   titlescreen_tiles                          @ its tileset, map and palette blocks
    .word   titlescreen_map
    .word   titlescreen_palette

picture_tiles:
    .word   title_tiles, shapes_tiles, bricks_tiles
    .word   wheel_tiles, sunset_tiles, sphere_tiles
picture_tiles_end:

picture_palettes:
    .word   title_palette, shapes_palette, bricks_palette
    .word   wheel_palette, sunset_palette, sphere_palette

@ Per picture: width in tiles, height in tiles, colour mode (0: 16 colours, 1: 256), 0.
picture_layouts:
    .byte   24, 8, 0, 0         @ title     192 x 64
    .byte   16, 16, 0, 0        @ shapes    128 x 128
    .byte   20, 12, 0, 0        @ bricks    160 x 96
    .byte   16, 16, 1, 0        @ wheel     128 x 128
    .byte   20, 12, 1, 0        @ sunset    160 x 96
    .byte   8, 8, 1, 0          @ sphere    64 x 64

    .macro block label, file
        .balign 4               @ the BIOS reads the header as one word
\label:
        .incbin "\file"
    .endm

    @ The square picture first: it is the first image a viewer opening the ROM shows,
    @ and its start width is already the right one.
    block shapes_tiles,     "shapes.tiles.lz"
    block shapes_palette,   "shapes.pal.lz"
    block title_tiles,      "title.tiles.lz"
    block title_palette,    "title.pal.lz"
    block bricks_tiles,     "bricks.tiles.lz"
    block bricks_palette,   "bricks.pal.lz"
    block wheel_tiles,      "wheel.tiles.lz"
    block wheel_palette,    "wheel.pal.lz"
    block sunset_tiles,     "sunset.tiles.lz"
    block sunset_palette,   "sunset.pal.lz"
    block sphere_tiles,     "sphere.tiles.lz"
    block sphere_palette,   "sphere.pal.lz"

@ The title background: a tileset, its map of screen entries and their palette banks.
    block titlescreen_tiles,   "titlescreen.tiles.lz"
    block titlescreen_map,     "titlescreen.map.lz"
    block titlescreen_palette, "titlescreen.pal.lz"

@ Blocks that no pointer reaches, as left-over graphics in a game: only a scan of every
@ offset finds them.
    block hidden16_tiles,   "hidden16.tiles.lz"
    block hidden16_palette, "hidden16.pal.lz"
    block hidden256_tiles,  "hidden256.tiles.lz"
    block hidden256_palette, "hidden256.pal.lz"
    .balign 4
