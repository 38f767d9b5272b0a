/* GPIO bit drivers of the emulated board. The LED pins are recorded in RAM
   (Mps2_Pins, with change counts) and LED1/LED2 are shown on the FPGA's two
   user LEDs; the card-detect input follows the card slot. */
#include "BitIoLdd1.h"
#include "BitIoLdd2.h"
#include "BitIoLdd3.h"
#include "BitIoLdd4.h"
#include "BitIoLdd6.h"
#include "Board.h"
#include "Cpu.h"
#include "Mps2.h"

extern "C" {
// Indexed directly by driver number, so entries 0 and 5 have no driver here. Static storage starts
// zeroed, which means all levels begin low.
Mps2_Pin Mps2_Pins[7];
}

namespace {

// The slot starts occupied; Mps2_SetCardPresent(0) empties it.
volatile bool cardPresent = true;

// Rebuilds both LED bits from the records: pin 1 low and pin 2 high gives 1, both low gives 3.
void ShowOnFpga() {
  /* LEDs are active low: a low pin lights the LED. */
  uint32_t lit = 0;
  if (Mps2_Pins[1].level == 0U)
    lit |= 1U;
  if (Mps2_Pins[2].level == 0U)
    lit |= 2U;
  mps2::Reg(mps2::FPGAIO_LED0) = lit;
}

// Interrupts are masked so that the level, its change count and the FPGA register stay in step
// when an interrupt handler drives a pin too. The previous PRIMASK is put back rather than
// interrupts simply enabled, so a caller that has already masked them keeps them masked.
void Drive(unsigned pin, bool high) {
  const uint32_t saved = __get_PRIMASK();
  __disable_irq();
  const uint8_t level = high ? 1U : 0U;
  // Only real changes count: driving a low pin high twice adds one.
  if (Mps2_Pins[pin].level != level) {
    Mps2_Pins[pin].level = level;
    Mps2_Pins[pin].changes = Mps2_Pins[pin].changes + 1U;
  }
  if (pin <= 2)
    ShowOnFpga();
  __set_PRIMASK(saved);
}

// Pin 6 is computed from the card state on each call; its record in Mps2_Pins is not updated, so
// its level must not be read from there.
bool Level(unsigned pin) {
  if (pin == 6)
    return !cardPresent; /* low when a card is in the slot */
  return Mps2_Pins[pin].level != 0U;
}

} // namespace

extern "C" {

void Mps2_SetCardPresent(int present) { cardPresent = present != 0; }
int Mps2_CardPresent(void) { return cardPresent ? 1 : 0; }

} // extern "C"

// Generates the six functions of driver n. Init returns the pin's record as the device handle, but
// the other functions ignore the handle and use n. Init sets the level directly instead of through
// Drive, so starting low is not counted as a change. For an input the writing functions do
// nothing. NegVal masks interrupts around both the read of the level and Drive, since a change
// between the two would be undone; Drive's own restore leaves them masked until NegVal puts back
// the outer state.
#define BITIO_DRIVER(n, isOutput)                                                                  \
  extern "C" LDD_TDeviceData *BitIoLdd##n##_Init(LDD_TUserData *) {                                \
    if (isOutput) {                                                                                \
      Mps2_Pins[n].level = 0; /* outputs start low */                                              \
      if (n <= 2)                                                                                  \
        ShowOnFpga();                                                                              \
    }                                                                                              \
    return reinterpret_cast<LDD_TDeviceData *>(&Mps2_Pins[n]);                                     \
  }                                                                                                \
  extern "C" bool BitIoLdd##n##_GetVal(LDD_TDeviceData *) { return Level(n) ? TRUE : FALSE; }      \
  extern "C" void BitIoLdd##n##_PutVal(LDD_TDeviceData *, bool Val) {                              \
    if (isOutput)                                                                                  \
      Drive(n, Val != 0);                                                                          \
  }                                                                                                \
  extern "C" void BitIoLdd##n##_ClrVal(LDD_TDeviceData *) {                                        \
    if (isOutput)                                                                                  \
      Drive(n, false);                                                                             \
  }                                                                                                \
  extern "C" void BitIoLdd##n##_SetVal(LDD_TDeviceData *) {                                        \
    if (isOutput)                                                                                  \
      Drive(n, true);                                                                              \
  }                                                                                                \
  extern "C" void BitIoLdd##n##_NegVal(LDD_TDeviceData *) {                                        \
    if (isOutput) {                                                                                \
      const uint32_t saved = __get_PRIMASK();                                                      \
      __disable_irq();                                                                             \
      Drive(n, Mps2_Pins[n].level == 0U);                                                          \
      __set_PRIMASK(saved);                                                                        \
    }                                                                                              \
  }

// Drivers 1 to 4 are outputs and 6 is the card-detect input. While no pin has been driven high,
// initialising driver 1 already lights both FPGA LEDs, because pin 2's record is still zero.
BITIO_DRIVER(1, true)
BITIO_DRIVER(2, true)
BITIO_DRIVER(3, true)
BITIO_DRIVER(4, true)
BITIO_DRIVER(6, false)
