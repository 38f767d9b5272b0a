/* GPIO bit drivers of the simulated board: the LED outputs BitIoLdd1..4
   (port A bits 11, 28, 29, 10) and the card-detect input BitIoLdd6 (port E
   bit 28, pulled up, low while a card is in the slot). Each output records
   its level and its level changes for the simulator. */
#include <atomic>

#include "BitIoLdd1.h"
#include "BitIoLdd2.h"
#include "BitIoLdd3.h"
#include "BitIoLdd4.h"
#include "BitIoLdd6.h"
#include "SimBoardDevices.h"

namespace {

struct OutputPin {
  std::atomic<bool> high{false};
  std::atomic<uint32_t> changes{0};

  void Init() {
    high.store(false); // a GPIO output starts low
    changes.store(0);
  }
  void Put(bool level) {
    if (high.exchange(level) != level) {
      changes.fetch_add(1);
    }
  }
  void Neg() {
    bool old = high.load();
    while (!high.compare_exchange_weak(old, !old)) {
    }
    changes.fetch_add(1);
  }
};

OutputPin leds[4];
std::atomic<bool> cardInSlot{false};

/* Level of the card-detect pin from the board's own switch (when no SD slot
   model supplies it): pulled up, low while a card is in. */
bool SwitchLevel() { return !cardInSlot.load(); }

std::atomic<bool (*)()> cardDetectLevel{SwitchLevel};

} // namespace

namespace simboard {

PinState ReadPin(Pin pin) {
  if (pin == Pin::CardDetect) {
    return PinState{cardDetectLevel.load()(), 0};
  }
  const OutputPin &p = leds[static_cast<unsigned>(pin)];
  return PinState{p.high.load(), p.changes.load()};
}

void SetCardInSlot(bool inserted) { cardInSlot.store(inserted); }

bool CardInSlot() { return cardInSlot.load(); }

void SetCardDetectSource(bool (*level)()) {
  cardDetectLevel.store(level != nullptr ? level : SwitchLevel);
}

} // namespace simboard

/* The four LED bit drivers are alike; each has its own C entry points. */
#define SIM_OUTPUT_BIT_DRIVER(name, index)                                                         \
  extern "C" LDD_TDeviceData *name##_Init(LDD_TUserData *) {                                       \
    leds[index].Init();                                                                            \
    return reinterpret_cast<LDD_TDeviceData *>(&leds[index]);                                      \
  }                                                                                                \
  extern "C" bool name##_GetVal(LDD_TDeviceData *) { return leds[index].high.load(); }             \
  extern "C" void name##_PutVal(LDD_TDeviceData *, bool Val) { leds[index].Put(Val != 0); }        \
  extern "C" void name##_ClrVal(LDD_TDeviceData *) { leds[index].Put(false); }                     \
  extern "C" void name##_SetVal(LDD_TDeviceData *) { leds[index].Put(true); }                      \
  extern "C" void name##_NegVal(LDD_TDeviceData *) { leds[index].Neg(); }

SIM_OUTPUT_BIT_DRIVER(BitIoLdd1, 0)
SIM_OUTPUT_BIT_DRIVER(BitIoLdd2, 1)
SIM_OUTPUT_BIT_DRIVER(BitIoLdd3, 2)
SIM_OUTPUT_BIT_DRIVER(BitIoLdd4, 3)

/* Card-detect input: the output functions set the port's data register,
   which does not drive an input pin, so they change nothing. */
extern "C" LDD_TDeviceData *BitIoLdd6_Init(LDD_TUserData *) {
  return reinterpret_cast<LDD_TDeviceData *>(&cardInSlot);
}
extern "C" bool BitIoLdd6_GetVal(LDD_TDeviceData *) {
  return cardDetectLevel.load()() ? TRUE : FALSE;
}
extern "C" void BitIoLdd6_PutVal(LDD_TDeviceData *, bool) {}
extern "C" void BitIoLdd6_ClrVal(LDD_TDeviceData *) {}
extern "C" void BitIoLdd6_SetVal(LDD_TDeviceData *) {}
extern "C" void BitIoLdd6_NegVal(LDD_TDeviceData *) {}
