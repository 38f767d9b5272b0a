// Pin control and GPIO: the LEDs as the bit drivers drive them, the
// card-detect input with its pull-up and the slot's switch, PDIR and locks.
#include <gtest/gtest.h>

#include "model_board.h"

namespace vk60f::test {
namespace {

constexpr uint32_t SIM_SCGC5 = 0x40048038;
constexpr uint32_t PORTA = 0x40049000, PORTE = 0x4004D000;
constexpr uint32_t GPIOA = 0x400FF000, GPIOE = 0x400FF100;
constexpr uint32_t PDOR = 0x00, PSOR = 0x04, PCOR = 0x08, PTOR = 0x0C, PDIR = 0x10, PDDR = 0x14;

class Pins : public ::testing::Test {
protected:
  void SetUp() override { b.W32(SIM_SCGC5, b.R32(SIM_SCGC5) | (1u << 9) | (1u << 13)); }
  /* What a bit driver's Init does. */
  void InitOutput(unsigned pin) {
    b.W32(PORTA + 4 * pin, (b.R32(PORTA + 4 * pin) & ~0x700u) | 0x100u);
    b.W32(GPIOA + PCOR, 1u << pin);
    b.W32(GPIOA + PDDR, b.R32(GPIOA + PDDR) | (1u << pin));
  }
  TestBoard b;
};

TEST_F(Pins, LedsFollowTheirPinsWithChangeCounts) {
  const unsigned pins[4] = {11, 28, 29, 10};
  for (unsigned led = 0; led < 4; ++led) {
    EXPECT_TRUE(b.periph.LedPinHigh(led)) << "undriven: dark";
    InitOutput(pins[led]);
    EXPECT_FALSE(b.periph.LedPinHigh(led)) << "an output starts low: lit";
    EXPECT_EQ(b.periph.LedChanges(led), 0u);
    b.W32(GPIOA + PSOR, 1u << pins[led]); // LEDn_Init: off
    b.W32(GPIOA + PTOR, 1u << pins[led]); // APP_Run: on
    b.W32(GPIOA + PCOR, 1u << pins[led]); // already low: no change
    EXPECT_FALSE(b.periph.LedPinHigh(led));
    EXPECT_EQ(b.periph.LedChanges(led), 2u);
    EXPECT_EQ(b.R32(GPIOA + PDIR) & (1u << pins[led]), 0u) << "PDIR reads the driven level";
  }
  // Only the LED pins changed.
  EXPECT_EQ(b.R32(GPIOA + PDDR), (1u << 11) | (1u << 28) | (1u << 29) | (1u << 10));
  // A byte-wide write to PDOR touches its byte only.
  b.W8(GPIOA + PDOR + 1, 0x08); // bit 11
  EXPECT_TRUE(b.periph.LedPinHigh(0));
  EXPECT_FALSE(b.periph.LedPinHigh(1));
}

TEST_F(Pins, SystemResetClearsTheOutputsAndDarkensTheLeds) {
  InitOutput(11);
  b.W32(GPIOE + PDDR, 1u << 5);
  b.W32(GPIOE + PDOR, 1u << 5);
  b.W32(GPIOA + PSOR, (1u << 11) | (1u << 3));
  b.W32(GPIOA + PCOR, 1u << 11);
  ASSERT_FALSE(b.periph.LedPinHigh(0));
  ASSERT_EQ(b.periph.LedChanges(0), 2u);
  b.periph.Reset();
  for (uint32_t gpio : {GPIOA, GPIOE}) {
    EXPECT_EQ(b.R32(gpio + PDOR), 0u) << std::hex << gpio;
    EXPECT_EQ(b.R32(gpio + PDDR), 0u) << std::hex << gpio;
  }
  EXPECT_TRUE(b.periph.LedPinHigh(0)) << "undriven after reset: dark";
  EXPECT_EQ(b.periph.LedChanges(0), 0u);
  // SIM's reset closed the ports' gates; the pin control is back to 0.
  b.W32(SIM_SCGC5, b.R32(SIM_SCGC5) | (1u << 9) | (1u << 13));
  EXPECT_EQ(b.R32(PORTA + 4 * 11), 0u);
  // The pin counts its changes anew once it is an output again.
  InitOutput(11);
  b.W32(GPIOA + PTOR, 1u << 11);
  EXPECT_EQ(b.periph.LedChanges(0), 1u);
}

TEST_F(Pins, CardDetectIsLowWhileACardIsIn) {
  const uint32_t pcr = PORTE + 4 * 28;
  b.W32(pcr, 0x100); // BitIoLdd6_Init: a GPIO input
  b.W32(GPIOE + PDDR, b.R32(GPIOE + PDDR) & ~(1u << 28));
  EXPECT_NE(b.R32(GPIOE + PDIR) & (1u << 28), 0u) << "empty slot";
  b.W32(pcr, b.R32(pcr) | 0x3); // the pull-up
  EXPECT_NE(b.R32(GPIOE + PDIR) & (1u << 28), 0u);
  b.periph.LoadCard(std::make_unique<simsd::MemoryStore>(1u << 20), simsd::CardConfig{});
  EXPECT_NE(b.R32(GPIOE + PDIR) & (1u << 28), 0u) << "loaded, not inserted";
  ASSERT_TRUE(b.periph.InsertCard());
  EXPECT_EQ(b.R32(GPIOE + PDIR) & (1u << 28), 0u);
  EXPECT_FALSE(b.periph.CardDetectPinHigh());
  b.periph.RemoveCard();
  EXPECT_NE(b.R32(GPIOE + PDIR) & (1u << 28), 0u);
  // A pin without its digital function reads 0.
  b.W32(pcr, 0x3);
  EXPECT_EQ(b.R32(GPIOE + PDIR) & (1u << 28), 0u);
}

TEST_F(Pins, LockedPinControlKeepsItsLowHalf) {
  const uint32_t pcr = PORTA + 4 * 20;
  b.W32(pcr, 0x8000u | 0x100u); // GPIO, locked
  b.W32(pcr, 0x300u);
  EXPECT_EQ(b.R32(pcr), 0x8100u);
  // The global write skips it too.
  b.W32(PORTA + 0x84, (1u << (16 + 4)) | 0x700u); // GPCHR: pin 20
  EXPECT_EQ(b.R32(pcr), 0x8100u);
  b.W32(PORTA + 0x84, (1u << (16 + 5)) | 0x100u); // pin 21
  EXPECT_EQ(b.R32(PORTA + 4 * 21), 0x100u);
}

} // namespace
} // namespace vk60f::test

