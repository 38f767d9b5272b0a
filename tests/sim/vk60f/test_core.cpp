/* The virtual K60F's core on a Thumb test program: exception entry and
   return with and without the floating-point frame, masking, preemption,
   SysTick, faults and their escalation. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <unicorn/unicorn.h>

#include "BuildTree.h"
#include "Core.h"
#include "Image.h"

namespace {

// The Thumb test program, built beside this test.
std::string TestImage() { return (sim::ProgramDir() / "vk60f_core_test.elf").string(); }

using vk60f::Core;
using vk60f::HaltKind;

/* The test's device: a write at 0 ends the program, a write at 0x10 drives
   an interrupt line, everything from 0x100 on is refused. */
class TestPort final : public vk60f::Device {
public:
  explicit TestPort(vk60f::Board &board) : board_(board) {}
  const char *Name() const override { return "TEST"; }
  uint32_t Base() const override { return 0x40000000; }
  uint32_t Size() const override { return 0x1000; }
  bool Read(uint32_t offset, unsigned, uint32_t &value) override {
    value = 0;
    return offset < 0x100;
  }
  bool Write(uint32_t offset, unsigned, uint32_t value) override {
    if (offset >= 0x100)
      return false;
    if (offset == 0)
      board_.Stop("done");
    if (offset == 0x10)
      board_.SetIrq(value & 0xFF, (value & 0x100) != 0);
    return true;
  }

private:
  vk60f::Board &board_;
};

class CoreTest : public ::testing::Test {
protected:
  CoreTest() : core_([this](const std::string &s) { notes_ += s + "\n"; }), port_(core_) {}

  /* Runs case `mode` until the program ends or the core halts. */
  void Run(uint32_t mode, uint64_t cycles = 10000000) {
    std::string error;
    ASSERT_TRUE(vk60f::LoadImage(TestImage(), &image_, &error)) << error;
    ASSERT_TRUE(core_.AddDevice(port_, &error)) << error;
    ASSERT_TRUE(core_.Load(image_, &error)) << error;
    core_.WriteMemory(image_.Address("test_mode"), &mode, 4);
    core_.RunUntil(core_.Now() + cycles);
    const uint32_t n = Word("log_n");
    for (uint32_t i = 0; i < n && i < 128; ++i)
      log_.push_back(Word("log_buf", i));
  }
  uint32_t Word(const char *symbol, uint32_t index = 0) {
    uint32_t v = 0;
    core_.ReadMemory(image_.Address(symbol) + 4 * index, &v, 4);
    return v;
  }
  /* The program ended; otherwise what the core was doing, for the failure. */
  ::testing::AssertionResult Done() {
    if (core_.Halted() == HaltKind::Stopped && core_.HaltReason() == "done")
      return ::testing::AssertionSuccess();
    char pc[16];
    std::snprintf(pc, sizeof pc, "0x%08X", core_.Register(UC_ARM_REG_PC));
    std::string log;
    for (uint32_t v : log_) {
      char b[16];
      std::snprintf(b, sizeof b, " %08X", v);
      log += b;
    }
    return ::testing::AssertionFailure()
           << "not done: pc " << pc << ", halt '" << core_.HaltReason() << "', log" << log << "\n"
           << notes_;
  }

  std::string notes_;
  Core core_;
  TestPort port_;
  vk60f::Image image_;
  std::vector<uint32_t> log_;
};

constexpr uint32_t kProcessStackTop = 0x1FFFF000;

