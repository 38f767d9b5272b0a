/* LED3 over the bit driver BitIoLdd3. */
#include "LED3.h"
#include "BitIoLdd3.h"
#include "LedPin.h"

namespace {
using Led = ActiveLowLed<BitIoLdd3_ClrVal, BitIoLdd3_SetVal, BitIoLdd3_NegVal, BitIoLdd3_GetVal>;
}

extern "C" {
void LED3_Init(void) { Led::Off(); }
void LED3_On(void) { Led::On(); }
void LED3_Off(void) { Led::Off(); }
// Toggling needs no polarity handling: flipping the pin level flips the LED either way, so the
// call goes straight to the driver.
void LED3_Neg(void) { Led::Neg(); }
bool LED3_Get(void) { return Led::Get(); }
void LED3_Put(bool on) { Led::Put(on); }
}