namespace vk60f::test {
namespace {

// The core maps every model over its range: each inside the peripheral
// bridges, none over another, each block at its manual address.
TEST(Peripherals, MapIsOrderedWithoutOverlaps) {
  TestBoard b;
  const std::vector<Device *> &d = b.periph.Devices();
  ASSERT_FALSE(d.empty());
  for (size_t i = 0; i < d.size(); ++i) {
    EXPECT_GE(d[i]->Base(), 0x40000000u) << d[i]->Name();
    EXPECT_LE(uint64_t{d[i]->Base()} + d[i]->Size(), 0x40100000ull) << d[i]->Name();
    if (i > 0) {
      EXPECT_LE(uint64_t{d[i - 1]->Base()} + d[i - 1]->Size(), d[i]->Base())
          << d[i - 1]->Name() << " overlaps " << d[i]->Name();
    }
  }
  const std::pair<uint32_t, const char *> blocks[] = {
      {0x4000D000, "MPU"},   {0x40047000, "SIM"},  {0x40048000, "SIM"}, {0x40049000, "PORTA"},
      {0x4004D000, "PORTE"}, {0x40052000, "WDOG"}, {0x40064000, "MCG"}, {0x40065000, "OSC"},
      {0x4007D000, "PMC"},   {0x4007E000, "SMC"},  {0x4007F000, "RCM"}, {0x400B1000, "SDHC"},
      {0x400EB000, "UART5"}, {0x400FF000, "GPIO"}};
  for (const auto &[base, name] : blocks) {
    bool found = false;
    for (const Device *dev : d)
      found = found || (dev->Base() == base && std::string(dev->Name()) == name);
    EXPECT_TRUE(found) << name;
  }
}

/* PTA4 in its NMI function: the reset value keeps a pull-up; writing the
   mux alone (0x700) drops it and the input floats, which is noted. */
TEST_F(Pins, NmiPinKeepsItsPullUp) {
  EXPECT_EQ(b.R32(PORTA + 4 * 4), 0x703u) << "reset: NMI with its pull-up";
  b.W32(PORTA + 4 * 4, 0x703);
  EXPECT_EQ(b.AllNotes().find("PTA4"), std::string::npos) << b.AllNotes();
  b.W32(PORTA + 4 * 4, 0x700);
  EXPECT_NE(b.AllNotes().find("PTA4 in its NMI function without a pull-up"), std::string::npos)
      << b.AllNotes();
}

} // namespace
} // namespace vk60f::test
