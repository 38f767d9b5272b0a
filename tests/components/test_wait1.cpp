// WAIT1: the stepping rules, counted through the host's busy-wait seam, and
// the millisecond wait's length in board cycles.
#include <gtest/gtest.h>

#include <vector>

#include "WAIT1.h"
#include "support/fake_core.h"

namespace {

struct Spins {
  unsigned steps10 = 0;
  unsigned steps100 = 0;
  std::vector<uint32_t> other; // loop-pass accounting
  uint64_t total = 0;
};
Spins spins;

} // namespace

// Counting definition of the board's busy-wait seam.
extern "C" void Cpu_SpinCycles(uint32_t cycles) {
  spins.total += cycles;
  if (cycles == 10) {
    spins.steps10++;
  } else if (cycles == 100) {
    spins.steps100++;
  } else {
    spins.other.push_back(cycles);
  }
}

namespace {

class Wait1 : public ::testing::Test {
protected:
  void SetUp() override {
    spins = Spins{};
    fake_core::Reset();
  }
  void TearDown() override {
    EXPECT_EQ(fake_core::maskedTransitions, 0u) << "a busy wait must leave interrupts running";
  }
};

TEST_F(Wait1, WaitCyclesSteps) {
  struct {
    uint16_t cycles;
    unsigned n100, n10;
  } cases[] = {
      {0, 0, 0},   {1, 0, 0},   {10, 0, 0},  {11, 0, 1},  {20, 0, 1},      {21, 0, 2},
      {100, 0, 9}, {101, 1, 0}, {111, 1, 1}, {250, 2, 4}, {60000, 599, 9}, {65535, 655, 3},
  };
  for (const auto &c : cases) {
    spins = Spins{};
    WAIT1_WaitCycles(c.cycles);
    EXPECT_EQ(spins.steps100, c.n100) << c.cycles << " cycles";
    EXPECT_EQ(spins.steps10, c.n10) << c.cycles << " cycles";
    const unsigned passes = c.n100 + c.n10;
    if (passes == 0) {
      EXPECT_TRUE(spins.other.empty());
    } else {
      ASSERT_EQ(spins.other.size(), 1u);
      EXPECT_EQ(spins.other[0], passes * WAIT1_HOST_LOOP_PASS_CYCLES);
    }
  }
}

TEST_F(Wait1, LongCyclesInChunksOf60000) {
  struct {
    uint32_t cycles;
    unsigned n100, n10;
  } cases[] = {
      {60000, 599, 9},
      {60001, 599, 9}, // one chunk, then 1 cycle that waits nothing
      {120000, 2 * 599, 2 * 9},
      {120250, 2 * 599 + 2, 2 * 9 + 4},
      {0, 0, 0},
  };
  for (const auto &c : cases) {
    spins = Spins{};
    WAIT1_WaitLongCycles(c.cycles);
    EXPECT_EQ(spins.steps100, c.n100) << c.cycles;
    EXPECT_EQ(spins.steps10, c.n10) << c.cycles;
  }
}

TEST_F(Wait1, MillisecondsLastAtLeastTheirTime) {
  WAIT1_Waitms(0);
  EXPECT_EQ(spins.total, 0u);
  for (uint16_t ms : {1, 3, 10}) {
    spins = Spins{};
    WAIT1_Waitms(ms);
    EXPECT_EQ(spins.steps100, ms * 2u * 599u);
    EXPECT_EQ(spins.steps10, ms * 2u * 9u);
    EXPECT_GE(spins.total, ms * 120000ull) << ms << " ms";
    WAIT1_WaitOSms(ms); // the RTOS wait is off: the same spin
    EXPECT_EQ(spins.steps100, 2 * ms * 2u * 599u);
  }
}

TEST_F(Wait1, CompileTimeForms) {
  WAIT1_WAIT_C(5); // ten cycles or less: one 10-cycle step
  EXPECT_EQ(spins.steps10, 1u);
  spins = Spins{};
  WAIT1_WAIT_C(250);
  EXPECT_EQ(spins.steps100, 2u);
  EXPECT_EQ(spins.steps10, 4u);

  spins = Spins{};
  WAIT1_Waitus(0);
  EXPECT_EQ(spins.total, 0u);
  WAIT1_Waitus(2); // 240 cycles
  EXPECT_EQ(spins.steps100, 2u);
  EXPECT_EQ(spins.steps10, 3u);

  spins = Spins{};
  WAIT1_Waitus(1001); // 1 ms, then 120 cycles
  EXPECT_EQ(spins.steps100, 2u * 599u + 1u);
  EXPECT_EQ(spins.steps10, 2u * 9u + 1u);

  spins = Spins{};
  WAIT1_Waitns(5); // 0 cycles: nothing
  EXPECT_EQ(spins.total, 0u);
  WAIT1_Waitns(100); // 12 cycles
  EXPECT_EQ(spins.steps10, 1u);
  EXPECT_EQ(spins.steps100, 0u);

  spins = Spins{};
  WAIT1_Waitns(2500); // 2 us, then 60 cycles
  EXPECT_EQ(spins.steps100, 2u);
  EXPECT_EQ(spins.steps10, 3u + 5u);
}

} // namespace
