/* CPU component of the emulated Cortex-M4F board (QEMU mps2-an386): clocks,
   start-up, core register access. Same declarations as every board's Cpu.h. */
#ifndef CPU_H_
#define CPU_H_

#include "PE_Types.h"
#include "PE_Error.h"

/* The core executes one instruction per cycle of a 120 MHz clock, as the
   K60F's core: under QEMU's instruction counting (-icount shift=3, 8 ns per
   instruction) that is 125 MHz of emulated time, which keeps the busy waits
   close to the board's. SysTick, the UARTs and the timers run on the board's
   25 MHz system clock, so the kernel tick is 10 ms of emulated time. */
#define CPU_CORE_CLK_HZ    120000000UL  /* core clock: instructions */
#define CPU_BUS_CLK_HZ      25000000UL  /* APB peripheral clock */
#define CPU_SYSTICK_CLK_HZ  25000000UL  /* clock SysTick counts */

#ifdef __cplusplus
extern "C" {
#endif

/* Initialises the processor settings and every component, interrupts masked. */
void PE_low_level_init(void);
/* Busy-waits at least `cycles` core clock cycles; never yields. */
void Cpu_SpinCycles(uint32_t cycles);
/* NMI entry; calls the event Cpu_OnNMIINT0. */
void Cpu_INT_NMIInterrupt(void);

/* Core registers, as the CMSIS intrinsics name them. */
static inline __attribute__((always_inline)) uint32_t __get_PRIMASK(void) {
  uint32_t v;
  __asm volatile("mrs %0, primask" : "=r"(v));
  return v;
}
static inline __attribute__((always_inline)) void __set_PRIMASK(uint32_t v) {
  __asm volatile("msr primask, %0" ::"r"(v) : "memory");
}
static inline __attribute__((always_inline)) void __disable_irq(void) {
  __asm volatile("cpsid i" ::: "memory");
}
static inline __attribute__((always_inline)) void __enable_irq(void) {
  __asm volatile("cpsie i" ::: "memory");
}
static inline __attribute__((always_inline)) uint32_t __get_BASEPRI(void) {
  uint32_t v;
  __asm volatile("mrs %0, basepri" : "=r"(v));
  return v;
}
static inline __attribute__((always_inline)) void __set_BASEPRI(uint32_t v) {
  __asm volatile("msr basepri, %0" ::"r"(v) : "memory");
}
static inline __attribute__((always_inline)) uint32_t __get_IPSR(void) {
  uint32_t v;
  __asm volatile("mrs %0, ipsr" : "=r"(v));
  return v;
}
static inline __attribute__((always_inline)) uint32_t __get_MSP(void) {
  uint32_t v;
  __asm volatile("mrs %0, msp" : "=r"(v));
  return v;
}
static inline __attribute__((always_inline)) uint32_t __get_PSP(void) {
  uint32_t v;
  __asm volatile("mrs %0, psp" : "=r"(v));
  return v;
}
static inline __attribute__((always_inline)) void __DSB(void) { __asm volatile("dsb" ::: "memory"); }
static inline __attribute__((always_inline)) void __ISB(void) { __asm volatile("isb" ::: "memory"); }
static inline __attribute__((always_inline)) void __WFI(void) { __asm volatile("wfi" ::: "memory"); }
static inline __attribute__((always_inline)) void __BKPT(void) { __asm volatile("bkpt #0"); }

#define __DI() __disable_irq()
#define __EI() __enable_irq()

#ifdef __cplusplus
}
#endif

#endif /* CPU_H_ */
