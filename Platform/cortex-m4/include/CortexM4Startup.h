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
}

union CortexM4Vector {
  void (*handler)(void);
  const void *stack;
};

/* A default handler: aligns the stack to 8 bytes, stops at a breakpoint so
   an attached debugger names the vector, and returns from the exception.
   Without a debugger the breakpoint escalates to a hard fault. */
#define CPU_DEFAULT_HANDLER(name)                                          \
  extern "C" __attribute__((naked, used)) void Cpu_ivINT_##name(void) {    \
    __asm volatile(                                                        \
        "mov r0, sp        \n"                                             \
        "bic r1, r0, #7    \n"                                             \
        "mov sp, r1        \n"                                             \
        "push {r0, lr}     \n"                                             \
        "bkpt #0           \n"                                             \
        "pop {r0, lr}      \n"                                             \
        "mov sp, r0        \n"                                             \
        "bx lr             \n");                                           \
  }

#endif /* CORTEXM4_STARTUP_H_ */
