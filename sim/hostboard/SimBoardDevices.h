/* Host-side view of the simulated board's devices (host only): what the
   simulator's front ends, control interface and tests read and switch. */
#ifndef SIMBOARDDEVICES_H_
#define SIMBOARDDEVICES_H_

#include <cstdint>

#include "SimUart.h"

namespace simboard {

/* UART5 registers behind AS1. */
Uart5Regs &Uart5();
/* Characters dropped by the UART5 interrupt because the input ring was full. */
uint32_t InputRingDrops();
/* Times the firmware looked for input and found the input ring empty. */
uint32_t AS1_EmptyPolls();
/* Characters in the input ring (not counted as a look for input). */
uint16_t InputRingCount();
/* Holds the calling busy-wait while the host runs a device thread late (the
   UART's transmitter), so board time does not run ahead of the devices. */
void HoldWhileDevicesLate();

/* GPIO pins of the bit drivers. */
enum class Pin : unsigned { Led1, Led2, Led3, Led4, CardDetect, Count };
struct PinState {
  bool high;        /* level of the pin */
  uint32_t changes; /* level changes since the pin's bit driver was initialised */
};
PinState ReadPin(Pin pin);

/* The SD slot's card-detect switch: closed (pin pulled low) while a card is in. */
void SetCardInSlot(bool inserted);
bool CardInSlot();
/* Where the card-detect pin's level comes from instead of the switch above:
   the SD slot model, once the simulator has one (null: the switch again). */
void SetCardDetectSource(bool (*level)());

} // namespace simboard

#endif /* SIMBOARDDEVICES_H_ */
