/* CS1: critical section over the core's PRIMASK. */
#include "CS1.h"
#include "Cpu.h"

extern "C" {

uint8_t CS1_SaveAndDisable(void) {
  const uint8_t saved = static_cast<uint8_t>(__get_PRIMASK() & 1U);
  __disable_irq();
  return saved;
}

void CS1_Restore(uint8_t savedMask) { __set_PRIMASK(savedMask); }

void CS1_Init(void) {}

} // extern "C"
