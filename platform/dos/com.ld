/* A .COM image: everything in one segment from offset 100h, in the order
   code, constants, data, and the uninitialised data the start-up zeroes,
   the hook's 8 KiB stack among it when the program has the INT 21h hook;
   the program's stack is the rest of the segment. */
OUTPUT_FORMAT(binary)
SECTIONS {
  . = 0x100;
  .text : { *(.text.startup) *(.text*) *(.csdata) }
  .rodata : { *(.rodata*) }
  .data : { *(.data*) }
  __bss_start = .;
  .bss : {
    *(.bss*) *(COMMON)
    __hook_stack_bottom = .;
    . += DEFINED(kestral_hook21) ? 8192 : 0;
    __hook_stack_top = .;
  }
  __bss_end = .;
  __stack_top = 0xFFFE;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
