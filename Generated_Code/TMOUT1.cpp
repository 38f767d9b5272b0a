/* TMOUT1: timeout counters. The tick interrupt decrements them, so every
   access is made inside the critical section. */
#include "TMOUT1.h"
#include "CS1.h"

extern "C" {
/* Remaining ticks of each counter; 0 when run down or free. */
volatile TMOUT1_CounterType TMOUT1_Counters[TMOUT1_NOF_COUNTERS];
/* TRUE while the counter is not handed out. */
volatile bool TMOUT1_FreeCounters[TMOUT1_NOF_COUNTERS];
}

namespace {
/* Handles outside the pool are refused here rather than indexing past it. */
bool InPool(TMOUT1_CounterHandle handle) { return handle < TMOUT1_NOF_COUNTERS; }
} // namespace

extern "C" {

void TMOUT1_Init(void) {
  CS1_Guard cs;
  for (unsigned i = 0; i < TMOUT1_NOF_COUNTERS; i++) {
    TMOUT1_Counters[i] = 0;
    TMOUT1_FreeCounters[i] = TRUE;
  }
}

TMOUT1_CounterHandle TMOUT1_GetCounter(TMOUT1_CounterType nofTicks) {
  if (nofTicks == 0) {
    nofTicks = 1;
  }
  CS1_Guard cs;
  for (unsigned i = 0; i < TMOUT1_NOF_COUNTERS; i++) {
    if (TMOUT1_FreeCounters[i]) {
      TMOUT1_FreeCounters[i] = FALSE;
      TMOUT1_Counters[i] = nofTicks;
      return static_cast<TMOUT1_CounterHandle>(i);
    }
  }
  return TMOUT1_OUT_OF_HANDLE;
}

bool TMOUT1_CounterExpired(TMOUT1_CounterHandle handle) {
  if (!InPool(handle)) {
    return TRUE;
  }
  CS1_Guard cs;
  return TMOUT1_Counters[handle] == 0;
}

void TMOUT1_LeaveCounter(TMOUT1_CounterHandle handle) {
  if (!InPool(handle)) {
    return;
  }
  CS1_Guard cs;
  TMOUT1_Counters[handle] = 0;
  TMOUT1_FreeCounters[handle] = TRUE;
}

void TMOUT1_AddTick(void) {
  CS1_Guard cs;
  for (unsigned i = 0; i < TMOUT1_NOF_COUNTERS; i++) {
    if (TMOUT1_Counters[i] != 0) {
      TMOUT1_Counters[i] = TMOUT1_Counters[i] - 1;
    }
  }
}

} // extern "C"
