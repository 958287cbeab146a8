/* Cartridge ROM at 0x08000000, variables in the fast internal RAM (IWRAM). */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY {
    rom (rx)    : ORIGIN = 0x08000000, LENGTH = 32M
    iwram (rwx) : ORIGIN = 0x03000000, LENGTH = 0x7C00
}

/* 0x03007C00..0x03007CFF: a mailbox a program leaves results in for the tools that run
   it (the program's own variables stay below it). The stacks grow down from below the
   BIOS's own variables at 0x03007FE0. */
__mailbox = 0x03007C00;
__sp_usr = 0x03007F00;
__sp_irq = 0x03007FA0;
__sp_svc = 0x03007FE0;

SECTIONS {
    .text : {
        KEEP(*(.header))
        *(.text.crt0)
        *(.text .text.*)
    } > rom

    .rodata : ALIGN(4) {
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > rom

    .data : ALIGN(4) {
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end = .;
    } > iwram AT > rom
    __data_load = LOADADDR(.data);

    .bss (NOLOAD) : ALIGN(4) {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > iwram

    /* Where the ROM image ends: tools may append data there (the LZ77 check ROM). */
    __rom_end = LOADADDR(.data) + SIZEOF(.data);

    /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) }
}
