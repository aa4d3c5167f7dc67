/* KORVANE.EXE in a medium memory model: two code segments and one data segment, each starting at
   offset 0 of its own segment. In the load module the first code segment (the start-up first)
   is at 0, the second at the next paragraph, kv_code2_paras, and the data at the paragraph after
   it, kv_dgroup_paras (the word that the one relocation fixes up). The second code segment holds
   the input sections that segsplit.py renamed to .kvseg2.*: the engine, its copies of the small
   leaf routines, and the thunks that lead out of it; the first also holds the read-only tables
   marked KV_CODE_TEXT (platform.h), section .kvtext. The engine's read-only data, data and
   zero-initialised data join everyone else's in the data segment.
   The zero-initialised data is part of the load module (the start-up does not clear it), and
   _heapbase ends it. Offset 0 of the data segment is kept unused so that no object has the
   address of a null pointer.
   A code segment larger than 64 KB is reported by segsplit.py's size table, which also keeps
   the budget; the assertions here only stop a link that could not run at all. */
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
    *(.kvtext)
  }
  kv_code1_size = SIZEOF(.text);
  kv_code2_paras = (kv_code1_size + 15) >> 4;

  .text2 0 : AT(kv_code2_paras << 4)
  {
    *(.kvseg2.text .kvseg2.text.*)
  }
  kv_code2_size = SIZEOF(.text2);
  kv_dgroup_paras = ((kv_code2_paras << 4) + kv_code2_size + 15) >> 4;

  .data 0 : AT(kv_dgroup_paras << 4)
  {
    LONG(0)
    *(.rodata .rodata.* .kvseg2.rodata .kvseg2.rodata.*)
    *(.data .data.* .kvseg2.data .kvseg2.data.*)
    *(.bss .bss.* .kvseg2.bss .kvseg2.bss.*)
    *(COMMON)
    . = ALIGN(2);
    _heapbase = .;
  }
  kv_data_size = SIZEOF(.data);

  /* Static constructors would need a run time that the start-up does not have. */
  .ctors_check 0 (NOLOAD) : { *(.init_array .init_array.* .ctors .ctors.* .fini_array .fini_array.* .dtors .dtors.*
                                .kvseg2.init_array .kvseg2.init_array.* .kvseg2.ctors .kvseg2.ctors.*
                                .kvseg2.fini_array .kvseg2.fini_array.* .kvseg2.dtors .kvseg2.dtors.*) }
  ASSERT(SIZEOF(.ctors_check) == 0, "static constructors or destructors are not supported")

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr .kvseg2.eh_frame) *(.got .got.plt) *(.interp) }

  ASSERT(kv_data_size <= 0x10000 - kv_stack_reserve, "static data leaves no room for the stack reserve")
}
