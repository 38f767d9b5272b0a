/* An LED on a GPIO bit driver, lit when the pin is low (all LEDs of the board
   are active low). The bit drivers are single-instance and keep their own
   pin data, so no device data is passed. Private to the LED modules. */
#ifndef LEDPIN_H_
#define LEDPIN_H_

#include "PE_Types.h"

template <void (*ClrVal)(LDD_TDeviceData *), void (*SetVal)(LDD_TDeviceData *),
          void (*NegVal)(LDD_TDeviceData *), bool (*GetVal)(LDD_TDeviceData *)>
struct ActiveLowLed {
  static void On() { ClrVal(nullptr); }
  static void Off() { SetVal(nullptr); }
  static void Neg() { NegVal(nullptr); }
  static bool Get() { return GetVal(nullptr) ? FALSE : TRUE; }
  static void Put(bool on) {
    if (on) {
      On();
    } else {
      Off();
    }
  }
};

#endif /* LEDPIN_H_ */
