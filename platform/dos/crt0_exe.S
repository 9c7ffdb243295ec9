/* Start-up of the MZ program. DOS enters with DS and ES at the PSP and
   SS:SP at the top of the program's stack in the data group. Up to the
   processor test only 8086 instructions run, so that an older PC gets a
   message instead of a hang. */
    .code16
    .section .text.startup,"ax"
    .globl _start
_start:
    /* 8086 and 80186: flag bits 12-15 cannot be cleared. 80286 in real
       mode: bits 12-14 (IOPL, NT) cannot be set. */
    pushf
    pop %bx
    mov %bx, %ax
    and $0x0FFF, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xF000, %ax
    cmp $0xF000, %ax
    je .Lno386
    mov %bx, %ax
    or $0x7000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %bx
    popf
    test $0x7000, %ax
    jz .Lno386

    /* An 80386: the compiled code addresses memory with 32-bit registers,
       so their high halves start clear. */
    mov %es, %bx
    mov %cs, %ax
    add $__code_paragraphs, %ax
    cli
    mov %ax, %ss
    movl $__stack_top, %esp
    sti
    mov %ax, %ds
    mov %ax, %es
    movw %ax, %cs:kestral_dgroup
    movw %bx, kestral_psp
    cld
    xorl %eax, %eax
    xorl %ecx, %ecx
    xorl %edi, %edi
    /* Uninitialised data is not in the file: zero it. Both stacks get a
       pattern, so that how deep they were used can be read afterwards. */
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    rep stosb
    mov $0x5A, %al
    mov $__stack_top, %cx
    sub %di, %cx
    rep stosb
    /* DOS has given the program at least what the header asks; keep just
       the PSP, the code and the data group, so that the programs it runs
       have the rest. */
    mov %ds, %ax
    add $__group_paragraphs, %ax
    sub %bx, %ax
    mov %bx, %es
    mov %ax, %bx
    mov $0x4A00, %ax
    int $0x21
    push %ds
    pop %es
    mov $.Lno_memory, %dx
    mov $0x4C08, %cx
    jc .Lsay
    calll kestral_install_handlers
    /* The exit code main returns ends the program. */
    calll main
    mov $0x4C, %ah
    int $0x21

.Lno386:
    mov $.Lneeds386, %dx
    mov $0x4C01, %cx
.Lsay:
    push %cs
    pop %ds
    mov $0x09, %ah
    int $0x21
    mov %cx, %ax
    int $0x21

.Lneeds386:
    .ascii "This program needs an 80386 or later processor.\r\n$"
.Lno_memory:
    .ascii "Not enough memory\r\n$"

    .include "crt0_data.inc"
