/* The keyboard hook of the key feeder: a program that tests for a
   keystroke (INT 16h functions 01h and 11h) and finds none has its test
   counted, and after enough of them the feeder types the next key. Every
   other call goes straight on to the BIOS. */
    .code16
    .text
    .globl kf_int16, kf_int15

/* The BIOS wait (INT 15h function 86h) is noted: a program that pauses
   between its tests is not yet waiting for a key. */
kf_int15:
    cmpb $0x86, %ah
    jne 1f
    movb $1, %cs:kf_paused
1:
    ljmpw *%cs:kf_old15

kf_int16:
    cmpb $0x01, %ah
    je 1f
    cmpb $0x11, %ah
    je 1f
    ljmpw *%cs:kf_old
1:
    pushw %ax
    pushf
    lcallw *%cs:kf_old
    jnz 3f                      /* a key is there: answer as the BIOS did */
    /* Nothing there: count it on the feeder's own stack and segment. */
    popw %ax
    pushw %ax
    pushaw
    pushw %ds
    pushw %es
    /* The compiled code addresses its stack with all of ESP. */
    movw %ss, %cs:kf_ss
    movl %esp, %cs:kf_esp
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cli
    movw %ax, %ss
    movl $kf_stack_top, %esp
    sti
    calll kf_on_empty
    cli
    movw %cs:kf_ss, %ss
    movl %cs:kf_esp, %esp
    sti
    popw %es
    popw %ds
    popaw
    popw %ax
    /* Test again: the feeder may just have typed a key. */
    pushw %ax
    pushf
    lcallw *%cs:kf_old
3:
    popw %cs:kf_scratch         /* drop the saved AX, keep the BIOS's answer */
    lretw $2                    /* back with the flags as they are now */

    .data
    .globl kf_old, kf_old15, kf_paused
kf_old:
    .word 0, 0
kf_old15:
    .word 0, 0
kf_paused:
    .byte 0
    .balign 2
kf_ss:
    .word 0
kf_esp:
    .long 0
kf_scratch:
    .word 0
    .bss
    .balign 2
kf_stack:
    .skip 4096
kf_stack_top:
