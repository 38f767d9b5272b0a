/* CPU component of the emulated Cortex-M4F board (QEMU mps2-an386): clocks,
   start-up, core register access. Same declarations as every board's Cpu.h. */
#ifndef CPU_H_
#define CPU_H_

#include "PE_Types.h"
#include "PE_Error.h"
#include "CortexM4.h"

/* The core executes one instruction per cycle of a 120 MHz clock, as the
   K60F's core: under QEMU's instruction counting (-icount shift=3, 8 ns per
   instruction) that is 125 MHz of emulated time, which keeps the busy waits
   close to the board's. SysTick, the UARTs and the timers run on the board's
   25 MHz system clock, so the kernel tick is 10 ms of emulated time. */
#define CPU_CORE_CLK_HZ    120000000UL /* core clock: instructions */
#define CPU_BUS_CLK_HZ     25000000UL  /* APB peripheral clock */
#define CPU_SYSTICK_CLK_HZ 25000000UL  /* clock SysTick counts */

#ifdef __cplusplus
extern "C" {
#endif

/* Initialises the processor settings and every component, interrupts masked. */
void PE_low_level_init(void);
/* Busy-waits at least `cycles` core clock cycles; never yields. */
void Cpu_SpinCycles(uint32_t cycles);
/* NMI entry; calls the event Cpu_OnNMIINT0. */
void Cpu_INT_NMIInterrupt(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "IrqMask.h" /* the core's scoped interrupt mask */
#endif

#endif /* CPU_H_ */
