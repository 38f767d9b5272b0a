/* What a board calls upward: entries defined by the application (its
   components and events), the same on every board. A board includes this
   header instead of component headers. */
#ifndef UPCALLS_H_
#define UPCALLS_H_

#include "PE_Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Start-up, from the board's PE_low_level_init, interrupts masked. */

/* First step of the component initialisation: masks every maskable
   interrupt (PRIMASK) and stops the tick timer; the kernel unmasks them when
   it starts the first task. */
void FRTOS1_Init(void);
/* Initialises every component in the components' fixed order; called once
   the board has set up its processor. */
void PE_InitComponents(void);

/* Faults and the NMI. */

/* Hard-fault vector of the Cortex-M4 boards: no prologue; passes MSP or PSP
   (bit 2 of EXC_RETURN) to HF1_HandlerC with the exception return value
   still in lr. */
void HF1_HardFaultHandler(void);
/* Records the eight-word frame at hardfault_args and the fault registers,
   then stops at a breakpoint; returns if a debugger lets it continue. The
   simulated board's fault path calls it with a frame of its own. */
void HF1_HandlerC(uint32_t *hardfault_args);
/* NMI event, from the board's NMI entry. */
void Cpu_OnNMIINT0(void);

#ifdef __cplusplus
}
#endif

#endif /* UPCALLS_H_ */
