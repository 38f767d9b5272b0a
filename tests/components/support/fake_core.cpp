/*
 * Keeps the interrupt mask registers as plain variables that the SimCpu functions read and write.
 * Setting PRIMASK from 0 counts as one transition, so nested masking is not counted again. Code
 * always appears to run outside a handler.
 */
#include "fake_core.h"

#include "SimCpu.h"

namespace fake_core {
uint32_t primask = 0;
uint32_t basepri = 0;
unsigned maskedTransitions = 0;
void Reset() {
  primask = 0;
  basepri = 0;
  maskedTransitions = 0;
}
} // namespace fake_core

extern "C" {
uint32_t SimCpu_GetPRIMASK(void) { return fake_core::primask; }
void SimCpu_SetPRIMASK(uint32_t v) {
  if (fake_core::primask == 0 && v != 0)
    fake_core::maskedTransitions++;
  fake_core::primask = v & 1U;
}
uint32_t SimCpu_GetBASEPRI(void) { return fake_core::basepri; }
void SimCpu_SetBASEPRI(uint32_t v) { fake_core::basepri = v & 0xFFU; }
int SimCpu_InHandler(void) { return 0; }
}
