/* CPU component of the emulated Cortex-M4F board (QEMU mps2-an386): clocks,
   start-up, core register access. Same declarations as every board's Cpu.h. */
#ifndef CPU_H_
#define CPU_H_

#include "PE_Types.h"
#include "PE_Error.h"

/* The board's system clock drives the core and SysTick (QEMU models 25 MHz);
   the kernel tick divides it down to 10 ms as on the K60F. */
#define CPU_CORE_CLK_HZ 25000000UL   /* core clock */
#define CPU_BUS_CLK_HZ  25000000UL   /* APB peripheral clock */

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
