/* Memory of the K60F (MK60FN1M0VLQ12): 1 MB of flash and 128 KB of RAM, laid
   out on the emulated board so that what links here fits the real part. */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 1024K
  RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 128K
}

ENTRY(__thumb_startup)

/* The main stack (start-up code, interrupts, the kernel before the first
   task) sits at the bottom of RAM: an overflow runs into unmapped memory and
   faults instead of corrupting data. */
__main_stack_size = 0x800;

SECTIONS
{
  .text :
  {
    KEEP(*(.vectortable))
    *(.text .text.*)
    KEEP(*(.rodata.FreeRTOSDebugConfig)) /* read by debuggers only */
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

  .stack (NOLOAD) :
  {
    . = ALIGN(8);
    __StackLimit = .;
    . += __main_stack_size;
    . = ALIGN(8);
    __StackTop = .;
  } > RAM

  .data :
  {
    . = ALIGN(4);
    __data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end = .;
  } > RAM AT > FLASH
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > RAM

  /* Nothing may use newlib's heap; the kernel has its own. */
  end = .;
  __end__ = .;
}