TEST_F(CoreTest, BasicAndExtendedFramesOnTheProcessStack) {
  Run(1);
  ASSERT_TRUE(Done());
  ASSERT_EQ(log_.size(), 11u + 7u + 13u + 7u + 4u);
  const uint32_t psp = kProcessStackTop - 4; /* 4 off the 8-byte alignment */
  size_t i = 0;
  /* Basic frame: EXC_RETURN to thread on PSP, realigned 8-byte frame. */
  EXPECT_EQ(log_[i++], 0xFFFFFFFDu);
  EXPECT_EQ(log_[i++], 11u);
  const uint32_t frame = log_[i++];
  EXPECT_EQ(frame, (psp - 0x20) & ~7u);
  EXPECT_EQ(log_[i++], 0x10101010u);
  EXPECT_EQ(log_[i++], 0x11111111u);
  EXPECT_EQ(log_[i++], 0x12121212u);
  EXPECT_EQ(log_[i++], 0x13131313u);
  EXPECT_EQ(log_[i++], 0x1C1C1C1Cu);
  i++; /* lr */
  const uint32_t pc = log_[i++];
  EXPECT_EQ(pc & 1u, 0u);
  EXPECT_NE(log_[i++] & (1u << 9), 0u) << "stacked xPSR without the realignment bit";
  /* Back in the thread: registers and stack pointer as before, PSP in use. */
  EXPECT_EQ(log_[i++], 0x10101010u);
  EXPECT_EQ(log_[i++], 0x11111111u);
  EXPECT_EQ(log_[i++], 0x12121212u);
  EXPECT_EQ(log_[i++], 0x13131313u);
  EXPECT_EQ(log_[i++], 0x1C1C1C1Cu);
  EXPECT_EQ(log_[i++], psp);
  EXPECT_EQ(log_[i++] & 2u, 2u);
  /* Extended frame: EXC_RETURN with bit 4 clear, 0x68 bytes, s0 and FPSCR stacked. */
  EXPECT_EQ(log_[i++], 0xFFFFFFEDu);
  EXPECT_EQ(log_[i++], 11u);
  EXPECT_EQ(log_[i++], (psp - 0x68) & ~7u);
  EXPECT_EQ(log_[i++], 0x20202020u);
  i += 7;
  float s0 = 0;
  std::memcpy(&s0, &log_[i++], 4);
  EXPECT_EQ(s0, 100.0f);
  EXPECT_EQ(log_[i++], 0x00C00000u);
  /* After return: s0, s15 and FPSCR restored, FPCA set again. */
  EXPECT_EQ(log_[i++], 0x20202020u);
  i += 4;
  EXPECT_EQ(log_[i++], psp);
  i++;
  float s = 0;
  std::memcpy(&s, &log_[i++], 4);
  EXPECT_EQ(s, 100.0f);
  std::memcpy(&s, &log_[i++], 4);
  EXPECT_EQ(s, 115.0f);
  EXPECT_EQ(log_[i++], 0x00C00000u);
  EXPECT_EQ(log_[i++] & 6u, 6u);
}

TEST_F(CoreTest, BasepriHoldsLowerPrioritiesUntilLowered) {
  Run(2);
  ASSERT_TRUE(Done());
  /* IRQ0 (0x60) waits behind BASEPRI 0x50; IRQ1 (0x40) is taken at once. */
  const std::vector<uint32_t> want = {0xA0, 0x11000011u, 0xFFFFFFF9u, 0xA1, 0x10000010u, 0xA2};
  EXPECT_EQ(log_, want);
}

TEST_F(CoreTest, OnlyAHigherGroupPriorityPreempts) {
  Run(3);
  ASSERT_TRUE(Done());
  /* IRQ1 (0x40) nests inside IRQ0 (0x80), returning to handler mode; IRQ2
     (0x80) waits until IRQ0 has returned. */
  const std::vector<uint32_t> want = {0x10000010u, 0x11000011u, 0xFFFFFFF1u, 0x10000001u,
                                      0x10000002u, 0x12000012u, 0xA3};
  EXPECT_EQ(log_, want);
}

/* Image 4 counts ten SysTick periods of 1000 clocks, most of them asleep. */
void ExpectTenSysTickPeriods(const std::vector<uint32_t> &log, uint64_t now) {
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], 10u);
  EXPECT_GE(now, 10000u);
  EXPECT_LT(now, 11000u);
}

TEST_F(CoreTest, SysTickPeriodsWakeTheSleepingCore) {
  Run(4);
  ASSERT_TRUE(Done());
  ExpectTenSysTickPeriods(log_, core_.Now());
  EXPECT_LT(core_.Instructions(), 2000u);
}

TEST_F(CoreTest, ACoreClockThatReadsZeroDoesNotStopTheSleepingCore) {
  // The clock models give 0 Hz when the clock mux selects nothing running;
  // time then moves by the cycle, asleep as awake.
  core_.SetClocks([] { return 0u; }, [] { return 0u; });
  Run(4);
  ASSERT_TRUE(Done());
  ExpectTenSysTickPeriods(log_, core_.Now());
}

TEST_F(CoreTest, LevelLinePendsAgainWhileHigh) {
  Run(7);
  ASSERT_TRUE(Done());
  const std::vector<uint32_t> want = {0x12000012u, 0x12000012u, 0x12000012u, 0xA7, 3u};
  EXPECT_EQ(log_, want);
}

TEST_F(CoreTest, PendSvIsTakenRightAfterTheWriteThatPendsIt) {
  Run(9);
  ASSERT_TRUE(Done());
  const std::vector<uint32_t> want = {0x0E00000Eu, 0xA9};
  EXPECT_EQ(log_, want);
}

