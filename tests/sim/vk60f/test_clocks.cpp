// The clock models: the start-up's mode sequence and the clocks it reaches,
// the status bits lagging their controls, PLL0's input and VCO ranges, the
// clock gates, and the accesses the parts refuse.
#include <gtest/gtest.h>

#include "model_board.h"

namespace vk60f::test {
namespace {

constexpr uint32_t MCG = 0x40064000, MCG_C1 = MCG, MCG_C2 = MCG + 1, MCG_C5 = MCG + 4,
                   MCG_C6 = MCG + 5, MCG_S = MCG + 6;
constexpr uint32_t SIM_CLKDIV1 = 0x40048044, SIM_SCGC1 = 0x40048028, SIM_SCGC3 = 0x40048030,
                   SIM_SCGC5 = 0x40048038;

TEST(Clocks, ResetRunsFeiAt21Mhz) {
  TestBoard b;
  EXPECT_EQ(b.R8(MCG_S), 0x10u); // IREFST, CLKST = FLL
  EXPECT_EQ(b.periph.CoreHz(), 32768u * 640u);
  EXPECT_EQ(b.periph.BusHz(), 32768u * 640u);
  EXPECT_EQ(b.periph.FlashHz(), 32768u * 640u / 2);
}

TEST(Clocks, ModeSequenceReaches120MhzCoreAnd60MhzBus) {
  TestBoard b;
  b.W32(SIM_CLKDIV1, 0x01150000);
  b.W8(MCG_C2, 0x20);
  b.W8(MCG_C1, 0xB8);
  // The status follows a moment later, not with the write.
  EXPECT_EQ(b.R8(MCG_S) & 0x1Cu, 0x10u);
  ASSERT_TRUE(b.RunUntil([&] { return (b.R8(MCG_S) & 0x1Cu) == 0x08u; }, 100'000));
  EXPECT_EQ(b.periph.CoreHz(), 50'000'000u); // FBE: the external clock itself
  EXPECT_EQ(b.R8(MCG_S) & 0x02u, 0u) << "OSCINIT0 with an external clock, not a crystal";

  b.W8(MCG_C5, 0x04);
  b.W8(MCG_C6, 0x48);
  const uint64_t pllOn = b.now;
  ASSERT_TRUE(b.RunUntil([&] { return (b.R8(MCG_S) & 0x20u) != 0; }, 100'000)); // PLLST
  EXPECT_EQ(b.R8(MCG_S) & 0x40u, 0u) << "locked at once";
  ASSERT_TRUE(b.RunUntil([&] { return (b.R8(MCG_S) & 0x40u) != 0; }, 1'000'000)); // LOCK0
  // The lock takes 150 us plus 1075 periods of the 10 MHz reference.
  EXPECT_GE(b.now - pllOn, 50'000'000ull * 257 / 1'000'000);
  EXPECT_EQ(b.periph.CoreHz(), 50'000'000u) << "PBE still runs on the external clock";

  b.W8(MCG_C1, b.R8(MCG_C1) & ~0xC0u);
  ASSERT_TRUE(b.RunUntil([&] { return (b.R8(MCG_S) & 0x0Cu) == 0x0Cu; }, 100'000));
  EXPECT_EQ(b.periph.CoreHz(), 120'000'000u);
  EXPECT_EQ(b.periph.BusHz(), 60'000'000u);
  EXPECT_EQ(b.periph.FlexBusHz(), 60'000'000u);
  EXPECT_EQ(b.periph.FlashHz(), 20'000'000u);
  // The FlexBus clock breaks the part's limit; nothing else does.
  ASSERT_EQ(b.notes.size(), 1u) << b.AllNotes();
  EXPECT_NE(b.notes[0].find("FlexBus clock 60 MHz above the part's 50 MHz"), std::string::npos);
  EXPECT_TRUE(b.stops.empty());
}

TEST(Clocks, SwitchingToAnUnlockedPllIsNoted) {
  TestBoard b;
  b.W32(SIM_CLKDIV1, 0x01350000);
  b.W8(MCG_C2, 0x20);
  b.W8(MCG_C1, 0xB8);
  b.Run(100'000);
  b.W8(MCG_C5, 0x04);
  b.W8(MCG_C6, 0x48);
  b.Run(100); // PLLST, but no lock yet
  b.W8(MCG_C1, b.R8(MCG_C1) & ~0xC0u);
  b.Run(200);
  EXPECT_NE(b.AllNotes().find("before it has locked"), std::string::npos) << b.AllNotes();
}

struct PllCase {
  uint8_t c5, c6;
  const char *why;
};
class PllRange : public ::testing::TestWithParam<PllCase> {};

TEST_P(PllRange, OutOfRangePllNeverLocks) {
  TestBoard b;
  b.W8(MCG_C2, 0x20);
  b.W8(MCG_C1, 0xB8);
  b.Run(100'000);
  b.W8(MCG_C5, GetParam().c5);
  b.W8(MCG_C6, GetParam().c6);
  b.Run(5'000'000); // 100 ms at 50 MHz
  EXPECT_EQ(b.R8(MCG_S) & 0x40u, 0u);
  EXPECT_NE(b.AllNotes().find(GetParam().why), std::string::npos) << b.AllNotes();
}

INSTANTIATE_TEST_SUITE_P(Mcg, PllRange,
                         ::testing::Values(PllCase{0x01, 0x48, "reference 25 MHz outside"},
                                           PllCase{0x07, 0x48, "reference 6.250 MHz outside"},
                                           PllCase{0x04, 0x55, "VCO 370 MHz outside"},
                                           PllCase{0x04, 0x41, "VCO 170 MHz outside"}));

TEST(Clocks, ChangingThePllDividersLosesTheLock) {
  TestBoard b;
  b.BringUpClocks();
  EXPECT_NE(b.R8(MCG_S) & 0x40u, 0u);
  b.W8(MCG_C6, 0x49); // another multiplier: relock
  EXPECT_EQ(b.R8(MCG_S) & 0xC0u, 0x80u) << "LOCK0 clear, LOLS0 set";
  b.W8(MCG_S, 0x80); // LOLS0 is write-1-to-clear
  EXPECT_EQ(b.R8(MCG_S) & 0x80u, 0u);
  EXPECT_TRUE(b.RunUntil([&] { return (b.R8(MCG_S) & 0x40u) != 0; }, 1'000'000));
}

TEST(Clocks, GatedPeripheralsRefuseAccess) {
  struct Case {
    uint32_t address;
    unsigned size;
    uint32_t gateReg, gateBit;
    const char *gate;
  };
  const Case cases[] = {
      {0x400EB003, 1, SIM_SCGC1, 11, "SIM_SCGC1[UART5]"},
      {0x400B102C, 4, SIM_SCGC3, 17, "SIM_SCGC3[SDHC]"},
      {0x4004D000 + 4 * 28, 4, SIM_SCGC5, 13, "SIM_SCGC5[PORTE]"},
      {0x40049000 + 4 * 11, 4, SIM_SCGC5, 9, "SIM_SCGC5[PORTA]"},
  };
  for (const Case &c : cases) {
    TestBoard b;
    uint32_t v = 0;
    EXPECT_FALSE(b.Access(c.address, c.size, v, false)) << c.gate;
    EXPECT_NE(b.AllNotes().find(c.gate), std::string::npos) << b.AllNotes();
    b.W32(c.gateReg, b.R32(c.gateReg) | (1u << c.gateBit));
    EXPECT_TRUE(b.Access(c.address, c.size, v, false)) << c.gate << ": " << b.AllNotes();
  }
}

TEST(Clocks, ReservedAddressesAndWrongWidthsAreRefused) {
  struct Case {
    uint32_t address;
    unsigned size;
    bool ok;
  };
  const Case cases[] = {
      {0x4007F004, 1, true},                         // RCM_RPFC
      {0x4007E004, 1, false},                        // beside the SMC's four registers
      {0x4007F002, 1, false},                        // RCM reserved
      {0x4007E000, 1, true},                         // SMC_PMPROT
      {0x4007D000, 1, true},                         // PMC_LVDSC1
      {MCG_C1, 4, false},                            // the MCG's registers are bytes
      {MCG + 7, 1, false},                           // MCG reserved
      {0x40052000, 2, true},                         // WDOG_STCTRLH
      {0x40052000, 4, false},                        // the watchdog's registers are half-words
      {0x40048000, 4, false},                        // SIM: SOPT1 lives in the slot below
      {0x40047000, 4, true},                         // SIM_SOPT1
      {SIM_CLKDIV1, 4, true}, {0x4000D000, 4, true}, // MPU_CESR
      {0x400FF140, 4, false},                        // no port F on the 144-pin part
  };
  for (const Case &c : cases) {
    TestBoard b;
    uint32_t v = 0;
    EXPECT_EQ(b.Access(c.address, c.size, v, false), c.ok) << std::hex << c.address;
  }
}

TEST(Clocks, WriteOnceAndReadOnlyBits) {
  TestBoard b;
  b.W8(0x4007E000, 0x00); // PMPROT: nothing allowed, once
  b.W8(0x4007E000, 0x2A);
  EXPECT_EQ(b.R8(0x4007E000), 0x00u);
  b.W8(0x4007D000, 0x10); // LVDSC1: LVDRE stays set, written once
  b.W8(0x4007D000, 0x00);
  EXPECT_EQ(b.R8(0x4007D000) & 0x10u, 0x10u);
  b.W32(0x40047000, 0); // SOPT1: RAMSIZE is read only
  EXPECT_EQ(b.R32(0x40047000) & 0xF000u, 0x9000u);
}

} // namespace
} // namespace vk60f::test
