/* The scoped interrupt mask of the Cortex-M4 boards: masks every interrupt
   (PRIMASK) for its scope and restores the mask it found. */
#ifndef CORTEXM4_IRQMASK_H_
#define CORTEXM4_IRQMASK_H_

#include <stdint.h>

#include "CortexM4.h"

class IrqMask {
public:
  IrqMask() : saved_(Enter()) {}
  ~IrqMask() { Leave(saved_); }
  /* The same mask without a scope: Leave gets what Enter returned. */
  static uint32_t Enter() {
    const uint32_t saved = __get_PRIMASK();
    __disable_irq();
    return saved;
  }
  static void Leave(uint32_t saved) { __set_PRIMASK(saved); }
  IrqMask(const IrqMask &) = delete;
  IrqMask &operator=(const IrqMask &) = delete;

private:
  uint32_t saved_;
};

#endif /* CORTEXM4_IRQMASK_H_ */
