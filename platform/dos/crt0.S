/* Start-up of a .COM program: DOS loads the whole image at offset 100h of
   one segment and points CS, DS, ES and SS at it. The code that g++ -m16
   writes takes DS, ES and SS to be the same, which a .COM gives. */
    .code16
    .section .text.startup,"ax"
    .globl _start
_start:
    cld
    /* A .COM program owns all memory; keep 64 KB, so that the programs it
       runs have the rest. Less than that leaves no room for the stack. */
    mov $0x4A00, %ax
    mov $0x1000, %bx
    int $0x21
    jnc 1f
    mov $.Lno_memory, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4C08, %ax
    int $0x21
1:
    cli
    mov %cs, %ax
    mov %ax, %ss
    movl $0xFFFE, %esp
    sti
    movw %ax, kestral_psp
    movw %ax, kestral_dgroup
    /* Uninitialised data is not in the file: zero it. */
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    /* The exit code main returns ends the program. */
    calll main
    mov $0x4C, %ah
    int $0x21
.Lno_memory:
    .ascii "Not enough memory\r\n$"

    .include "crt0_data.inc"
