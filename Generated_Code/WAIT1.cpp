/* WAIT1: busy waits. On the core, the 10- and 100-cycle steps are fixed
   instruction sequences; the simulated board supplies its own steps, which
   spin board cycles. */
#include "WAIT1.h"

extern "C" {

#if defined(__arm__)

__attribute__((noinline)) void WAIT1_Wait10Cycles(void) {
  /* bl (3) + three nops (3) + bx lr (3) + pipeline refill: 10 cycles */
  __asm volatile("nop\n\tnop\n\tnop\n\t");
}

__attribute__((noinline)) void WAIT1_Wait100Cycles(void) {
  /* Ten passes of four nops, increment, compare, branch; then seven nops. */
  __asm volatile("push {r0}\n\t"
                 "movs r0, #0\n\t"
                 "1:\n\t"
                 "nop\n\tnop\n\tnop\n\tnop\n\t"
                 "adds r0, #1\n\t"
                 "cmp r0, #9\n\t"
                 "bls 1b\n\t"
                 "nop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\t"
                 "pop {r0}\n\t" ::
                     : "cc", "memory");
}

void WAIT1_WaitCycles(uint16_t cycles) {
  while (cycles > 100U) {
    WAIT1_Wait100Cycles();
    cycles = static_cast<uint16_t>(cycles - 100U);
  }
  while (cycles > 10U) {
    WAIT1_Wait10Cycles();
    cycles = static_cast<uint16_t>(cycles - 10U);
  }
}

#endif

void WAIT1_WaitLongCycles(uint32_t cycles) {
  while (cycles > 60000UL) {
    WAIT1_WaitCycles(60000U);
    cycles -= 60000UL;
  }
  WAIT1_WaitCycles(static_cast<uint16_t>(cycles));
}

void WAIT1_Waitms(uint16_t ms) {
  constexpr uint32_t cyclesPerMs = WAIT1_NofCyclesMs(1UL, WAIT1_INSTR_CLOCK_HZ);
  static_assert(cyclesPerMs == 120000UL, "120 MHz core clock");
  while (ms > 0U) {
    WAIT1_WaitLongCycles(cyclesPerMs);
    ms--;
  }
}

void WAIT1_Init(void) {}

} // extern "C"
