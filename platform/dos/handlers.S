/* The installer's own INT 23h (Ctrl-Break, Ctrl-C) and INT 24h (critical
   error) entries, installed for the whole run except while a child runs. */
    .code16
    .text
    .globl kestral_int23, kestral_int24

/* DOS calls INT 23h when it meets a break; the installer never goes back
   to where it stood, so the handler starts afresh at the top of the
   program's stack and ends the program through the exit chain. */
kestral_int23:
    cli
    movw %cs:kestral_dgroup, %ax
    movw %ax, %ss
    movl $__stack_top, %esp
    sti
    movw %ax, %ds
    movw %ax, %es
    cld
    calll kestral_on_break

/* DOS asks what to do about a critical error: the number (DI's low byte)
   is noted for the platform, which turns the failed request into 150 + it;
   the answer is Fail where DOS allows it (3.1 and later say so in bit 3 of
   AH). Older DOS has no Fail, and Abort would end the installer without its
   exit chain, Retry would hang: Ignore it is, the noted number makes the
   request fail all the same. */
kestral_int24:
    pushw %ds
    pushw %ax
    movw %cs:kestral_dgroup, %ax
    movw %ax, %ds
    movw %di, %ax
    movb %al, kestral_critical_error
    popw %ax
    popw %ds
    testb $1, %cs:kestral_fail_allowed
    jz 1f
    testb $0x08, %ah
    jz 1f
    movb $3, %al
    iret
1:
    movb $0, %al
    iret

    .section .csdata,"aw"
    .globl kestral_fail_allowed
kestral_fail_allowed:
    .byte 0
