/* LED1 over the bit driver BitIoLdd1. */
#include "LED1.h"
#include "BitIoLdd1.h"
#include "LedPin.h"

namespace {
using Led = ActiveLowLed<BitIoLdd1_ClrVal, BitIoLdd1_SetVal, BitIoLdd1_NegVal, BitIoLdd1_GetVal>;
}

extern "C" {
// Driving the pin high is what darkens the LED, so this writes the same level as LED1_Off and
// needs a ready driver.
void LED1_Init(void) { Led::Off(); }
void LED1_On(void) { Led::On(); }
void LED1_Off(void) { Led::Off(); }
void LED1_Neg(void) { Led::Neg(); }
bool LED1_Get(void) { return Led::Get(); }
void LED1_Put(bool on) { Led::Put(on); }
}
