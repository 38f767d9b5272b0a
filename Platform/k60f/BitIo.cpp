/* GPIO bit drivers of the K60F board: LED1..LED4 on port A bits 11, 28, 29,
   10 (outputs, start low), the SD slot's card detect on port E bit 28
   (input). */
#include "BitIoLdd1.h"
#include "BitIoLdd2.h"
#include "BitIoLdd3.h"
#include "BitIoLdd4.h"
#include "BitIoLdd6.h"
#include "K60f.h"

namespace {

using namespace k60f;

// Drives single GPIO pins through one table of register addresses and bit masks. Each driver
// number indexes that table: its Init routes the pin to GPIO and sets the direction, and the
// generated accessors then touch just that pin's bit. The accessors ignore the device handle, so
// the table is the one source of pin assignments.
struct Pin {
  uintptr_t pcr;
  uintptr_t gpio;
  uint32_t mask;
};

// The index is the driver number, so entries 0 and 5 are zero placeholders that must not be passed
// to InitPin. Driver 2, for example, gets control register 0x40049000 + 112 = 0x40049070 and mask
// 0x10000000.
constexpr Pin kPins[7] = {
    {},
    {PORTA_PCR + 4 * 11, GPIOA, 1U << 11},
    {PORTA_PCR + 4 * 28, GPIOA, 1U << 28},
    {PORTA_PCR + 4 * 29, GPIOA, 1U << 29},
    {PORTA_PCR + 4 * 10, GPIOA, 1U << 10},
    {},
    {PORTE_PCR + 4 * 28, GPIOE, 1U << 28},
};

LDD_TDeviceData *InitPin(unsigned n, bool output) {
  const Pin &p = kPins[n];
  // Replaces just the mux field, so a pull-up enabled earlier survives. The port's clock gate must
  // already be on.
  Reg(p.pcr) = (Reg(p.pcr) & ~PCR_MUX_MASK) | PCR_MUX_GPIO;
  if (output) {
    // Clearing the output latch before switching the direction keeps the pin from briefly driving
    // high.
    Reg(p.gpio + GPIO_PCOR) = p.mask;
    Reg(p.gpio + GPIO_PDDR) |= p.mask;
  } else {
    Reg(p.gpio + GPIO_PDDR) &= ~p.mask;
  }
  return reinterpret_cast<LDD_TDeviceData *>(const_cast<Pin *>(&p));
}

} // namespace

// Set, clear and toggle registers act on the written one bits alone, so these writes need no
// read-modify-write and leave neighbouring pins unchanged.
#define BITIO_DRIVER(n, isOutput)                                                                  \
  extern "C" LDD_TDeviceData *BitIoLdd##n##_Init(LDD_TUserData *) { return InitPin(n, isOutput); } \
  extern "C" bool BitIoLdd##n##_GetVal(LDD_TDeviceData *) {                                        \
    return (Reg(kPins[n].gpio + GPIO_PDIR) & kPins[n].mask) != 0U ? TRUE : FALSE;                  \
  }                                                                                                \
  extern "C" void BitIoLdd##n##_PutVal(LDD_TDeviceData *, bool Val) {                              \
    Reg(kPins[n].gpio + (Val ? GPIO_PSOR : GPIO_PCOR)) = kPins[n].mask;                            \
  }                                                                                                \
  extern "C" void BitIoLdd##n##_ClrVal(LDD_TDeviceData *) {                                        \
    Reg(kPins[n].gpio + GPIO_PCOR) = kPins[n].mask;                                                \
  }                                                                                                \
  extern "C" void BitIoLdd##n##_SetVal(LDD_TDeviceData *) {                                        \
    Reg(kPins[n].gpio + GPIO_PSOR) = kPins[n].mask;                                                \
  }                                                                                                \
  extern "C" void BitIoLdd##n##_NegVal(LDD_TDeviceData *) {                                        \
    Reg(kPins[n].gpio + GPIO_PTOR) = kPins[n].mask;                                                \
  }

BITIO_DRIVER(1, true)
BITIO_DRIVER(2, true)
BITIO_DRIVER(3, true)
BITIO_DRIVER(4, true)
BITIO_DRIVER(6, false)

/* The card-detect pin's pull-up, so that an empty slot reads high. */
extern "C" void SDHC1_EnableCardDetectPullUp(void) { Reg(kPins[6].pcr) |= PCR_PULLUP; }
