/* KORVANE.EXE in the small memory model. The code segment and the data segment both start at
   offset 0 of their own segment; in the load module the data follows the code at the next
   paragraph. kv_dgroup_paras is that paragraph (the word that the one relocation fixes up).
   The zero-initialised data is part of the load module (the start-up does not clear it), and
   _heapbase ends it. Offset 0 of the data segment is kept unused so that no object has the
   address of a null pointer. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

kv_stack_reserve = 6144;

SECTIONS
{
  .text 0 : AT(0)
  {
    KEEP(*(.text.c0))
    *(.text .text.*)
  }
  kv_code_size = SIZEOF(.text);
  kv_dgroup_paras = (kv_code_size + 15) >> 4;

  .data 0 : AT(kv_dgroup_paras << 4)
  {
    LONG(0)
    *(.rodata .rodata.*)
    *(.data .data.*)
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(2);
    _heapbase = .;
  }
  kv_data_size = SIZEOF(.data);

  /* Static constructors would need a run time that the start-up does not have. */
  .ctors_check 0 (NOLOAD) : { *(.init_array .init_array.* .ctors .ctors.* .fini_array .fini_array.* .dtors .dtors.*) }
  ASSERT(SIZEOF(.ctors_check) == 0, "static constructors or destructors are not supported")

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.got .got.plt) *(.interp) }

  ASSERT(kv_code_size <= 0x10000, "code exceeds its 64 KB segment")
  ASSERT(kv_data_size <= 0x10000 - kv_stack_reserve, "static data leaves no room for the stack reserve")
}
