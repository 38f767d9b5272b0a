/* Processor faults of the simulated core: what the core's fault status
   registers read after a host signal that stands for a fault, the exception
   frame mapped from the host's registers, and faults a control command makes
   the running task take. */
#include "SimCpu.h"

#include <signal.h>
#include <ucontext.h>

namespace {

/* The System Control Block's fault registers, in their address order. */
volatile SimCpuFaultRegs faultRegs;

} // namespace

extern "C" {

volatile SimCpuFaultRegs *SimCpu_FaultRegs(void) { return &faultRegs; }

void SimCpu_SetFaultFromSignal(int sig, int code, uint32_t addr) {
  constexpr uint32_t kDaccViol = 1U << 1; /* MemManage: data access violation */
  constexpr uint32_t kMmarValid = 1U << 7;
  constexpr uint32_t kPreciseErr = 1U << 9; /* BusFault: precise data bus error */
  constexpr uint32_t kBfarValid = 1U << 15;
  constexpr uint32_t kUndefInstr = 1U << 16; /* UsageFault: undefined instruction */
  constexpr uint32_t kDivByZero = 1U << 25;  /* UsageFault: divide by zero */
  constexpr uint32_t kForced = 1U << 30;     /* HFSR: escalated to hard fault */
  constexpr uint32_t kDebugEvt = 1U << 31;   /* HFSR: debug event */
  constexpr uint32_t kBkpt = 1U << 1;        /* DFSR: breakpoint */
  faultRegs.CFSR = 0;
  faultRegs.HFSR = kForced;
  faultRegs.DFSR = 0;
  faultRegs.MMFAR = 0;
  faultRegs.BFAR = 0;
  faultRegs.AFSR = 0;
  switch (sig) {
  case SIGSEGV:
    faultRegs.CFSR = kDaccViol | kMmarValid;
    faultRegs.MMFAR = addr;
    break;
  case SIGBUS:
    faultRegs.CFSR = kPreciseErr | kBfarValid;
    faultRegs.BFAR = addr;
    break;
  case SIGILL:
    faultRegs.CFSR = kUndefInstr;
    break;
  case SIGFPE:
    /* Integer division traps; the core has no FP exception trap. */
    faultRegs.CFSR = (code == FPE_INTDIV || code == FPE_INTOVF) ? kDivByZero : kUndefInstr;
    break;
  case SIGTRAP:
    /* A breakpoint without a debugger (a default interrupt handler). */
    faultRegs.HFSR = kForced | kDebugEvt;
    faultRegs.DFSR = kBkpt;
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
void SimCpu_CaptureFault(int sig, const void *siginfo, const void *ucontext, uint32_t frame[8]) {
  const auto *info = static_cast<const siginfo_t *>(siginfo);
  const auto *uc = static_cast<const ucontext_t *>(ucontext);
  const uintptr_t addr = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0U;
  SimCpu_SetFaultFromSignal(sig, info != nullptr ? info->si_code : 0, static_cast<uint32_t>(addr));

  for (unsigned i = 0; i < 8; ++i)
    frame[i] = 0;
  if (uc == nullptr)
    return;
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
  if (fp >= sp && fp - sp < kFrameWindow && fp % sizeof(uintptr_t) == 0U)
    frame[5] = static_cast<uint32_t>(reinterpret_cast<const uintptr_t *>(fp)[1]);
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

} // extern "C"
