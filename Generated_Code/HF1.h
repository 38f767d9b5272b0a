/* HF1: hard-fault capture. On a hard fault the exception frame and the
   fault status registers are recorded for a debugger, then the processor
   stops at a breakpoint. Nothing is printed, nothing is recovered. */
#ifndef HF1_H_
#define HF1_H_

#include "PE_Types.h"
#include "Upcalls.h" /* HF1_HardFaultHandler, HF1_HandlerC */

#ifdef __cplusplus
extern "C" {
#endif

/* The captured values: zero after reset, overwritten by every capture. */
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

/* Does nothing; called once at the end of start-up. */
void HF1_Init(void);

/* The System Control Block's fault registers in their address order
   (CFSR at 0xE000ED28 up to AFSR at 0xE000ED3C). */
typedef struct {
  uint32_t CFSR;
  uint32_t HFSR;
  uint32_t DFSR;
  uint32_t MMFAR;
  uint32_t BFAR;
  uint32_t AFSR;
} HF1_FaultRegs;

#ifdef __cplusplus
}
#endif

#endif /* HF1_H_ */
