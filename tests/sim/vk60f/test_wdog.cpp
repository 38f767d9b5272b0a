// The watchdog: the unlock sequence and its 20-bus-clock window, the locked
// configuration registers, refresh and time-out.
#include <gtest/gtest.h>

#include "model_board.h"

namespace vk60f::test {
namespace {

constexpr uint32_t STCTRLH = 0x40052000, REFRESH = 0x4005200C, UNLOCK = 0x4005200E;

TEST(Wdog, UnlockThenDisableWithinTheWindow) {
  TestBoard b;
  b.W16(UNLOCK, 0xC520);
  b.Run(5);
  b.W16(UNLOCK, 0xD928);
  b.Run(5);
  b.W16(STCTRLH, 0x01D2);
  EXPECT_EQ(b.R16(STCTRLH), 0x01D2u);
  b.Run(100'000'000); // ~5 s at the reset clock: no time-out once disabled
  EXPECT_TRUE(b.stops.empty()) << b.AllNotes();
}

/* STCTRLH bit 8 is STNDBYEN: it reads 1 at reset and takes what is written,
   like its neighbours STOPEN and WAITEN; bits 9 and 15 are reserved, 0. */
TEST(Wdog, StandbyEnableIsWritable) {
  for (uint16_t written : {uint16_t(0x00D2), uint16_t(0x01D2), uint16_t(0x82D2)}) {
    TestBoard b;
    EXPECT_EQ(b.R16(STCTRLH), 0x01D3u);
    b.W16(UNLOCK, 0xC520);
    b.W16(UNLOCK, 0xD928);
    b.W16(STCTRLH, written);
    EXPECT_EQ(b.R16(STCTRLH), written & 0x7DFFu) << std::hex << written;
  }
}

TEST(Wdog, SecondUnlockWordLaterThan20BusClocksResets) {
  // Gaps in core cycles, at the reset clocks (bus = core) and at 120/60 MHz
  // (two core cycles a bus clock).
  struct Case {
    bool pee;
    uint64_t gap;
    bool resets;
  };
  const Case cases[] = {{false, 20, false}, {false, 21, true}, {true, 40, false}, {true, 42, true}};
  for (const Case &c : cases) {
    TestBoard b;
    if (c.pee)
      b.BringUpClocks();
    b.W16(UNLOCK, 0xC520);
    b.now += c.gap; // no model event in between: the core's own stores
    b.W16(UNLOCK, 0xD928);
    EXPECT_EQ(!b.stops.empty(), c.resets) << "gap " << c.gap << ": " << b.AllNotes();
    if (c.resets) {
      EXPECT_NE(b.stops[0].find("watchdog reset"), std::string::npos);
    }
  }
}

TEST(Wdog, FirstKeyAloneResetsOnceTheWindowPasses) {
  TestBoard b;
  b.W16(UNLOCK, 0xC520);
  b.Run(100);
  ASSERT_EQ(b.stops.size(), 1u);
  EXPECT_NE(b.stops[0].find("did not follow within 20 bus clocks"), std::string::npos);
}

TEST(Wdog, WrongUnlockWordResets) {
  TestBoard b;
  b.W16(UNLOCK, 0xC520);
  b.W16(UNLOCK, 0x1234);
  ASSERT_EQ(b.stops.size(), 1u);
  EXPECT_NE(b.stops[0].find("wrong unlock sequence"), std::string::npos);
}

TEST(Wdog, LockedRegistersIgnoreWritesAndTheResetTimeoutFires) {
  TestBoard b;
  b.W16(STCTRLH, 0x01D2); // not unlocked: ignored
  EXPECT_EQ(b.R16(STCTRLH), 0x01D3u);
  EXPECT_NE(b.AllNotes().find("locked"), std::string::npos);
  // Unlocked, but the write comes after the 256-bus-clock configuration time.
  b.W16(UNLOCK, 0xC520);
  b.W16(UNLOCK, 0xD928);
  b.now += 300;
  b.W16(STCTRLH, 0x01D2);
  EXPECT_EQ(b.R16(STCTRLH), 0x01D3u);
  // Reset time-out: 0x4C4B4C ticks of the bus clock / 5, about 1.2 s.
  b.Run(20'971'520);
  EXPECT_TRUE(b.stops.empty());
  b.Run(10'000'000);
  ASSERT_EQ(b.stops.size(), 1u);
  EXPECT_NE(b.stops[0].find("time-out"), std::string::npos);
}

TEST(Wdog, RefreshRestartsTheTimeout) {
  TestBoard b;
  for (int i = 0; i < 4; ++i) {
    b.Run(15'000'000); // 0.7 s
    b.W16(REFRESH, 0xA602);
    b.W16(REFRESH, 0xB480);
  }
  EXPECT_TRUE(b.stops.empty()) << b.AllNotes();
  // A refresh whose second word is late does not count.
  b.Run(15'000'000);
  b.W16(REFRESH, 0xA602);
  b.now += 30;
  b.W16(REFRESH, 0xB480);
  b.Run(15'000'000);
  EXPECT_EQ(b.stops.size(), 1u);
}

} // namespace
} // namespace vk60f::test
