/* Start-up of a .COM program: DOS loads the whole image at offset 100h of
   one segment and points CS, DS, ES and SS at it. The code that g++ -m16
   writes takes all four to be the same, which a .COM gives. */
    .code16
    .section .text.startup,"ax"
    .globl _start
_start:
    cli
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    mov $0xFFFE, %sp
    sti
    cld
    /* Uninitialised data is not in the file: zero it. */
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    /* A .COM program owns all memory; keep 64 KB, so that the programs it
       runs have the rest. */
    mov $0x4A00, %ax
    mov $0x1000, %bx
    int $0x21
    /* The exit code main returns ends the program. */
    calll main
    mov $0x4C, %ah
    int $0x21