TEST_F(CoreTest, SystemResetRequestRestartsFromTheVectorTable) {
  Run(12);
  ASSERT_TRUE(Done());
  /* The keyless write changes nothing; the keyed one resets before the next
     instruction, and the program starts again (SRAM keeps its contents). */
  const std::vector<uint32_t> want = {0xC0, 0xC2, 0xC1};
  EXPECT_EQ(log_, want);
  EXPECT_NE(notes_.find("reset (system reset request)"), std::string::npos) << notes_;
}

/* Faults: which handler runs, the status registers it sees, the stacked pc. */
TEST_F(CoreTest, BusFaultWithItsHandlerDisabledEscalatesToHardFault) {
  Run(5);
  ASSERT_TRUE(Done());
  ASSERT_EQ(log_.size(), 5u);
  EXPECT_EQ(log_[0], 0x03000000u);
  EXPECT_EQ(log_[1], (1u << 9) | (1u << 15)); /* PRECISERR, BFARVALID */
  EXPECT_EQ(log_[2], 1u << 30);               /* FORCED */
  EXPECT_EQ(log_[3], 0x50000000u);
  uint16_t insn = 0;
  core_.ReadMemory(log_[4], &insn, 2);
  EXPECT_EQ(insn & 0xF800u, 0x6800u) << "stacked pc is not the faulting load";
  EXPECT_NE(notes_.find("read of 4 bytes at 0x50000000"), std::string::npos) << notes_;
}

TEST_F(CoreTest, RefusedRegisterIsABusFaultWithTheAccess) {
  Run(6);
  ASSERT_TRUE(Done());
  ASSERT_EQ(log_.size(), 5u);
  EXPECT_EQ(log_[0], 0x05000000u);
  EXPECT_EQ(log_[1], (1u << 9) | (1u << 15));
  EXPECT_EQ(log_[2], 0u);
  EXPECT_EQ(log_[3], 0x40000100u);
  EXPECT_NE(notes_.find("write of 4 bytes at 0x40000100 (TEST refused it)"), std::string::npos)
      << notes_;
}

TEST_F(CoreTest, BreakpointInTheHardFaultHandlerHaltsTheCore) {
  Run(11);
  EXPECT_EQ(core_.Halted(), HaltKind::Breakpoint) << core_.HaltReason();
  ASSERT_EQ(log_.size(), 5u);
  EXPECT_EQ(log_[0], 0x03000000u);
  /* Halted for good: running on changes nothing. */
  const uint64_t now = core_.Now();
  EXPECT_EQ(core_.Run(1000), 0u);
  EXPECT_EQ(core_.Now(), now);
}

TEST_F(CoreTest, WriteToFlashIsABusFault) {
  Run(10);
  ASSERT_TRUE(Done());
  ASSERT_EQ(log_.size(), 5u);
  EXPECT_EQ(log_[0], 0x05000000u);
  EXPECT_EQ(log_[3], 0x1000u);
  EXPECT_NE(notes_.find("the program flash is not writable"), std::string::npos) << notes_;
}

TEST_F(CoreTest, AccessAcrossTheSramBoundaryIsABusFault) {
  Run(13);
  ASSERT_TRUE(Done());
  ASSERT_EQ(log_.size(), 5u);
  EXPECT_EQ(log_[0], 0x05000000u);
  EXPECT_EQ(log_[3], 0x1FFFFFFEu);
  EXPECT_NE(notes_.find("across the boundary of SRAM_L and SRAM_U"), std::string::npos) << notes_;
}

TEST_F(CoreTest, UndefinedInstructionInHardFaultLocksUp) {
  Run(8);
  /* The usage fault escalates (its handler is disabled); the hard-fault
     handler's own bus fault cannot be taken. */
  EXPECT_EQ(core_.Halted(), HaltKind::Lockup) << core_.HaltReason();
  ASSERT_GE(log_.size(), 3u);
  EXPECT_EQ(log_[0], 0x03000000u);
  EXPECT_EQ(log_[1], 1u << 16); /* UNDEFINSTR */
  EXPECT_EQ(log_[2], 1u << 30);
}

TEST(ImageTest, FlashConfigurationThatLocksThePartIsRefused) {
  struct Case {
    uint8_t fsec;
    bool locks;
  } cases[] = {
      {0x7E, false}, /* unsecured, mass erase allowed */
      {0xFE, false}, /* unsecured, mass erase allowed (MEEN 0b11) */
      {0xFF, false}, /* secured (erased flash), mass erase allowed */
      {0xE2, false}, /* unsecured, mass erase disabled: still reprogrammable */
      {0xE3, true},  /* secured, mass erase disabled */
      {0xE0, true},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> flash(vk60f::kFlashSize, 0xFF);
    flash[vk60f::kFsec] = c.fsec;
    EXPECT_EQ(!vk60f::FlashConfigLock(flash).empty(), c.locks) << std::hex << int(c.fsec);
  }
}

} // namespace
