@ The demo's cartridge header, then the word the tools read to find its pictures.
    .section .header, "ax"
    .include "rom_header.inc"

    rom_header_begin
    rom_header_bytes 'T,'O,'V,'A,'N,'E,0x20,'D,'E,'M,'O,0   @ "TOVANE DEMO"
    rom_header_bytes 'T,'V,'D,'E                            @ game code
    rom_header_bytes '0,'1                                  @ maker code
    rom_header_end

    @ 0xC0: where the picture directory lies (see pictures.s).
    .word   gDemoDirectory
