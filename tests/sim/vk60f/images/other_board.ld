/* The core's test program linked as for another Cortex-M board: one .text
   from address 0, its vector table running on into code over 0x400..0x40F,
   where the K60F reads its flash configuration field. */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 1024K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}
ENTRY(reset_entry)
SECTIONS
{
  .text : { KEEP(*(.vectors)) KEEP(*(.cfm)) *(.text .text.*) *(.rodata .rodata.*) } > FLASH
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) } > RAM
  main_stack_top = ORIGIN(RAM) + LENGTH(RAM);
  process_stack_top = ORIGIN(RAM) + LENGTH(RAM) - 0x1000;
}
