/* An MZ program in the small model: one code segment, and one data group
   (constants, data, uninitialised data, the hook's 8 KiB stack and the
   program's 16 KiB stack) in a segment of its own. Both start at offset 0;
   the file holds the 32-byte header, the code in whole paragraphs, then the
   initialised data. The start-up finds the data group's segment from CS,
   so the header needs no relocation; DOS sets SS:SP from the header and
   allocates exactly the memory the data group needs beyond the file. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)
SECTIONS {
  .mz 0 : AT(0) {
    SHORT(0x5A4D)
    SHORT(__file_size % 512)
    SHORT((__file_size + 511) / 512)
    SHORT(0)
    SHORT(2)
    SHORT(__alloc_paragraphs)
    SHORT(__alloc_paragraphs)
    SHORT(__code_paragraphs)
    SHORT(__stack_top)
    SHORT(0)
    SHORT(_start)
    SHORT(0)
    SHORT(0x1C)
    SHORT(0)
    LONG(0)
  }
  /* Storage the interrupt entries reach through CS lives with the code. */
  .text 0 : AT(0x20) { *(.text.startup) *(.text*) *(.csdata) }
  __code_size = SIZEOF(.text);
  __code_paragraphs = (__code_size + 15) / 16;
  /* Nothing lives at offset 0, where its address would read as a null
     pointer. */
  .data 0 : AT(0x20 + __code_paragraphs * 16) {
    . = 16;
    *(.rodata*) *(.data*)
    . = ALIGN(2);
  }
  __data_size = SIZEOF(.data);
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss*) *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
    __stacks = .;
    __hook_stack_bottom = .;
    . += 8192;
    __hook_stack_top = .;
    __stack_bottom = .;
    . += 16384;
    __stack_top = .;
  }
  __group_size = __stack_top;
  __group_paragraphs = (__group_size + 15) / 16;
  __file_size = 0x20 + __code_paragraphs * 16 + __data_size;
  __alloc_paragraphs = __group_paragraphs - (__data_size + 15) / 16;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
