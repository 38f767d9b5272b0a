/* Pieces of the serial driver shared by the Cortex-M4 boards: the character
   ring and the guard that masks every interrupt for a ring update.
   Board-private (AS1 only). */
#ifndef CORTEXM4_SERIALRING_H_
#define CORTEXM4_SERIALRING_H_

#include <stdint.h>

#include "CortexM4.h"

namespace serial {

/* A ring of 64 characters with 16-bit count and indexes. */
template <uint16_t N>
struct Ring {
  uint8_t data[N];
  volatile uint16_t count;
  uint16_t in;
  uint16_t out;

  void Clear() { count = in = out = 0; }
  bool Put(uint8_t c) {
    if (count >= N)
      return false;
    data[in] = c;
    in = static_cast<uint16_t>((in + 1U) % N);
    count = static_cast<uint16_t>(count + 1U);
    return true;
  }
  bool Get(uint8_t *c) {
    if (count == 0)
      return false;
    *c = data[out];
    out = static_cast<uint16_t>((out + 1U) % N);
    count = static_cast<uint16_t>(count - 1U);
    return true;
  }
};

/* Masks every interrupt for a ring update, restoring the previous mask. */
class IrqGuard {
public:
  IrqGuard() : saved_(__get_PRIMASK()) { __disable_irq(); }
  ~IrqGuard() { __set_PRIMASK(saved_); }
  IrqGuard(const IrqGuard &) = delete;
  IrqGuard &operator=(const IrqGuard &) = delete;

private:
  uint32_t saved_;
};

} // namespace serial

#endif /* CORTEXM4_SERIALRING_H_ */
