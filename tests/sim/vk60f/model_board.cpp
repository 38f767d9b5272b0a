#include "model_board.h"

#include <gtest/gtest.h>

namespace vk60f::test {

TestBoard::TestBoard() : periph(*this) { ready_ = true; }

uint32_t TestBoard::CoreHz() const { return ready_ ? periph.CoreHz() : 20'971'520; }
uint32_t TestBoard::BusHz() const { return ready_ ? periph.BusHz() : 20'971'520; }

bool TestBoard::Access(uint32_t address, unsigned size, uint32_t &value, bool write) {
  for (Device *d : periph.Devices()) {
    if (address >= d->Base() && address - d->Base() < d->Size()) {
      return write ? d->Write(address - d->Base(), size, value)
                   : d->Read(address - d->Base(), size, value);
    }
  }
  return false;
}

uint32_t TestBoard::Get(uint32_t a, unsigned size) {
  uint32_t v = 0;
  EXPECT_TRUE(Access(a, size, v, false))
      << "read of 0x" << std::hex << a << " refused: " << AllNotes();
  return v;
}

void TestBoard::Put(uint32_t a, unsigned size, uint32_t v) {
  EXPECT_TRUE(Access(a, size, v, true))
      << "write of 0x" << std::hex << a << " refused: " << AllNotes();
}

void TestBoard::Run(uint64_t cycles) {
  const uint64_t end = now + cycles;
  for (;;) {
    const uint64_t next = periph.Advance(now);
    if (next > end)
      break;
    now = std::max(now, next);
  }
  now = end;
  periph.Advance(now);
}

void TestBoard::BringUpClocks() {
  constexpr uint32_t MCG = 0x40064000;
  W32(0x40048044, 0x01150000); // CLKDIV1: core /1, bus /2, FlexBus /2, flash /6
  W8(MCG + 1, 0x20);           // C2: very high range, external clock
  W8(MCG + 0, 0xB8);           // C1: CLKS external, FRDIV /1536, IREFS off
  ASSERT_TRUE(RunUntil([&] { return (R8(MCG + 6) & 0x10) == 0; }, 1'000'000));
  ASSERT_TRUE(RunUntil([&] { return (R8(MCG + 6) & 0x0C) == 0x08; }, 1'000'000));
  W8(MCG + 4, 0x04); // C5: PRDIV0 /5
  W8(MCG + 5, 0x48); // C6: PLLS, VDIV0 x24
  ASSERT_TRUE(RunUntil([&] { return (R8(MCG + 6) & 0x20) != 0; }, 1'000'000));
  ASSERT_TRUE(RunUntil([&] { return (R8(MCG + 6) & 0x40) != 0; }, 1'000'000));
  W8(MCG + 0, R8(MCG + 0) & ~0xC0u); // C1: CLKS PLL
  ASSERT_TRUE(RunUntil([&] { return (R8(MCG + 6) & 0x0C) == 0x0C; }, 1'000'000));
}

std::string TestBoard::AllNotes() const {
  std::string s;
  for (const std::string &n : notes)
    s += "[" + n + "] ";
  for (const std::string &n : stops)
    s += "{stop: " + n + "} ";
  return s;
}

} // namespace vk60f::test
