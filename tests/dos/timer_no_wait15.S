/* A BIOS without the wait service: INT 15h function 86h comes back at
   once with the carry set; every other function goes on to the BIOS. */
    .code16
    .text
    .globl no_wait15
no_wait15:
    cmpb $0x86, %ah
    je 1f
    ljmpw *%cs:no_wait15_prior
1:
    incw %cs:no_wait15_refused
    pushw %bp
    movw %sp, %bp
    orw $1, 6(%bp)
    popw %bp
    iret

    .data
    .globl no_wait15_prior, no_wait15_refused
no_wait15_prior:
    .word 0, 0
no_wait15_refused:
    .word 0
