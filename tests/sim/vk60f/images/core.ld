/* Test programs of the virtual K60F's core: flash at 0, data in SRAM_L. */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 1024K
  RAM   (rwx) : ORIGIN = 0x1FFF0000, LENGTH = 64K
}
ENTRY(reset_entry)
SECTIONS
{
  .vectors : { KEEP(*(.vectors)) } > FLASH
  .cfm 0x400 : { KEEP(*(.cfm)) } > FLASH
  .text : { *(.text .text.*) *(.rodata .rodata.*) } > FLASH
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) } > RAM
  main_stack_top = ORIGIN(RAM) + LENGTH(RAM);
  process_stack_top = ORIGIN(RAM) + LENGTH(RAM) - 0x1000;
}
