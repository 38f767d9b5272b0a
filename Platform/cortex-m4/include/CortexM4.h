/* Core register access of the Cortex-M4, as the CMSIS intrinsics name them,
   for the boards built around one. Included by each such board's Cpu.h. */
#ifndef CORTEXM4_H_
#define CORTEXM4_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Wraps single core instructions as forced-inline functions, so the mask, barrier and sleep
   operations cost no call. A critical section reads PRIMASK, disables interrupts, then writes the
   saved value back, as IrqMask does. The memory clobbers keep the compiler from moving memory
   accesses across the mask changes. */
static inline __attribute__((always_inline)) uint32_t __get_PRIMASK(void) {
  uint32_t v;
  __asm volatile("mrs %0, primask" : "=r"(v));
  return v;
}
/* Writing back a saved 1 keeps interrupts masked, so an inner section cannot unmask its outer one. */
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
/* 0 masks nothing; with four priority bits, 0x80 holds off levels 8 to 15. */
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
static inline __attribute__((always_inline)) void __DSB(void) {
  __asm volatile("dsb" ::: "memory");
}
/* Flushes the pipeline, so later instructions see a completed change such as enabling the FPU. */
static inline __attribute__((always_inline)) void __ISB(void) {
  __asm volatile("isb" ::: "memory");
}
/* A pending interrupt wakes the core even under PRIMASK, but its handler waits for unmasking. */
static inline __attribute__((always_inline)) void __WFI(void) {
  __asm volatile("wfi" ::: "memory");
}
static inline __attribute__((always_inline)) void __BKPT(void) { __asm volatile("bkpt #0"); }

#define __DI() __disable_irq()
/* Unmasks unconditionally, whatever mask was set before __DI. */
#define __EI() __enable_irq()

#ifdef __cplusplus
}
#endif

#endif /* CORTEXM4_H_ */
