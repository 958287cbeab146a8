@ Start-up: stacks for the modes the program and the BIOS use, .data copied from ROM,
@ .bss cleared, then main (Thumb). The header's branch lands here.
    .section .text.crt0, "ax"
    .arm
    .global _reset
_reset:
    mov     r0, #0x12                   @ IRQ mode
    msr     cpsr_c, r0
    ldr     sp, =__sp_irq
    mov     r0, #0x13                   @ supervisor mode: the BIOS calls run on this stack
    msr     cpsr_c, r0
    ldr     sp, =__sp_svc
    mov     r0, #0x1F                   @ system mode for the program
    msr     cpsr_c, r0
    ldr     sp, =__sp_usr

    ldr     r0, =__data_load
    ldr     r1, =__data_start
    ldr     r2, =__data_end
1:  cmp     r1, r2
    ldrlo   r3, [r0], #4
    strlo   r3, [r1], #4
    blo     1b

    ldr     r1, =__bss_start
    ldr     r2, =__bss_end
    mov     r3, #0
2:  cmp     r1, r2
    strlo   r3, [r1], #4
    blo     2b

    ldr     r0, =main
    mov     lr, pc
    bx      r0
3:  b       3b                          @ main does not return; if it does, stay here
    .pool
