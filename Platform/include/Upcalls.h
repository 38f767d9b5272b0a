/* What a board reaches upward: entries defined by the application (its
   components and events) and the hard-fault record, the same on every
   board. A board includes this header instead of component headers. */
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

/* What HF1_HandlerC captured, as a debugger reads it (the simulated board
   shows it itself): zero after reset, overwritten by every capture. */
extern volatile uint32_t stacked_r0;  /* frame word 0 */
extern volatile uint32_t stacked_r1;  /* frame word 1 */
extern volatile uint32_t stacked_r2;  /* frame word 2 */
extern volatile uint32_t stacked_r3;  /* frame word 3 */
extern volatile uint32_t stacked_r12; /* frame word 4 */
extern volatile uint32_t stacked_lr;  /* frame word 5: lr of the interrupted code */
extern volatile uint32_t stacked_pc;  /* frame word 6: return address */
extern volatile uint32_t stacked_psr; /* frame word 7: xPSR */
extern volatile uint32_t _CFSR;       /* Configurable Fault Status Register */
extern volatile uint32_t _HFSR;       /* HardFault Status Register */
extern volatile uint32_t _DFSR;       /* Debug Fault Status Register */
extern volatile uint32_t _AFSR;       /* Auxiliary Fault Status Register */
extern volatile uint32_t _MMAR;       /* MemManage Fault Address Register */
extern volatile uint32_t _BFAR;       /* BusFault Address Register */

#ifdef __cplusplus
}
#endif

#endif /* UPCALLS_H_ */
