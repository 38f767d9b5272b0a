/* The host board's busy-wait: spins on the host's monotonic clock for the
   time the cycles take at the 120 MHz core clock. It never yields, so the
   calling task keeps the processor; simulated interrupts still preempt it. */
#include <ctime>

#include "Cpu.h"

extern "C" void Cpu_SpinCycles(uint32_t cycles) {
  // 120 cycles a microsecond: ns = cycles * 1000 / 120 = cycles * 25 / 3.
  const int64_t ns = (static_cast<int64_t>(cycles) * 25 + 2) / 3;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const int64_t end = static_cast<int64_t>(start.tv_sec) * 1000000000LL + start.tv_nsec + ns;
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec >= end) {
      return;
    }
  }
}
