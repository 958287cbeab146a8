@ The bytes of the compressed blocks before compression, each in a section of its own:
@ the build takes them out with objcopy and compresses them with tovane-cli. Made from
@ formulas, so they build byte for byte; each block's 32-byte units differ from every
@ other block's, so a content match can name only one.

@ Tiles of 16 colours, 24 tiles (768 bytes: not 512, so no scan takes them for a palette).
    .section .t1, "a"
    .set    i, 0
    .rept   768
        .byte   ((i * 7) ^ (i >> 5)) & 0xFF
        .set    i, i + 1
    .endr

    .section .t2, "a"
    .set    i, 0
    .rept   768
        .byte   ((i * 13) + (i >> 3) * 5 + 0x21) & 0xFF
        .set    i, i + 1
    .endr

    .section .t5, "a"
    .set    i, 0
    .rept   768
        .byte   ((i * 11) ^ (i >> 2) ^ 0x3C) & 0xFF
        .set    i, i + 1
    .endr

@ 16 tiles of 256 colours (1024 bytes).
    .section .t4, "a"
    .set    i, 0
    .rept   1024
        .byte   ((i * 3) + (i >> 6) * 17 + 1) & 0xFF
        .set    i, i + 1
    .endr

@ Palettes: 16 colours (one bank) and 256.
    .section .p1, "a"
    .set    i, 0
    .rept   16
        .hword  (i * 0x2A5 + 0x0123) & 0x7FFF
        .set    i, i + 1
    .endr

    .section .p5, "a"
    .set    i, 0
    .rept   16
        .hword  (i * 0x3B1 + 0x0777) & 0x7FFF
        .set    i, i + 1
    .endr

    .section .p4, "a"
    .set    i, 0
    .rept   256
        .hword  (i * 0x155 + 0x0ABC) & 0x7FFF
        .set    i, i + 1
    .endr
