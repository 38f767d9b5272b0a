/* HF1: hard-fault capture. */
#include "HF1.h"

#include "Cpu.h"

/* The core's System Control Block; a board whose core is simulated names in
   its Cpu.h where the fault registers are read instead. */
#ifndef CPU_SCB_FAULT_REGS
#define CPU_SCB_FAULT_REGS 0xE000ED28UL
#endif

extern "C" {

volatile uint32_t stacked_r0;
volatile uint32_t stacked_r1;
volatile uint32_t stacked_r2;
volatile uint32_t stacked_r3;
volatile uint32_t stacked_r12;
volatile uint32_t stacked_lr;
volatile uint32_t stacked_pc;
volatile uint32_t stacked_psr;
volatile uint32_t _CFSR;
volatile uint32_t _HFSR;
volatile uint32_t _DFSR;
volatile uint32_t _AFSR;
volatile uint32_t _MMAR;
volatile uint32_t _BFAR;

void HF1_Init(void) {}

} // extern "C"

namespace {

inline volatile HF1_FaultRegs &FaultRegs() {
  return *reinterpret_cast<volatile HF1_FaultRegs *>(CPU_SCB_FAULT_REGS);
}

} // namespace

#if defined(__arm__)
/* Naked: the frame must be taken from the stack as the hardware left it,
   and lr must still hold EXC_RETURN when HF1_HandlerC returns. */
extern "C" __attribute__((naked)) void HF1_HardFaultHandler(void) {
  __asm volatile("tst lr, #4        \n"
                 "ite eq            \n"
                 "mrseq r0, msp     \n"
                 "mrsne r0, psp     \n"
                 "b HF1_HandlerC    \n");
}
#endif

/* Kept out of line and un-inlined so a debugger finds its breakpoint and the
   naked entry can branch to it by name. */
extern "C" __attribute__((noinline, used)) void HF1_HandlerC(uint32_t *hardfault_args) {
  stacked_r0 = hardfault_args[0];
  stacked_r1 = hardfault_args[1];
  stacked_r2 = hardfault_args[2];
  stacked_r3 = hardfault_args[3];
  stacked_r12 = hardfault_args[4];
  stacked_lr = hardfault_args[5];
  stacked_pc = hardfault_args[6];
  stacked_psr = hardfault_args[7];

  volatile HF1_FaultRegs &scb = FaultRegs();
  _CFSR = scb.CFSR;
  _HFSR = scb.HFSR;
  _DFSR = scb.DFSR;
  _AFSR = scb.AFSR;
  _MMAR = scb.MMFAR;
  _BFAR = scb.BFAR;

#if defined(__arm__)
  __asm volatile("bkpt #0");
#endif
  /* Without a breakpoint instruction (a simulated core) the caller halts
     the board after the capture. */
}
