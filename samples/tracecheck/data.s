@ What the trace check ROM holds, reached through the directory the word at 0xC0 points
@ to: the LZ77 blocks made from sources.s, and raw tiles, a raw palette and a raw screen
@ map as they lie (first bytes other than 0x10, so no scan takes them for LZ77 blocks).

    .section .rodata.tracecheck, "a"
    .balign 4

    .global gTraceDirectory
gTraceDirectory:
    .word   0x43415254              @ "TRAC"
    .word   t1                      @ LZ77, 16-colour tiles: BIOS to VRAM; BG0, bank 2
    .word   p1                      @ LZ77, 16 colours: BIOS to WRAM, DMA to BG bank 2
    .word   t2                      @ LZ77, 16-colour tiles: the ROM's own decoder; BG1, bank 5
    .word   p3                      @ raw, 16 colours: DMA to BG bank 5
    .word   t3                      @ raw, 16-colour tiles: DMA; BG2, bank 9
    .word   p5                      @ LZ77, 16 colours: BIOS to WRAM, CpuSet to BG bank 9
    .word   t4                      @ LZ77, 256-colour tiles: BIOS to WRAM, DMA; objects 32x16
    .word   p4                      @ LZ77, 256 colours: BIOS to WRAM, CpuFastSet to OBJ palette
    .word   t5                      @ LZ77, 16-colour tiles: BIOS to WRAM, CpuSet; objects 16x32, bank 3
    .word   m1                      @ raw screen map of BG0: DMA to screen block 28

    .balign 4                       @ the BIOS reads a block's header as one word
t1: .incbin "t1.lz"
    .balign 4
p1: .incbin "p1.lz"
    .balign 4
t2: .incbin "t2.lz"
    .balign 4
p5: .incbin "p5.lz"
    .balign 4
t4: .incbin "t4.lz"
    .balign 4
p4: .incbin "p4.lz"
    .balign 4
t5: .incbin "t5.lz"

    .balign 4
p3:
    .set    i, 0
    .rept   16
        .hword  (i * 0x1C7 + 0x4567) & 0x7FFF
        .set    i, i + 1
    .endr

    .balign 4
t3:
    .set    i, 0
    .rept   768
        .byte   ((i * 29) ^ 0x5A ^ (i >> 4)) & 0xFF
        .set    i, i + 1
    .endr

@ 32x32 entries: tiles 0..23 over and over, bank 2.
    .balign 4
m1:
    .set    i, 0
    .rept   1024
        .hword  (2 << 12) | (i % 24)
        .set    i, i + 1
    .endr
    .balign 4
