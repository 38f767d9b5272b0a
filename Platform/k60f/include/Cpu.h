/* CPU component of the K60F board (MK60FN1M0VLQ12): clocks, start-up, core
   register access. Same declarations as every board's Cpu.h. */
#ifndef CPU_H_
#define CPU_H_

#include "PE_Types.h"
#include "PE_Error.h"
#include "CortexM4.h"

#define CPU_CORE_CLK_HZ 120000000UL /* core clock, from the 50 MHz clock through PLL0 */
#define CPU_BUS_CLK_HZ  60000000UL  /* bus clock */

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
