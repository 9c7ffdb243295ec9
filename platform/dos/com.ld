/* A .COM image: everything in one segment from offset 100h, in the order
   code, constants, data, and the uninitialised data the start-up zeroes. */
OUTPUT_FORMAT(binary)
SECTIONS {
  . = 0x100;
  .text : { *(.text.startup) *(.text*) }
  .rodata : { *(.rodata*) }
  .data : { *(.data*) }
  __bss_start = .;
  .bss : { *(.bss*) *(COMMON) }
  __bss_end = .;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
