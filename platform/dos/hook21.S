/* The INT 21h entry of the runner's hook in the DOS build. Calls the hook
   handles (40h to handle 1, 02h, 08h, 09h, tested in that order) are taken
   off the child: its registers saved in full on its own stack, then the
   work done on the hook's own 8 KiB stack in the data group, from its top
   every time. Every other call goes on to the prior handler untouched. */
    .code16
    .text
    .globl kestral_hook21, kestral_guard21
kestral_hook21:
    /* A child keeps the installer's critical-error handler (see below). */
    cmpw $0x2524, %ax
    je 5f
    cmpb $0x40, %ah
    jne 1f
    cmpw $1, %bx
    je 2f
    ljmpw *%cs:kestral_prior21
1:
    cmpb $0x02, %ah
    je 2f
    cmpb $0x08, %ah
    je 2f
    cmpb $0x09, %ah
    je 2f
    ljmpw *%cs:kestral_prior21
2:
    /* A child may rely on every 32-bit register (the stubs of DOS
       extenders do). */
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, %cs:kestral_child_ss
    movl %esp, %cs:kestral_child_esp
    movw %ds, %si
    movw %cs:kestral_dgroup, %bp
    cli
    movw %bp, %ss
    movl $__hook_stack_top - 8, %esp
    sti
    movw %bp, %ds
    movw %bp, %es
    movw %ax, kestral_hook_ax
    movw %bx, kestral_hook_bx
    movw %cx, kestral_hook_cx
    movw %dx, kestral_hook_dx
    movw %si, kestral_hook_ds
    cld
    calll kestral_hook_dispatch
    movw kestral_hook_result, %ax
    movw %ax, %cs:kestral_input_result
    cli
    movw %cs:kestral_child_ss, %ss
    movl %cs:kestral_child_esp, %esp
    sti
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    cmpb $0x08, %ah
    jne 3f
    movw %cs:kestral_input_result, %ax
3:
    /* The hook never fails a call: carry clear in the flags iret takes. */
    pushw %bp
    movw %sp, %bp
    andw $0xFFFE, 6(%bp)
    popw %bp
    iret

/* A child's request to set the INT 24h vector is taken and not done: a
   command interpreter installs a handler of its own that asks Abort,
   Retry, Fail, which an installation nobody watches would wait on for
   ever. The installer's handler, which the child inherits, fails the
   request at once instead. While no hook is installed this guard alone
   stands on the vector for the run of a child. */
kestral_guard21:
    cmpw $0x2524, %ax
    je 5f
    ljmpw *%cs:kestral_guard_prior21
5:
    iret

    /* Reached through CS: the child's DS is anything. */
    .section .csdata,"aw"
    .globl kestral_guard_prior21
kestral_guard_prior21:
    .word 0, 0
    .globl kestral_prior21
kestral_prior21:
    .word 0, 0
kestral_child_ss:
    .word 0
kestral_child_esp:
    .long 0
kestral_input_result:
    .word 0

    .data
    .globl kestral_hook_ax, kestral_hook_bx, kestral_hook_cx
    .globl kestral_hook_dx, kestral_hook_ds, kestral_hook_result
kestral_hook_ax:
    .word 0
kestral_hook_bx:
    .word 0
kestral_hook_cx:
    .word 0
kestral_hook_dx:
    .word 0
kestral_hook_ds:
    .word 0
kestral_hook_result:
    .word 0
