/* The scoped interrupt mask of the simulated core: masks every interrupt
   (the simulated PRIMASK) for its scope and restores the mask it found. */
#ifndef SIM_IRQMASK_H_
#define SIM_IRQMASK_H_

#include <stdint.h>

#include "SimCpu.h"

class IrqMask {
public:
  IrqMask() : saved_(Enter()) {}
  ~IrqMask() { Leave(saved_); }
  /* The same mask without a scope: Leave gets what Enter returned. */
  static uint32_t Enter() {
    const uint32_t saved = SimCpu_GetPRIMASK();
    SimCpu_SetPRIMASK(1U);
    return saved;
  }
  static void Leave(uint32_t saved) { SimCpu_SetPRIMASK(saved); }
  IrqMask(const IrqMask &) = delete;
  IrqMask &operator=(const IrqMask &) = delete;

private:
  uint32_t saved_;
};

#endif /* SIM_IRQMASK_H_ */
