@ The LZ77 check ROM's cartridge header, then where its job table goes: the tools
@ append the table and the blocks to the ROM image, which ends there.
    .section .header, "ax"
    .include "rom_header.inc"

    rom_header_begin
    rom_header_bytes 'T,'O,'V,'A,'N,'E,0x20,'L,'Z,'7,'7,0   @ "TOVANE LZ77"
    rom_header_bytes 'T,'V,'L,'Z                            @ game code
    rom_header_bytes '0,'1                                  @ maker code
    rom_header_end

    @ 0xC0: the job table's address.
    .global gJobTable
gJobTable:
    .word   __rom_end
