#include "Wdog.h"

#include <algorithm>
#include <string>

namespace vk60f {

namespace {

constexpr uint32_t STCTRLH = 0x00, STCTRLL = 0x02, TOVALH = 0x04, TOVALL = 0x06, WINH = 0x08,
                   WINL = 0x0A, REFRESH = 0x0C, UNLOCK = 0x0E, TMROUTH = 0x10, TMROUTL = 0x12,
                   RSTCNT = 0x14, PRESC = 0x16;
// STCTRLH (bits 9 and 15 reserved, read 0).
constexpr uint16_t H_WDOGEN = 1u << 0, H_CLKSRC = 1u << 1, H_IRQRSTEN = 1u << 2,
                   H_WINEN = 1u << 3, H_ALLOWUPDATE = 1u << 4, H_DBGEN = 1u << 5,
                   H_STOPEN = 1u << 6, H_WAITEN = 1u << 7, H_STNDBYEN = 1u << 8,
                   H_TESTWDOG = 1u << 10, H_TESTSEL = 1u << 11, H_BYTESEL = 3u << 12,
                   H_DISTESTWDOG = 1u << 14;
constexpr uint16_t kStctrlhFields = H_WDOGEN | H_CLKSRC | H_IRQRSTEN | H_WINEN | H_ALLOWUPDATE |
                                    H_DBGEN | H_STOPEN | H_WAITEN | H_STNDBYEN | H_TESTWDOG |
                                    H_TESTSEL | H_BYTESEL | H_DISTESTWDOG;
// STCTRLL: INTFLG. PRESC: PRESCVAL (10:8).
constexpr uint16_t L_INTFLG = 1u << 15, PRESC_PRESCVAL = 7u << 8;
constexpr uint16_t kUnlock1 = 0xC520, kUnlock2 = 0xD928;
constexpr uint16_t kRefresh1 = 0xA602, kRefresh2 = 0xB480;
/* The second word of either sequence must follow within this many bus clocks. */
constexpr uint64_t kSequenceWindow = 20;
/* After unlocking, the configuration registers take writes for this long. */
constexpr uint64_t kConfigTime = 256;
constexpr uint32_t kLpoHz = 1000;

} // namespace

Wdog::Wdog(Board &board, const Placement &place) : Block(board, place) { Reset(); }

void Wdog::Reset() {
  // Enabled at reset on the bus clock, with the reset time-out: WDOGEN,
  // CLKSRC, ALLOWUPDATE, STOPEN, WAITEN and STNDBYEN set.
  stctrlh_ = H_WDOGEN | H_CLKSRC | H_ALLOWUPDATE | H_STOPEN | H_WAITEN | H_STNDBYEN;
  stctrll_ = 0x0001;
  tovalh_ = 0x004C;
  tovall_ = 0x4B4C;
  winh_ = 0x0000;
  winl_ = 0x0010;
  presc_ = 4u << 8; /* PRESCVAL 4: the clock divided by 5 */
  unlock_ = 0;
  refreshFirst_ = false;
  ticks_ = 0;
  countedTo_ = board_.Now();
  resetAt_ = countedTo_;
  resetCause_ = nullptr;
  lockedNoted_ = 0;
}

uint64_t Wdog::BusClocksSince(uint64_t from, uint64_t now) const {
  const uint32_t core = board_.CoreHz();
  if (core == 0)
    return 0;
  return static_cast<uint64_t>(static_cast<double>(now - from) * board_.BusHz() / core);
}

uint32_t Wdog::SourceHz() const {
  const uint32_t hz = (stctrlh_ & H_CLKSRC) ? board_.BusHz() : kLpoHz;
  return hz / (((presc_ >> 8) & 7u) + 1);
}

uint64_t Wdog::TimeoutTicks() const { return (static_cast<uint32_t>(tovalh_) << 16) | tovall_; }

void Wdog::Count(uint64_t now) {
  if (now > countedTo_ && Enabled() && board_.CoreHz() != 0)
    ticks_ += static_cast<double>(now - countedTo_) * SourceHz() / board_.CoreHz();
  countedTo_ = now;
  if (Enabled() && ticks_ >= static_cast<double>(TimeoutTicks()))
    ResetPart("time-out: the watchdog was not refreshed");
}

void Wdog::ResetPart(const char *why) {
  if (resetCause_ != nullptr)
    return;
  resetCause_ = why;
  ++rstcnt_;
  board_.Stop(std::string("watchdog reset: ") + why);
}

uint64_t Wdog::Advance(uint64_t now) {
  Count(now);
  if (resetCause_ != nullptr)
    return UINT64_MAX;
  uint64_t next = UINT64_MAX;
  if (unlock_ == 1) { // the second key must come in time, written or not
    if (BusClocksSince(unlockAt_, now) > kSequenceWindow) {
      ResetPart("the second unlock word did not follow within 20 bus clocks");
      return UINT64_MAX;
    }
    next = unlockAt_ + CyclesForClocks(kSequenceWindow + 1, board_.BusHz());
  }
  const uint32_t hz = SourceHz();
  if (Enabled() && hz != 0) {
    const double left = static_cast<double>(TimeoutTicks()) - ticks_;
    next = std::min(next, now + static_cast<uint64_t>(left * board_.CoreHz() / hz) + 1);
  }
  return next;
}

bool Wdog::ReadRegister(uint32_t offset, unsigned, uint32_t &value) {
  if (offset & 1u)
    return Refuse(offset, "misaligned access");
  const uint64_t now = board_.Now();
  Count(now);
  const uint32_t count = static_cast<uint32_t>(ticks_);
  switch (offset) {
  case STCTRLH:
    value = stctrlh_;
    return true;
  case STCTRLL:
    value = stctrll_;
    return true;
  case TOVALH:
    value = tovalh_;
    return true;
  case TOVALL:
    value = tovall_;
    return true;
  case WINH:
    value = winh_;
    return true;
  case WINL:
    value = winl_;
    return true;
  case REFRESH:
    value = kRefresh2;
    return true;
  case UNLOCK:
    value = kUnlock2;
    return true;
  case TMROUTH:
    value = count >> 16;
    return true;
  case TMROUTL:
    value = count & 0xFFFFu; /* its low half */
    return true;
  case RSTCNT:
    value = rstcnt_;
    return true;
  case PRESC:
    value = presc_;
    return true;
  default:
    return Refuse(offset, "reserved address");
  }
}

bool Wdog::WriteRegister(uint32_t offset, unsigned, uint32_t value) {
  if (offset & 1u)
    return Refuse(offset, "misaligned access");
  const uint64_t now = board_.Now();
  Count(now);
  if (resetCause_ != nullptr)
    return true;
  const uint16_t v = static_cast<uint16_t>(value);

  // A late second key counts as a wrong one.
  if (unlock_ == 1 && BusClocksSince(unlockAt_, now) > kSequenceWindow) {
    ResetPart("the second unlock word came later than 20 bus clocks after the first");
    return true;
  }
  if (unlock_ == 2 && BusClocksSince(unlockAt_, now) > kConfigTime)
    unlock_ = 0; /* the configuration time is over: locked again */

  switch (offset) {
  case UNLOCK:
    // With ALLOWUPDATE clear the registers cannot be unlocked again; the
    // attempt is taken as having no effect rather than as a reset.
    if (!(stctrlh_ & H_ALLOWUPDATE)) {
      board_.Note("WDOG: unlock ignored: ALLOWUPDATE is clear");
      return true;
    }
    if (v == kUnlock1 && unlock_ != 1) {
      unlock_ = 1;
      unlockAt_ = now;
    } else if (v == kUnlock2 && unlock_ == 1) {
      unlock_ = 2;
      unlockAt_ = now;
    } else {
      ResetPart("wrong unlock sequence");
    }
    return true;
  case REFRESH:
    if (v == kRefresh1) {
      refreshFirst_ = true;
      refreshAt_ = now;
    } else if (v == kRefresh2 && refreshFirst_ &&
               BusClocksSince(refreshAt_, now) <= kSequenceWindow) {
      refreshFirst_ = false;
      if (Enabled() && (stctrlh_ & H_WINEN) &&
          ticks_ < static_cast<double>((static_cast<uint32_t>(winh_) << 16) | winl_)) {
        ResetPart("refreshed before the window opened");
        return true;
      }
      ticks_ = 0;
    } else {
      refreshFirst_ = false; /* not a refresh (only a late or wrong unlock resets) */
    }
    return true;
  case STCTRLL:
    if (v & L_INTFLG)
      stctrll_ = static_cast<uint16_t>(stctrll_ & ~L_INTFLG); /* write 1 to clear */
    return true;
  case RSTCNT:
    rstcnt_ = static_cast<uint16_t>(rstcnt_ & ~v);
    return true;
  case TMROUTH:
  case TMROUTL:
    return true; /* read only */
  case STCTRLH:
  case TOVALH:
  case TOVALL:
  case WINH:
  case WINL:
  case PRESC:
    break;
  default:
    return Refuse(offset, "reserved address");
  }

  // The write-once configuration registers: only while unlocked. The manual
  // has such a write take no effect (it does not reset the part).
  if (unlock_ != 2) {
    if (!(lockedNoted_ & (1u << (offset / 2)))) {
      lockedNoted_ |= 1u << (offset / 2);
      board_.Note("WDOG: write to +0x" + Hex(offset) +
                  " ignored: the registers are locked (unlock them first, then write within "
                  "256 bus clocks)");
    }
    return true;
  }
  switch (offset) {
  case STCTRLH:
    // Bit 8 is STNDBYEN, writable like STOPEN and WAITEN (reset value 1).
    stctrlh_ = static_cast<uint16_t>(v & kStctrlhFields);
    if (!Enabled())
      ticks_ = 0;
    break;
  case TOVALH:
    tovalh_ = v;
    break;
  case TOVALL:
    tovall_ = v;
    break;
  case WINH:
    winh_ = v;
    break;
  case WINL:
    winl_ = v;
    break;
  case PRESC:
    presc_ = static_cast<uint16_t>(v & PRESC_PRESCVAL);
    break;
  }
  return true;
}

} // namespace vk60f
