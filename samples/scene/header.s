@ The scene ROM's cartridge header, then the word that points to its directory (see
@ data.s), where the tests find the blocks.
    .section .header, "ax"
    .include "rom_header.inc"

    rom_header_begin
    rom_header_bytes 'T,'O,'V,'A,'N,'E,0x20,'S,'C,'N,0,0    @ "TOVANE SCN"
    rom_header_bytes 'T,'V,'S,'C                            @ game code
    rom_header_bytes '0,'1                                  @ maker code
    rom_header_end

    @ 0xC0: the directory's address.
    .word   gSceneDirectory
