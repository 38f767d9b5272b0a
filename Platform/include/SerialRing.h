/* The character ring of the boards' serial drivers (AS1): N characters with
   a 16-bit count and indexes. Callers mask the interrupt that shares it
   (IrqMask) around task-side updates. */
#ifndef SERIALRING_H_
#define SERIALRING_H_

#include <stdint.h>

namespace serial {

template <uint16_t N>
struct Ring {
  volatile uint8_t data[N];
  volatile uint16_t count;
  volatile uint16_t in;
  volatile uint16_t out;

  void Clear() {
    count = 0;
    in = 0;
    out = 0;
  }
  bool Full() const { return count >= N; }
  /* False (and nothing stored) when the ring is full. */
  bool Put(uint8_t c) {
    if (count >= N)
      return false;
    data[in] = c;
    in = static_cast<uint16_t>(in + 1U == N ? 0U : in + 1U);
    count = static_cast<uint16_t>(count + 1U);
    return true;
  }
  /* False when the ring is empty. */
  bool Get(uint8_t *c) {
    if (count == 0)
      return false;
    *c = data[out];
    out = static_cast<uint16_t>(out + 1U == N ? 0U : out + 1U);
    count = static_cast<uint16_t>(count - 1U);
    return true;
  }
};

} // namespace serial

#endif /* SERIALRING_H_ */
