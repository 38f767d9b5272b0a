/* The watchdog (WDOG): 16-bit registers, the unlock sequence and its
   20-bus-clock window, the configuration time after unlocking, the refresh
   sequence and the time-out. Each of its resets stops the virtual board. */
#pragma once

#include <cstdint>

#include "Block.h"

namespace vk60f {

class Wdog final : public Block {
public:
  Wdog(Board &board, const Placement &place);
  bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) override;
  bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) override;
  uint64_t Advance(uint64_t now) override;
  void Reset() override;

  bool Enabled() const { return (stctrlh_ & 1u) != 0; }
  /* Set once the watchdog has reset the part (the board was stopped). */
  bool HasReset() const { return resetCause_ != nullptr; }

private:
  /* Bus clocks between core cycle FROM and NOW. */
  uint64_t BusClocksSince(uint64_t from, uint64_t now) const;
  void ResetPart(const char *why);
  void Count(uint64_t now);
  uint64_t TimeoutTicks() const;
  uint32_t SourceHz() const;

  uint16_t stctrlh_, stctrll_, tovalh_, tovall_, winh_, winl_, presc_;
  uint16_t rstcnt_ = 0;
  /* Unlock: 0 locked, 1 first key seen at unlockAt_, 2 unlocked at unlockAt_. */
  int unlock_ = 0;
  uint64_t unlockAt_ = 0;
  bool firstKeySeen_ = false; /* since reset */
  uint64_t resetAt_ = 0;
  bool refreshFirst_ = false;
  uint64_t refreshAt_ = 0;
  /* Time-out counter in watchdog clock ticks (after the prescaler), and the
     core cycle it was brought up to date. */
  double ticks_ = 0;
  uint64_t countedTo_ = 0;
  const char *resetCause_ = nullptr;
  uint16_t lockedNoted_ = 0; /* registers whose ignored write was noted */
};

} // namespace vk60f
