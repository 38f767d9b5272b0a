/* LED2 over the bit driver BitIoLdd2. */
#include "LED2.h"
#include "BitIoLdd2.h"
#include "LedPin.h"

namespace {
using Led = ActiveLowLed<BitIoLdd2_ClrVal, BitIoLdd2_SetVal, BitIoLdd2_NegVal, BitIoLdd2_GetVal>;
}

extern "C" {
void LED2_Init(void) { Led::Off(); }
void LED2_On(void) { Led::On(); }
void LED2_Off(void) { Led::Off(); }
void LED2_Neg(void) { Led::Neg(); }
// The pin level is inverted on the way out: a low pin reads as FALSE from the driver and comes
// back as TRUE.
bool LED2_Get(void) { return Led::Get(); }
void LED2_Put(bool on) { Led::Put(on); }
}
