/* The master boot record of kestral-qemu's hard disk. Before it starts the
   active partition's boot sector, as any master boot record does, it puts
   the PC's reporter at the top of conventional memory: the BIOS's memory
   size (0040:0013) is lowered by the reporter's kilobyte, or to the size
   the run asks for, as disk overlays and boot managers have always done,
   so DOS never hands that memory out. The reporter sits in the sectors
   between this one and the partition, which no DOS uses. */
    .code16
    .text
    .globl _start
_start:
    cli
    xorw %ax, %ax
    movw %ax, %ss
    movw $0x7C00, %sp
    movw %ax, %ds
    movw %ax, %es
    sti
    cld
    /* Out of the way of the partition's boot sector, which comes to 7C00. */
    movw $0x7C00, %si
    movw $0x0600, %di
    movw $256, %cx
    rep movsw
    ljmp $0, $moved
moved:
    movb %dl, boot_drive
    int $0x12
    /* The memory DOS is to see: the size asked for when the reporter fits
       above it, else what the BIOS has less the reporter's kilobyte. */
    movw memory_kb, %bx
    movw %bx, %cx
    incw %cx
    cmpw %ax, %cx
    jbe 1f
    movw %ax, %bx
    decw %bx
1:
    movw %bx, 0x413
    shlw $6, %bx
    movw %bx, %es
    movw %bx, reporter_segment
    movw $0x0202, %ax        /* read 2 sectors: the reporter, its kilobyte */
    movw $0x0002, %cx        /* cylinder 0, sector 2 */
    xorb %dh, %dh
    movb boot_drive, %dl
    xorw %bx, %bx
    int $0x13
    jc no_reporter
    lcallw *reporter_entry
    jmp boot
no_reporter:
    /* The PC still boots; the host notices that no reporter speaks. */
    int $0x12
    incw %ax
    movw %ax, 0x413
boot:
    movw $0x0600 + 446, %si
    movw $4, %cx
2:
    testb $0x80, (%si)
    jnz found
    addw $16, %si
    loop 2b
    movw $no_partition, %si
    jmp say
found:
    xorw %ax, %ax
    movw %ax, %es
    movw $0x7C00, %bx
    movw $0x0201, %ax
    movb 1(%si), %dh
    movw 2(%si), %cx
    movb boot_drive, %dl
    int $0x13
    jc read_failed
    cmpw $0xAA55, 0x7DFE
    jne read_failed
    movb boot_drive, %dl
    ljmp $0, $0x7C00
read_failed:
    movw $cannot_read, %si
say:
    lodsb
    testb %al, %al
    jz halt
    movb $0x0E, %ah
    movw $7, %bx
    int $0x10
    jmp say
halt:
    hlt
    jmp halt

no_partition:
    .asciz "No active partition"
cannot_read:
    .asciz "Cannot read the boot sector"
boot_drive:
    .byte 0x80
reporter_entry:
    .word 0
reporter_segment:
    .word 0

    /* The host sets the memory DOS is to see, in kilobytes. */
    .org 436
memory_kb:
    .word 640
