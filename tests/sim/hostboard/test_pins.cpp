/* The LED bit drivers record levels and level changes; the card-detect input
   follows the slot and ignores writes; the busy-wait lasts its time. */
#include <chrono>

#include <gtest/gtest.h>

#include "BitIoLdd1.h"
#include "BitIoLdd2.h"
#include "BitIoLdd3.h"
#include "BitIoLdd4.h"
#include "BitIoLdd6.h"
#include "Cpu.h"
#include "SimBoardDevices.h"

namespace {

using simboard::Pin;
using simboard::ReadPin;

struct OutputDriver {
  Pin pin;
  LDD_TDeviceData *(*init)(LDD_TUserData *);
  bool (*get)(LDD_TDeviceData *);
  void (*put)(LDD_TDeviceData *, bool);
  void (*clr)(LDD_TDeviceData *);
  void (*set)(LDD_TDeviceData *);
  void (*neg)(LDD_TDeviceData *);
};

const OutputDriver kDrivers[] = {
    {Pin::Led1, BitIoLdd1_Init, BitIoLdd1_GetVal, BitIoLdd1_PutVal, BitIoLdd1_ClrVal,
     BitIoLdd1_SetVal, BitIoLdd1_NegVal},
    {Pin::Led2, BitIoLdd2_Init, BitIoLdd2_GetVal, BitIoLdd2_PutVal, BitIoLdd2_ClrVal,
     BitIoLdd2_SetVal, BitIoLdd2_NegVal},
    {Pin::Led3, BitIoLdd3_Init, BitIoLdd3_GetVal, BitIoLdd3_PutVal, BitIoLdd3_ClrVal,
     BitIoLdd3_SetVal, BitIoLdd3_NegVal},
    {Pin::Led4, BitIoLdd4_Init, BitIoLdd4_GetVal, BitIoLdd4_PutVal, BitIoLdd4_ClrVal,
     BitIoLdd4_SetVal, BitIoLdd4_NegVal},
};

class OutputPins : public ::testing::TestWithParam<OutputDriver> {};

TEST_P(OutputPins, LevelsAndChangeCounts) {
  const OutputDriver &d = GetParam();
  LDD_TDeviceData *dev = d.init(nullptr);
  // An output starts low with no changes.
  EXPECT_FALSE(d.get(dev));
  EXPECT_EQ(ReadPin(d.pin).changes, 0U);

  struct Step {
    void (*op)(const OutputDriver &, LDD_TDeviceData *);
    bool high;
    uint32_t changes;
  };
  const Step steps[] = {
      {[](const OutputDriver &o, LDD_TDeviceData *x) { o.set(x); }, true, 1},
      {[](const OutputDriver &o, LDD_TDeviceData *x) { o.set(x); }, true, 1}, // no change
      {[](const OutputDriver &o, LDD_TDeviceData *x) { o.neg(x); }, false, 2},
      {[](const OutputDriver &o, LDD_TDeviceData *x) { o.clr(x); }, false, 2}, // no change
      {[](const OutputDriver &o, LDD_TDeviceData *x) { o.put(x, TRUE); }, true, 3},
      {[](const OutputDriver &o, LDD_TDeviceData *x) { o.put(x, FALSE); }, false, 4},
      {[](const OutputDriver &o, LDD_TDeviceData *x) { o.neg(x); }, true, 5},
  };
  int i = 0;
  for (const Step &s : steps) {
    s.op(d, dev);
    EXPECT_EQ(d.get(dev), s.high) << "step " << i;
    EXPECT_EQ(ReadPin(d.pin).high, s.high) << "step " << i;
    EXPECT_EQ(ReadPin(d.pin).changes, s.changes) << "step " << i;
    ++i;
  }
  // The other pins are untouched by this one.
  for (const OutputDriver &other : kDrivers) {
    if (other.pin != d.pin) {
      other.init(nullptr);
    }
  }
  d.neg(dev);
  for (const OutputDriver &other : kDrivers) {
    if (other.pin != d.pin) {
      EXPECT_EQ(ReadPin(other.pin).changes, 0U);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Leds, OutputPins, ::testing::ValuesIn(kDrivers));

TEST(CardDetectPin, LowWhileACardIsInAndWritesChangeNothing) {
  LDD_TDeviceData *dev = BitIoLdd6_Init(nullptr);
  simboard::SetCardInSlot(false);
  EXPECT_TRUE(BitIoLdd6_GetVal(dev)); // pulled up: empty slot
  simboard::SetCardInSlot(true);
  EXPECT_FALSE(BitIoLdd6_GetVal(dev));
  BitIoLdd6_SetVal(dev);
  BitIoLdd6_NegVal(dev);
  BitIoLdd6_PutVal(dev, TRUE);
  EXPECT_FALSE(BitIoLdd6_GetVal(dev));
  simboard::SetCardInSlot(false);
  BitIoLdd6_ClrVal(dev);
  EXPECT_TRUE(BitIoLdd6_GetVal(dev));
}

TEST(SpinCycles, LastsAtLeastItsTimeAtTheCoreClock) {
  // A lower bound only: host load can lengthen a spin, never shorten it.
  for (uint32_t cycles : {10U, 100U, 120000U, 1200000U}) {
    const auto start = std::chrono::steady_clock::now();
    Cpu_SpinCycles(cycles);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count(),
              static_cast<long long>(cycles) * 1000 / 120)
        << cycles;
  }
}

} // namespace
