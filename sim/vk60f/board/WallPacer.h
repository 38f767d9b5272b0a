/* Holds the core's emulated time to wall time, as orvanel-vk60f runs it (its
   benchmark paces the idle board with the same code): emulated time is
   anchored to a wall-clock instant; a core more than kAhead ahead waits
   until it is due, and one more than kBehind behind is let go (re-anchored),
   so a slow host slows the board instead of bursting to catch up. */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "Core.h"

namespace vk60f {

class WallPacer {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kAhead = std::chrono::milliseconds(2);
  static constexpr auto kBehind = std::chrono::milliseconds(50);

  explicit WallPacer(const Core &core) : core_(core) { Anchor(); }

  /* The core's time as it is now is due now (after a halt, a hold or a let-go). */
  void Anchor() {
    wall_ = Clock::now();
    ns_ = core_.Nanoseconds();
  }
  /* When the core's time as it is now is due on the wall clock. */
  Clock::time_point Due() const {
    return wall_ + std::chrono::nanoseconds(core_.Nanoseconds() - ns_);
  }
  /* Far enough ahead to wait until Due(). */
  bool Ahead() const { return Due() > Clock::now() + kAhead; }
  /* Before a run: a core too far behind is let go. */
  void LetGoIfBehind() {
    if (Due() + kBehind < Clock::now())
      Anchor();
  }
  /* Runs up to a millisecond of emulated time in slices of 100 us at the
     core clock, calling EACH after every slice; stops early on a halt. */
  template <typename Each>
  static void RunMillisecond(Core &core, Each each) {
    const uint64_t hz = std::max<uint32_t>(core.CoreHz(), 1);
    const uint64_t end = core.Nanoseconds() + 1000000;
    while (core.Nanoseconds() < end && core.Halted() == HaltKind::None) {
      core.Run(std::max<uint64_t>(hz / 10000, 1));
      each();
    }
  }

private:
  const Core &core_;
  Clock::time_point wall_;
  uint64_t ns_ = 0;
};

} // namespace vk60f
