// Hard-fault capture on the simulated board: the values a capture records
// from a mapped frame and the fault registers, the fault registers the
// simulated core sets for each host signal, and a host fault captured whole.
#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstring>

#include "HF1.h"
#include "SimCpu.h"

namespace {

void SetRegs(uint32_t cfsr, uint32_t hfsr, uint32_t dfsr, uint32_t mmfar, uint32_t bfar,
             uint32_t afsr) {
  volatile SimCpuFaultRegs *r = SimCpu_FaultRegs();
  r->CFSR = cfsr;
  r->HFSR = hfsr;
  r->DFSR = dfsr;
  r->MMFAR = mmfar;
  r->BFAR = bfar;
  r->AFSR = afsr;
}

TEST(HF1Capture, RecordsFrameWordsAndFaultRegistersInOrder) {
  uint32_t frame[8] = {0x10, 0x11, 0x12, 0x13, 0x1C, 0xA0001235, 0xA0001000, 0x01000000};
  SetRegs(0x8200, 0x40000000, 0x2, 0xDEAD0001, 0xBEEF0002, 0x7);
  HF1_HandlerC(frame);
  EXPECT_EQ(stacked_r0, 0x10u);
  EXPECT_EQ(stacked_r1, 0x11u);
  EXPECT_EQ(stacked_r2, 0x12u);
  EXPECT_EQ(stacked_r3, 0x13u);
  EXPECT_EQ(stacked_r12, 0x1Cu);
  EXPECT_EQ(stacked_lr, 0xA0001235u);
  EXPECT_EQ(stacked_pc, 0xA0001000u);
  EXPECT_EQ(stacked_psr, 0x01000000u);
  EXPECT_EQ(_CFSR, 0x8200u);
  EXPECT_EQ(_HFSR, 0x40000000u);
  EXPECT_EQ(_DFSR, 0x2u);
  EXPECT_EQ(_AFSR, 0x7u);
  // the address registers sit in the other order in the control block
  EXPECT_EQ(_MMAR, 0xDEAD0001u);
  EXPECT_EQ(_BFAR, 0xBEEF0002u);
}

TEST(HF1Capture, EveryCaptureOverwritesAllValues) {
  uint32_t first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SetRegs(1, 2, 3, 4, 5, 6);
  HF1_HandlerC(first);
  uint32_t second[8] = {};
  SetRegs(0, 0, 0, 0, 0, 0);
  HF1_HandlerC(second);
  for (volatile uint32_t *v :
       {&stacked_r0, &stacked_r1, &stacked_r2, &stacked_r3, &stacked_r12, &stacked_lr, &stacked_pc,
        &stacked_psr, &_CFSR, &_HFSR, &_DFSR, &_AFSR, &_MMAR, &_BFAR}) {
    EXPECT_EQ(*v, 0u);
  }
}

struct SignalCase {
  const char *name;
  int sig;
  int code;
  uint32_t cfsr, hfsr, dfsr, mmfar, bfar;
};

TEST(HF1Capture, HostSignalsMapToTheCoresFaultRegisters) {
  const SignalCase cases[] = {
      {"invalid access", SIGSEGV, SEGV_MAPERR, (1u << 1) | (1u << 7), 1u << 30, 0, 0x1234, 0},
      {"bus error", SIGBUS, BUS_ADRERR, (1u << 9) | (1u << 15), 1u << 30, 0, 0, 0x1234},
      {"undefined instruction", SIGILL, ILL_ILLOPC, 1u << 16, 1u << 30, 0, 0, 0},
      {"integer division by zero", SIGFPE, FPE_INTDIV, 1u << 25, 1u << 30, 0, 0, 0},
      {"breakpoint", SIGTRAP, 0, 0, (1u << 30) | (1u << 31), 1u << 1, 0, 0},
  };
  for (const SignalCase &c : cases) {
    SCOPED_TRACE(c.name);
    SetRegs(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    SimCpu_SetFaultFromSignal(c.sig, c.code, 0x1234);
    volatile SimCpuFaultRegs *r = SimCpu_FaultRegs();
    EXPECT_EQ(r->CFSR, c.cfsr);
    EXPECT_EQ(r->HFSR, c.hfsr);
    EXPECT_EQ(r->DFSR, c.dfsr);
    EXPECT_EQ(r->MMFAR, c.mmfar);
    EXPECT_EQ(r->BFAR, c.bfar);
    EXPECT_EQ(r->AFSR, 0u);
  }
}

sigjmp_buf faultReturn;

void OnFault(int sig, siginfo_t *info, void *uc) {
  uint32_t frame[8];
  SimCpu_CaptureFault(sig, info, uc, frame);
  HF1_HandlerC(frame);
  siglongjmp(faultReturn, 1);
}

volatile uint32_t *volatile invalidAddress = reinterpret_cast<volatile uint32_t *>(0x10);

__attribute__((noinline)) uint32_t ReadInvalid() { return *invalidAddress; }

TEST(HF1Capture, HostFaultInTaskCodeIsCapturedWithItsPcAndAddress) {
  struct sigaction sa, old;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = OnFault;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGSEGV, &sa, &old), 0);
  stacked_pc = 0;
  if (sigsetjmp(faultReturn, 1) == 0) {
    (void)ReadInvalid();
    ADD_FAILURE() << "no fault";
  }
  sigaction(SIGSEGV, &old, nullptr);
  const uintptr_t fn = reinterpret_cast<uintptr_t>(&ReadInvalid);
  EXPECT_GE(stacked_pc, static_cast<uint32_t>(fn));
  EXPECT_LT(stacked_pc, static_cast<uint32_t>(fn + 64)); // the faulting load, inside the function
  EXPECT_EQ(_MMAR, 0x10u);
  EXPECT_EQ(_CFSR, (1u << 1) | (1u << 7));
  EXPECT_EQ(_HFSR, 1u << 30);
  EXPECT_TRUE(stacked_psr & (1u << 24));
  EXPECT_EQ(stacked_psr & 0x1FFu, 0u); // thread mode: no exception number
}

} // namespace
