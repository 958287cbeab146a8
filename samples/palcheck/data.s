@ What the palette check ROM holds: a 256-colour palette as an LZ77 block, the same
@ number of colour words raw, and a 16-colour picture for a viewer to show, all three
@ reached through the directory that the word at 0xC0 points to.

    .section .rodata.palcheck, "a"
    .balign 4

    .global gPalcheckDirectory
gPalcheckDirectory:
    .word   0x534C4150              @ "PALS"
    .word   tiles                   @ LZ77 block: 768 bytes of 16-colour tiles
    .word   palette256              @ LZ77 block: 256 colour words, to BG palette memory
    .word   raw_palette             @ 256 colour words as they lie, to OBJ palette memory

    .balign 4                       @ the BIOS reads a block's header as one word
tiles:
    .incbin "tiles.lz"
    .balign 4
palette256:
    .incbin "palette256.lz"

@ Different words from the block's, so the tests tell the two palettes apart; the first
@ byte is not 0x10, so no scan takes the words for an LZ77 block.
    .balign 4
raw_palette:
    .set    i, 0
    .rept   256
        .hword  (i * 0x1C7 + 0x4567) & 0x7FFF
        .set    i, i + 1
    .endr
    .balign 4
