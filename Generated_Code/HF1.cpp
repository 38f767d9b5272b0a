/* HF1: hard-fault capture. */
#include "HF1.h"

#if !defined(__arm__)
#include <signal.h>
#include <ucontext.h>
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

#if !defined(__arm__)
volatile HF1_FaultRegs HF1_SimFaultRegs;

void HF1_SimSetFaultFromSignal(int sig, int code, uint32_t addr) {
  constexpr uint32_t kDaccViol = 1U << 1; /* MemManage: data access violation */
  constexpr uint32_t kMmarValid = 1U << 7;
  constexpr uint32_t kPreciseErr = 1U << 9; /* BusFault: precise data bus error */
  constexpr uint32_t kBfarValid = 1U << 15;
  constexpr uint32_t kUndefInstr = 1U << 16; /* UsageFault: undefined instruction */
  constexpr uint32_t kDivByZero = 1U << 25;  /* UsageFault: divide by zero */
  constexpr uint32_t kForced = 1U << 30;     /* HFSR: escalated to hard fault */
  constexpr uint32_t kDebugEvt = 1U << 31;   /* HFSR: debug event */
  constexpr uint32_t kBkpt = 1U << 1;        /* DFSR: breakpoint */
  HF1_SimFaultRegs.CFSR = 0;
  HF1_SimFaultRegs.HFSR = kForced;
  HF1_SimFaultRegs.DFSR = 0;
  HF1_SimFaultRegs.MMFAR = 0;
  HF1_SimFaultRegs.BFAR = 0;
  HF1_SimFaultRegs.AFSR = 0;
  switch (sig) {
  case SIGSEGV:
    HF1_SimFaultRegs.CFSR = kDaccViol | kMmarValid;
    HF1_SimFaultRegs.MMFAR = addr;
    break;
  case SIGBUS:
    HF1_SimFaultRegs.CFSR = kPreciseErr | kBfarValid;
    HF1_SimFaultRegs.BFAR = addr;
    break;
  case SIGILL:
    HF1_SimFaultRegs.CFSR = kUndefInstr;
    break;
  case SIGFPE:
    /* Integer division traps; the core has no FP exception trap. */
    HF1_SimFaultRegs.CFSR = (code == FPE_INTDIV || code == FPE_INTOVF) ? kDivByZero : kUndefInstr;
    break;
  case SIGTRAP:
    /* A breakpoint without a debugger (a default interrupt handler). */
    HF1_SimFaultRegs.HFSR = kForced | kDebugEvt;
    HF1_SimFaultRegs.DFSR = kBkpt;
    break;
  default:
    break;
  }
}

/* The host's registers in the places of the core's exception frame:
   r0..r3 and r12 from the first general registers (on x86-64 the argument
   registers rdi, rsi, rdx, rcx, r8, as r0..r3 carry arguments on the core;
   on i386 eax, edx, ecx, ebx, esi), pc from the instruction pointer, lr the
   caller's return address found through the frame pointer (0 when the frame
   pointer does not point into the stack just above the stack pointer), xPSR
   the condition flags N Z C V from the host's flags with the Thumb bit and no
   exception number, as a task's frame shows them. */
void HF1_SimCaptureHostFault(int sig, const void *siginfo, const void *ucontext) {
  const auto *info = static_cast<const siginfo_t *>(siginfo);
  const auto *uc = static_cast<const ucontext_t *>(ucontext);
  const uintptr_t addr = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0U;
  HF1_SimSetFaultFromSignal(sig, info != nullptr ? info->si_code : 0, static_cast<uint32_t>(addr));

  uint32_t frame[8] = {};
  if (uc != nullptr) {
    const greg_t *g = uc->uc_mcontext.gregs;
#if defined(__x86_64__)
    const greg_t regs[5] = {g[REG_RDI], g[REG_RSI], g[REG_RDX], g[REG_RCX], g[REG_R8]};
    const uintptr_t pc = static_cast<uintptr_t>(g[REG_RIP]);
    const uintptr_t sp = static_cast<uintptr_t>(g[REG_RSP]);
    const uintptr_t fp = static_cast<uintptr_t>(g[REG_RBP]);
    const uint32_t flags = static_cast<uint32_t>(g[REG_EFL]);
#else
    const greg_t regs[5] = {g[REG_EAX], g[REG_EDX], g[REG_ECX], g[REG_EBX], g[REG_ESI]};
    const uintptr_t pc = static_cast<uintptr_t>(g[REG_EIP]);
    const uintptr_t sp = static_cast<uintptr_t>(g[REG_ESP]);
    const uintptr_t fp = static_cast<uintptr_t>(g[REG_EBP]);
    const uint32_t flags = static_cast<uint32_t>(g[REG_EFL]);
#endif
    for (unsigned i = 0; i < 5; ++i)
      frame[i] = static_cast<uint32_t>(regs[i]);
    /* Only a frame pointer into the live stack is followed (its own task's
       stack, which is mapped), never an arbitrary value. */
    constexpr uintptr_t kFrameWindow = 64U * 1024U;
    if (fp >= sp && fp - sp < kFrameWindow && fp % sizeof(uintptr_t) == 0U) {
      frame[5] = static_cast<uint32_t>(reinterpret_cast<const uintptr_t *>(fp)[1]);
    }
    frame[6] = static_cast<uint32_t>(pc);
    constexpr uint32_t kCarry = 1U << 0, kZero = 1U << 6, kSign = 1U << 7, kOverflow = 1U << 11;
    uint32_t psr = 1U << 24; /* Thumb */
    if (flags & kSign)
      psr |= 1U << 31;
    if (flags & kZero)
      psr |= 1U << 30;
    if (flags & kCarry)
      psr |= 1U << 29;
    if (flags & kOverflow)
      psr |= 1U << 28;
    frame[7] = psr;
  }
  HF1_HandlerC(frame);
}
#endif

void HF1_Init(void) {}

} // extern "C"

namespace {

inline volatile HF1_FaultRegs &FaultRegs() {
#if defined(__arm__)
  return *reinterpret_cast<volatile HF1_FaultRegs *>(0xE000ED28UL);
#else
  return HF1_SimFaultRegs;
#endif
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
  /* On the simulated board the caller halts the board after the capture. */
}
