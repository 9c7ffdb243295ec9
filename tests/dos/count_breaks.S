/* An INT 23h that counts the breaks it is given and lets the program go
   on, as a handler that returns to DOS does. */
    .code16
    .text
    .globl count_breaks
count_breaks:
    incw %cs:count_breaks_seen
    iret

    .data
    .globl count_breaks_seen
count_breaks_seen:
    .word 0
