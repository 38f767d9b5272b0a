/*
 * Simulates the core on the host in plain variables: SimCpu_Pend only marks an interrupt, and
 * TakeInterrupts later runs its handler as an ordinary call. WAIT1_Waitms drives this: each
 * millisecond it advances the card model, then delivers interrupts, and on every tenth one ticks
 * the timeouts.
 */
#include "fake_board.h"

#include <atomic>

#include "BitIoLdd6.h"
#include "SimCpu.h"
#include "SimSd.h"
#include "TMOUT1.h"
#include "WAIT1.h"

namespace {
std::atomic<bool> pending[SIM_IRQ_COUNT];
SimIsr isrs[SIM_IRQ_COUNT];
uint32_t primask = 0;
uint64_t elapsedMs = 0;
} // namespace

namespace fakeboard {
uint64_t ElapsedMs() { return elapsedMs; }
// Registered handlers stay in isrs across a reset.
void Reset() {
  for (auto &p : pending)
    p = false;
  primask = 0;
  elapsedMs = 0;
}
void FreshBoard() {
  Reset();
  simsd::SetManualClock(true);
  simsd::SetTiming(false);
  simsd::SetTimingParams({});
  TMOUT1_Init();
}
void TakeInterrupts() {
  for (unsigned i = 0; i < SIM_IRQ_COUNT; ++i) {
    // PRIMASK is tested first so that a masked interrupt stays pending; the exchange clears the
    // flag before the handler runs, so the handler can pend it again.
    if (primask == 0 && pending[i].exchange(false) && isrs[i] != nullptr)
      isrs[i]();
  }
}
} // namespace fakeboard

extern "C" {
void SimCpu_SetIsr(unsigned irq, unsigned, SimIsr isr) { isrs[irq] = isr; }
void SimCpu_Pend(unsigned irq) { pending[irq] = true; }
uint32_t SimCpu_GetPRIMASK(void) { return primask; }
void SimCpu_SetPRIMASK(uint32_t v) { primask = v & 1u; }
void SimCpu_HostCall(void (*fn)(void *), void *arg) {
  const uint32_t saved = primask;
  primask = 1;
  fn(arg);
  primask = saved;
}
uint32_t SimCpu_GetBASEPRI(void) { return 0; }
void SimCpu_SetBASEPRI(uint32_t) {}
int SimCpu_InHandler(void) { return 0; }
void SimCpu_WaitForInterrupt(void) {}

void WAIT1_Waitms(uint16_t ms) {
  for (uint16_t i = 0; i < ms; ++i) {
    ++elapsedMs;
    simsd::AdvanceTime(1000);
    fakeboard::TakeInterrupts();
    if (elapsedMs % 10 == 0)
      TMOUT1_AddTick();
  }
}

bool BitIoLdd6_GetVal(LDD_TDeviceData *) { return SimSd_CardDetectLevel(); }
}
