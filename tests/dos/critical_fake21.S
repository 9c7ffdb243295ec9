/* A stand-in for a diskette drive that fails: in front of DOS's INT 21h,
   function 39h (create a directory) meets a critical error numbered
   fake21_number and answers as DOS does once the INT 24h handler said
   Fail: carry set, error 83. While fake21_old_dos is set, function 3Ch
   (create a file) meets it as DOS before 3.1 raises it, offering no
   answer in AH; after the handler's Ignore the create goes on to DOS and
   succeeds, its handle noted in fake21_handle. Every other call goes on
   to DOS. */
    .code16
    .text
    .globl fake21
fake21:
    cmpb $0x39, %ah
    je 1f
    cmpb $0x3C, %ah
    jne 4f
    testb $1, %cs:fake21_old_dos
    jnz 5f
4:
    ljmpw *%cs:fake21_prior
5:
    pushw %ax
    pushw %di
    movw %cs:fake21_number, %di
    movb $0x00, %ah
    int $0x24
    movb %al, %cs:fake21_answer
    popw %di
    popw %ax
    pushfw
    lcallw *%cs:fake21_prior
    movw %ax, %cs:fake21_handle
    /* DOS's carry into the flags iret takes. */
    pushw %bp
    movw %sp, %bp
    jc 6f
    andw $0xFFFE, 6(%bp)
    popw %bp
    iret
6:
    orw $1, 6(%bp)
    popw %bp
    iret
1:
    pushw %di
    movw %cs:fake21_number, %di
    movb $0x39, %ah                     /* Fail, Retry, Ignore allowed; a write */
    int $0x24
    movb %al, %cs:fake21_answer
    popw %di
    movw $83, %ax
    pushw %bp
    movw %sp, %bp
    orw $1, 6(%bp)
    popw %bp
    iret

    .data
    .globl fake21_prior, fake21_number, fake21_answer, fake21_old_dos, fake21_handle
fake21_prior:
    .word 0, 0
fake21_number:
    .word 0
fake21_answer:
    .byte 0xFF
fake21_old_dos:
    .byte 0
fake21_handle:
    .word 0xFFFF
