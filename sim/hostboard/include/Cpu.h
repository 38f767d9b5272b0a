/* CPU component of the simulated board: clocks, start-up, core register
   access. Every board provides these declarations in its own Cpu.h. */
#ifndef CPU_H_
#define CPU_H_

#include "PE_Types.h"
#include "PE_Error.h"
#include "SimCpu.h"

#define CPU_CORE_CLK_HZ 120000000UL /* core clock */
#define CPU_BUS_CLK_HZ  60000000UL  /* bus clock */
/* Where the core's fault status registers are read (the simulated core's
   copy of the System Control Block's CFSR..AFSR). */
#define CPU_SCB_FAULT_REGS ((uintptr_t)SimCpu_FaultRegs())

/* Each pass of WAIT1's stepping loops costs board cycles (compare, subtract,
   branch), as it does on the core; the host's steps account them after the
   steps so a wait is never shorter than asked. */
#define WAIT1_HOST_LOOP_PASS_CYCLES 3U

#ifdef __cplusplus
extern "C" {
#endif

/* Initialises the processor settings and every component, interrupts masked. */
void PE_low_level_init(void);
/* Busy-waits at least `cycles` core clock cycles of board time; never yields. */
void Cpu_SpinCycles(uint32_t cycles);
/* NMI entry; calls the event Cpu_OnNMIINT0. */
void Cpu_INT_NMIInterrupt(void);

/* Core registers, as the CMSIS intrinsics name them. */
static inline uint32_t __get_PRIMASK(void) { return SimCpu_GetPRIMASK(); }
static inline void __set_PRIMASK(uint32_t v) { SimCpu_SetPRIMASK(v); }
static inline void __disable_irq(void) { SimCpu_SetPRIMASK(1U); }
static inline void __enable_irq(void) { SimCpu_SetPRIMASK(0U); }
static inline uint32_t __get_BASEPRI(void) { return SimCpu_GetBASEPRI(); }
static inline void __set_BASEPRI(uint32_t v) { SimCpu_SetBASEPRI(v); }

#define __DI() __disable_irq()
#define __EI() __enable_irq()

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "SimIrqMask.h" /* the core's scoped interrupt mask */
#endif

#endif /* CPU_H_ */
