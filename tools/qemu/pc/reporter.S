/* The PC's reporter: resident from the boot on, it tells the host through
   QEMU's debug port (E9h) what the program in front is doing with the
   keyboard, so that a script acts only once the program waits for input,
   as a person does. One byte an event:

     'B'        the reporter has started (the PC booted)
     'e'        a keystroke test found none (at most once a timer tick in a row)
     'c'        the text page or the cursor changed since the last empty test
     'w'        the program waits for a key: a read found none waiting, or
                40 tests in a row found none with nothing else between
                (no change on the screen, no pause)
     'k'        a keystroke was found waiting, or is being read
     'p'        the program paused (INT 15h function 86h)
     'd'        a diskette drive was looked at (INT 13h with DL below 80h):
                DOS's check of the medium, a read, a reset
     'S' D      a program asked DOS to start another (EXEC), D programs
                deep: the kernel starting the shell is 0, the shell
                starting a program 1, ...
     'R' D      that EXEC returned: the program D deep goes on
     'x' D L H  a program D deep read the return word of its last child
                (INT 21h function 4Dh): exit code, then termination type

   INT 16h, INT 15h and INT 13h are hooked at the boot; INT 21h once DOS has set its
   own vector, seen from the first keyboard call after it. */
    .code16
    .text
    .globl _start
_start:
    pushw %ds
    pushw %ax
    xorw %ax, %ax
    movw %ax, %ds
    movw 0x16 * 4, %ax
    movw %ax, %cs:old16
    movw 0x16 * 4 + 2, %ax
    movw %ax, %cs:old16 + 2
    movw $int16, 0x16 * 4
    movw %cs, 0x16 * 4 + 2
    movw 0x15 * 4, %ax
    movw %ax, %cs:old15
    movw 0x15 * 4 + 2, %ax
    movw %ax, %cs:old15 + 2
    movw $int15, 0x15 * 4
    movw %cs, 0x15 * 4 + 2
    movw 0x13 * 4, %ax
    movw %ax, %cs:old13
    movw 0x13 * 4 + 2, %ax
    movw %ax, %cs:old13 + 2
    movw $int13, 0x13 * 4
    movw %cs, 0x13 * 4 + 2
    movb $'B', %al
    outb %al, $0xE9
    popw %ax
    popw %ds
    lretw

/* ------------------------------------------------------------ INT 16h */
int16:
    sti
    call watch21
    cmpb $0x01, %ah
    je test
    cmpb $0x11, %ah
    je test
    cmpb $0x00, %ah
    je read
    cmpb $0x10, %ah
    je read
    ljmpw *%cs:old16

test:
    pushf
    lcallw *%cs:old16
    jz 1f
    call found_key
    lretw $2
1:
    call found_none
    lretw $2

/* A read that would wait inside the BIOS waits here instead, as a loop of
   tests the host can see; then the BIOS reads the key. */
read:
    pushw %ax
    movb $1, %cs:first_wait
    addb $1, %ah                 /* 00h -> 01h, 10h -> 11h */
2:
    pushw %ax
    pushf
    lcallw *%cs:old16
    popw %ax
    jnz 3f
    call found_none
    /* A read that finds nothing is a program waiting for a key. */
    testb $1, %cs:first_wait
    jz 14f
    movb $0, %cs:first_wait
    call say_waiting
14:
    /* Sleep to the next interrupt, unless a key came in since the test:
       the look at the buffer and the halt with interrupts off between
       them (STI takes effect after HLT), so no keystroke is slept through
       to the next timer tick. */
    cli
    pushw %ds
    pushw %bx
    movw $0x40, %bx
    movw %bx, %ds
    movw 0x1A, %bx
    cmpw 0x1C, %bx
    popw %bx
    popw %ds
    je 16f
    sti
    jmp 2b
16:
    sti
    hlt
    jmp 2b
3:
    call found_key
    popw %ax
    ljmpw *%cs:old16

found_key:
    pushf
    pushw %ax
    movw $0, %cs:empties
    movb $'k', %al
    call report
    popw %ax
    popf
    ret

/* An empty test: first whether the screen changed since the last look.
   The text page is looked at once a timer tick, and before 40 empty tests
   are called waiting: every read of it is a call into QEMU's VGA model
   (under KVM a trip out of the guest), and a program that tests the
   keyboard in a loop (DOS does, on each character it writes, for Ctrl-C)
   would spend its time in the sum. Read a doubleword at a time for the
   same reason: QEMU's models are all 486s or later, so the 32-bit
   registers are there. */
found_none:
    pushf
    pushl %eax
    pushl %ebx
    pushw %cx
    pushw %si
    pushw %ds
    movw $0x40, %ax
    movw %ax, %ds
    movw 0x6C, %ax
    cmpw %ax, %cs:sum_tick
    jne 6f
    cmpw $39, %cs:empties
    jne 5f
