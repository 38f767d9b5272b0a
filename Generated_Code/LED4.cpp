/* LED4 over the bit driver BitIoLdd4. */
#include "LED4.h"
#include "BitIoLdd4.h"
#include "LedPin.h"

namespace {
using Led = ActiveLowLed<BitIoLdd4_ClrVal, BitIoLdd4_SetVal, BitIoLdd4_NegVal, BitIoLdd4_GetVal>;
}

extern "C" {
void LED4_Init(void) { Led::Off(); }
void LED4_On(void) { Led::On(); }
void LED4_Off(void) { Led::Off(); }
void LED4_Neg(void) { Led::Neg(); }
bool LED4_Get(void) { return Led::Get(); }
// TRUE ends in BitIoLdd4_ClrVal and FALSE in BitIoLdd4_SetVal; the choice between the two calls is
// made inside ActiveLowLed, not here.
void LED4_Put(bool on) { Led::Put(on); }
}
