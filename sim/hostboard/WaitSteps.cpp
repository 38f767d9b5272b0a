/* WAIT1's cycle steps on the simulated board: board cycles spun by the
   busy-wait, plus the cost of each pass of the stepping loops. The
   component's header declares them; the board only defines them. */
#include "Cpu.h"

extern "C" {

void WAIT1_Wait10Cycles(void) { Cpu_SpinCycles(10U); }

void WAIT1_Wait100Cycles(void) { Cpu_SpinCycles(100U); }

void WAIT1_WaitCycles(uint16_t cycles) {
  uint32_t passes = 0;
  while (cycles > 100U) {
    WAIT1_Wait100Cycles();
    cycles = static_cast<uint16_t>(cycles - 100U);
    passes++;
  }
  while (cycles > 10U) {
    WAIT1_Wait10Cycles();
    cycles = static_cast<uint16_t>(cycles - 10U);
    passes++;
  }
  if (passes != 0) {
    Cpu_SpinCycles(passes * WAIT1_HOST_LOOP_PASS_CYCLES);
  }
}

} // extern "C"
