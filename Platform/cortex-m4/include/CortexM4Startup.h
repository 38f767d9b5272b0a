/* Start-up pieces shared by the Cortex-M4 boards: the vector entry type and
   the default interrupt handler. Board-private (start-up code only). */
#ifndef CORTEXM4_STARTUP_H_
#define CORTEXM4_STARTUP_H_

#include <stdint.h>

extern "C" {
/* Top of the main stack (linker script). */
extern uint32_t __StackTop;
/* Reset entry: stack, __init_hardware, data, FPU, static initialisers, main. */
void __thumb_startup(void) __attribute__((naked, noreturn));
/* The board's clock and vector table set-up, first thing after reset. */
void __init_hardware(void);

union CortexM4Vector {
  void (*handler)(void);
  const void *stack;
};

/* The kernel port's exception handlers. The vector table refers to them
   strongly: an image without them does not link (images without the kernel
   link NoKernel.cpp instead). */
void vPortSVCHandler(void);
void xPortPendSVHandler(void);
void xPortSysTickHandler(void);
}

/* The 16 core entries of a vector table: main stack, reset, NMI, hard fault,
   the kernel port's SVCall, PendSV and SysTick, and a default handler named
   after each other core exception (the board defines those). */
#define CORTEX_M4_CORE_VECTORS                                                                     \
  {.stack = &__StackTop}, {__thumb_startup}, {Cpu_INT_NMIInterrupt}, {HF1_HardFaultHandler},       \
      {Cpu_ivINT_Mem_Manage_Fault}, {Cpu_ivINT_Bus_Fault}, {Cpu_ivINT_Usage_Fault},                \
      {Cpu_ivINT_Reserved7}, {Cpu_ivINT_Reserved8}, {Cpu_ivINT_Reserved9}, {Cpu_ivINT_Reserved10}, \
      {vPortSVCHandler}, {Cpu_ivINT_DebugMonitor}, {Cpu_ivINT_Reserved13}, {xPortPendSVHandler},   \
      {xPortSysTickHandler},

/* A default handler: aligns the stack to 8 bytes, stops at a breakpoint so
   an attached debugger names the vector, and returns from the exception.
   Without a debugger the breakpoint escalates to a hard fault. */
#define CPU_DEFAULT_HANDLER(name)                                                                  \
  extern "C" __attribute__((naked, used)) void Cpu_ivINT_##name(void) {                            \
    __asm volatile("mov r0, sp        \n"                                                          \
                   "bic r1, r0, #7    \n"                                                          \
                   "mov sp, r1        \n"                                                          \
                   "push {r0, lr}     \n"                                                          \
                   "bkpt #0           \n"                                                          \
                   "pop {r0, lr}      \n"                                                          \
                   "mov sp, r0        \n"                                                          \
                   "bx lr             \n");                                                        \
  }

#endif /* CORTEXM4_STARTUP_H_ */
