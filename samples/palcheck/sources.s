@ The bytes of the two compressed blocks before compression, each in a section of its
@ own: the build takes them out with objcopy and compresses them with tovane-cli. Made
@ from formulas, so they build byte for byte.

@ 256 colour words, all different and bit 15 clear, so every bank has its own colours.
    .section .palette256, "a"
    .set    i, 0
    .rept   256
        .hword  (i * 0x2A5 + 0x0123) & 0x7FFF
        .set    i, i + 1
    .endr

@ 24 tiles of 16 colours (768 bytes): not 512, so the pointer scan does not also list
@ the picture as a 256-colour palette.
    .section .tiles, "a"
    .set    i, 0
    .rept   768
        .byte   ((i * 7) ^ (i >> 5)) & 0xFF
        .set    i, i + 1
    .endr
