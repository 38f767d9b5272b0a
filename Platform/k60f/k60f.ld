/* MK60FN1M0VLQ12: 1 MB of program flash at 0, 128 KB of RAM in two blocks of
   64 KB meeting at 0x20000000 (SRAM_L below, SRAM_U above). */
MEMORY
{
  FLASH_VECT  (rx)  : ORIGIN = 0x00000000, LENGTH = 0x400
  FLASH_CFG   (rx)  : ORIGIN = 0x00000400, LENGTH = 0x10
  FLASH       (rx)  : ORIGIN = 0x00000410, LENGTH = 1024K - 0x410
  RAM_L       (rwx) : ORIGIN = 0x1FFF0000, LENGTH = 64K
  RAM_U       (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}

ENTRY(__thumb_startup)

/* Data and zeroed data from the bottom of the lower SRAM block, the main
   stack at its top (the initial stack pointer is 0x20000000): nothing
   straddles the boundary between the two blocks, which one access may not
   cross. The upper block is free. */
__main_stack_size = 0x800;

SECTIONS
{
  .vectortable :
  {
    KEEP(*(.vectortable))
  } > FLASH_VECT

  .cfmconfig :
  {
    KEEP(*(.cfmconfig))
  } > FLASH_CFG

  .text :
  {
    *(.text .text.*)
    KEEP(*(.rodata.FreeRTOSDebugConfig)) /* read by debuggers only */
    KEEP(*(.rodata.BoardRecord))         /* read by the virtual K60F only */
    *(.rodata .rodata.*)
    KEEP(*(.init))
    KEEP(*(.fini))
    . = ALIGN(4);
  } > FLASH

  .ARM.exidx :
  {
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
  } > FLASH

  .init_array :
  {
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > FLASH

  .data :
  {
    . = ALIGN(4);
    __data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end = .;
  } > RAM_L AT > FLASH
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > RAM_L

  .stack ORIGIN(RAM_L) + LENGTH(RAM_L) - __main_stack_size (NOLOAD) :
  {
    __StackLimit = .;
    . += __main_stack_size;
    __StackTop = .;
  } > RAM_L

  end = .;
  __end__ = .;
  ASSERT(__bss_end <= __StackLimit, "data and bss run into the main stack")
  ASSERT(ADDR(.cfmconfig) == 0x400 && SIZEOF(.cfmconfig) == 16,
         "the flash configuration field must be the 16 bytes at 0x400")
}
