/* The host board's busy-wait: spins until the calling thread has run for the
   time the cycles take at the 120 MHz core clock. It never yields, so the
   calling task keeps the processor; simulated interrupts still preempt it.
   It counts the thread's own running time, as a busy loop on the board counts
   its own cycles: time the host gives to other threads, or that another task
   holds the simulated processor, does not shorten the wait; nor does time in
   which the host left a device thread of the board behind. */
#include <ctime>

#include "Cpu.h"
#include "SimCpu.h"
#include "SimBoardDevices.h"

namespace {

int64_t ThreadRunNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

/* The spin itself: host library calls, so it runs on the host stack. */
void Spin(void *arg) {
  const int64_t end = ThreadRunNs() + *static_cast<const int64_t *>(arg);
  while (ThreadRunNs() < end) {
  }
  simboard::HoldWhileDevicesLate();
}

} // namespace

extern "C" void Cpu_SpinCycles(uint32_t cycles) {
  // 120 cycles a microsecond: ns = cycles * 1000 / 120 = cycles * 25 / 3.
  int64_t ns = (static_cast<int64_t>(cycles) * 25 + 2) / 3;
  SimCpu_RunOnHostStack(Spin, &ns);
}
