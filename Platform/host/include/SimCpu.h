/* The simulated Cortex-M4 core of the host board (host only).
   One processor: exactly one context (a task, or an interrupt handler on the
   main stack) runs board code at a time. An interrupt controller with 16
   priority levels (0 most urgent), a PRIMASK that masks every level and a
   BASEPRI that masks levels numerically >= BASEPRI>>4 (the kernel uses 0x50).
   Device models in other host threads pend interrupts; a pending interrupt
   runs once, asynchronously to task code, as soon as the masks allow. */
#ifndef SIMCPU_H_
#define SIMCPU_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt lines of the simulated board. */
enum {
  SIM_IRQ_PENDSV = 0,   /* context switch request, level 15 */
  SIM_IRQ_SYSTICK,      /* kernel tick, level 15 */
  SIM_IRQ_UART5,        /* AS1 receive/transmit, level 8 */
  SIM_IRQ_SDHC,         /* SD host controller, level 8 */
  SIM_IRQ_CONTROL,      /* simulator control requests that must run on the CPU */
  SIM_IRQ_COUNT
};

typedef void (*SimIsr)(void);

/* Installs the handler of line irq at priority level 0..15. */
void SimCpu_SetIsr(unsigned irq, unsigned level, SimIsr isr);
/* Marks line irq pending; callable from any host thread. */
void SimCpu_Pend(unsigned irq);

/* Core masks, as the MRS/MSR instructions see them. */
uint32_t SimCpu_GetPRIMASK(void);
void SimCpu_SetPRIMASK(uint32_t v);
uint32_t SimCpu_GetBASEPRI(void);
void SimCpu_SetBASEPRI(uint32_t v);
/* Nonzero while an interrupt handler runs (IPSR != 0). */
int SimCpu_InHandler(void);
/* WFI: the calling context sleeps until an interrupt is pending. */
void SimCpu_WaitForInterrupt(void);

#ifdef __cplusplus
}
#endif

#endif /* SIMCPU_H_ */