6:
    movw %ax, %cs:sum_tick
    movw $0xB800, %ax
    movw %ax, %ds
    xorw %si, %si
    movw $1000, %cx
    xorl %ebx, %ebx
    cld
4:
    lodsl
    roll $1, %ebx
    addl %eax, %ebx
    loop 4b
    movl %ebx, %eax
    shrl $16, %eax
    xorw %ax, %bx
    movw $0x40, %ax
    movw %ax, %ds
    rolw $1, %bx
    addw 0x50, %bx               /* the cursor of page 0 */
    cmpw %bx, %cs:screen_sum
    je 5f
    movw %bx, %cs:screen_sum
    movw $0, %cs:empties
    movb $'c', %al
    outb %al, $0xE9
    movb %al, %cs:last
5:
    movb $'e', %al
    call report
    incw %cs:empties
    cmpw $40, %cs:empties
    jne 15f
    call say_waiting
15:
    popw %ds
    popw %si
    popw %cx
    popl %ebx
    popl %eax
    popf
    ret

say_waiting:
    pushw %ax
    movb $'w', %al
    outb %al, $0xE9
    movb %al, %cs:last
    popw %ax
    ret

/* Sends AL, unless it repeats the last byte within the same timer tick. */
report:
    pushw %ds
    pushw %bx
    pushw %ax
    movw $0x40, %bx
    movw %bx, %ds
    movw 0x6C, %bx
    cmpb %al, %cs:last
    jne 6f
    cmpw %bx, %cs:last_tick
    je 7f
6:
    outb %al, $0xE9
    movb %al, %cs:last
    movw %bx, %cs:last_tick
7:
    popw %ax
    popw %bx
    popw %ds
    ret

/* ------------------------------------------------------------ INT 15h */
int15:
    cmpb $0x86, %ah
    jne 8f
    movw $0, %cs:empties
    pushw %ax
    movb $'p', %al
    call report
    popw %ax
8:
    ljmpw *%cs:old15

/* ------------------------------------------------------------ INT 13h */
int13:
    cmpb $0x80, %dl
    jae 17f
    pushw %ax
    movb $'d', %al
    call report
    popw %ax
17:
    ljmpw *%cs:old13

/* ------------------------------------------------------------ INT 21h */
/* Hooks DOS's vector once DOS has set one (in conventional memory), and
   again should DOS put its own handler back over the hook. */
watch21:
    pushf
    pushw %ax
    pushw %ds
    xorw %ax, %ax
    movw %ax, %ds
    testb $1, %cs:hooked
    jz 9f
    movw 0x21 * 4, %ax
    cmpw %ax, %cs:old21
    jne 10f
    movw 0x21 * 4 + 2, %ax
    cmpw %ax, %cs:old21 + 2
    jne 10f
    jmp 11f
9:
    movw 0x21 * 4 + 2, %ax
    cmpw $0x0060, %ax
    jb 10f
    cmpw $0xA000, %ax
    jae 10f
11:
    movw 0x21 * 4, %ax
    movw %ax, %cs:old21
    movw 0x21 * 4 + 2, %ax
    movw %ax, %cs:old21 + 2
    cli
    movw $int21, 0x21 * 4
    movw %cs, 0x21 * 4 + 2
    movb $1, %cs:hooked
10:
    popw %ds
    popw %ax
    popf
    ret

int21:
    cmpb $0x4B, %ah
    je exec
    cmpb $0x4D, %ah
    je return_word
    ljmpw *%cs:old21

exec:
    sti
    pushw %ax
    movb $'S', %al
    outb %al, $0xE9
    movb %al, %cs:last
    movb %cs:depth, %al
    outb %al, $0xE9
    popw %ax
    incb %cs:depth
    pushf
    lcallw *%cs:old21
    decb %cs:depth               /* the carry stays as DOS left it */
    pushw %ax
    movb $'R', %al
    outb %al, $0xE9
    movb %al, %cs:last
    movb %cs:depth, %al
    outb %al, $0xE9
    popw %ax
    lretw $2

return_word:
    sti
    pushf
    lcallw *%cs:old21
    pushw %ax
    movb $'x', %al
    outb %al, $0xE9
    movb %cs:depth, %al
    outb %al, $0xE9
    popw %ax
    outb %al, $0xE9
    xchgb %al, %ah
    outb %al, $0xE9
    xchgb %al, %ah
    movb $'x', %cs:last
    lretw $2

old16:
    .word 0, 0
old15:
    .word 0, 0
old13:
    .word 0, 0
old21:
    .word 0, 0
hooked:
    .byte 0
depth:
    .byte 0
last:
    .byte 0
last_tick:
    .word 0
screen_sum:
    .word 0
sum_tick:
    .word 0
empties:
    .word 0
first_wait:
    .byte 0
