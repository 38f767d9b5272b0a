// On the real kernel: a task in a millisecond busy wait keeps the processor
// (a lower-priority task that is always ready gets none of it), and the wait
// takes at least its time on a spin that counts board cycles.
#include <atomic>
#include <chrono>

#include "WAIT1.h"
#include "kernel_fixture.h"

namespace {
using Clock = std::chrono::steady_clock;
std::atomic<uint64_t> spunCycles{0};
} // namespace

// Busy-wait seam: at least `cycles` of the 120 MHz core's time on the host clock.
extern "C" void Cpu_SpinCycles(uint32_t cycles) {
  spunCycles += cycles;
  const auto until = Clock::now() + std::chrono::nanoseconds((uint64_t{cycles} * 25 + 2) / 3);
  while (Clock::now() < until) {
  }
}

namespace {

std::atomic<unsigned long> lowRuns{0};
unsigned long lowRunsBefore, lowRunsAfter;
Clock::duration waited;

// Always ready; it also makes the ticks, so a wait that slept would let it run
// and still end instead of hanging.
void Low(void *) {
  for (;;) {
    lowRuns++;
    Tick();
  }
}

void High(void *) {
  // Let the low task run once so it is known to be ready and working.
  vTaskDelay(1);
  lowRunsBefore = lowRuns.load();
  spunCycles = 0;
  const auto t0 = Clock::now();
  WAIT1_Waitms(20);
  waited = Clock::now() - t0;
  lowRunsAfter = lowRuns.load();
  EndRun();
}

class Wait1OnKernel : public KernelTest {};

TEST_F(Wait1OnKernel, BusyWaitKeepsTheProcessorAndLastsItsTime) {
  expectNoLeak_ = false;
  Create(High, "High", 1);
  Create(Low, "Low", 0);
  Run();
  EXPECT_GT(lowRunsBefore, 0u) << "the low task ran while the high one slept";
  EXPECT_EQ(lowRunsAfter, lowRunsBefore) << "the busy wait yielded the processor";
  EXPECT_GE(spunCycles.load(), 20u * 120000u);
  EXPECT_GE(waited, std::chrono::milliseconds(20));
}

} // namespace
