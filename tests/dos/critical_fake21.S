/* A stand-in for a diskette drive that fails: in front of DOS's INT 21h,
   function 39h (create a directory) meets a critical error numbered
   fake21_number and answers as DOS does once the INT 24h handler said
   Fail: carry set, error 83. Every other call goes on to DOS. */
    .code16
    .text
    .globl fake21
fake21:
    cmpb $0x39, %ah
    je 1f
    ljmpw *%cs:fake21_prior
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
    .globl fake21_prior, fake21_number, fake21_answer
fake21_prior:
    .word 0, 0
fake21_number:
    .word 0
fake21_answer:
    .byte 0xFF
