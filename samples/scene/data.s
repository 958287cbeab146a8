@ What the scene ROM holds, laid out as games keep their graphics: the pictures first,
@ then their palettes in a table of their own, so that a palette seldom follows the
@ picture it colours. The directory the word at 0xC0 points to lists them in order.

    .section .rodata.scene, "a"
    .balign 4

    .global gSceneDirectory
gSceneDirectory:
    .word   0x454E4353              @ "SCNE"
    .word   bg0, bg1, bg2, bg3      @ BG tiles, layers 0-3
    .word   hero, post, gem         @ OBJ tiles
    .word   bgpal, objpal, bg3pal   @ LZ77 palettes
    .word   postpal                 @ raw colours: OBJ bank 15
    .word   spare16, spare256       @ palettes nothing shows

    .balign 4                       @ the BIOS reads a block's header as one word
bg0:    .incbin "bg0.lz"
    .balign 4
bg1:    .incbin "bg1.lz"
    .balign 4
spare16: .incbin "spare16.lz"
    .balign 4
bg2:    .incbin "bg2.lz"
    .balign 4
bg3:    .incbin "bg3.lz"
    .balign 4
hero:   .incbin "hero.lz"
    .balign 4
post:   .incbin "post.lz"
    .balign 4
gem:    .incbin "gem.lz"
    .balign 4
bg3pal: .incbin "bg3pal.lz"
    .balign 4
bgpal:  .incbin "bgpal.lz"
    .balign 4
objpal: .incbin "objpal.lz"
    .balign 4
spare256: .incbin "spare256.lz"

    .balign 4
postpal:
    .set    i, 0
    .rept   16
        .hword  (i * 0x2C9 + 0x4A52) & 0x7FFF
        .set    i, i + 1
    .endr
    .balign 4
