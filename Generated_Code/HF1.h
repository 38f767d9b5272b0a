/* HF1: hard-fault capture. On a hard fault the exception frame and the
   fault status registers are recorded for a debugger, then the processor
   stops at a breakpoint. Nothing is printed, nothing is recovered. */
#ifndef HF1_H_
#define HF1_H_

#include "PE_Types.h"
#include "Upcalls.h" /* HF1_HardFaultHandler, HF1_HandlerC, the captured values */

#ifdef __cplusplus
extern "C" {
#endif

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
