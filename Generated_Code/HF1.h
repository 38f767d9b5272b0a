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

#if !defined(__arm__)
/* Simulated board only: the fault registers as the host's fault path sets
   them before it calls HF1_HandlerC with the frame mapped from the host
   registers. */
extern volatile HF1_FaultRegs HF1_SimFaultRegs;
/* Simulated board only: sets HF1_SimFaultRegs to what the core would record
   for the host signal sig (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP) with
   si_code code at fault address addr; every fault arrives forced. */
void HF1_SimSetFaultFromSignal(int sig, int code, uint32_t addr);
/* Simulated board only: captures a fault of task code from a host signal
   handler's arguments (siginfo_t *, ucontext_t *): the fault registers as
   above, and a frame mapped from the host registers (see HF1.cpp); then
   HF1_HandlerC. The caller halts the board afterwards. */
void HF1_SimCaptureHostFault(int sig, const void *siginfo, const void *ucontext);
#endif

#ifdef __cplusplus
}
#endif

#endif /* HF1_H_ */
