/* The "sd ..." control commands of a board's SD slot (host only): timing
   on/off, counters, and the fault hooks (no response to a command, a damaged
   block, a write error, an out-of-range access, the card pulled during a
   transfer). One parser for every board; each slot implements the target. */
#ifndef SIMSD_SDCONTROL_H_
#define SIMSD_SDCONTROL_H_

#include <cstdint>
#include <string>

#include "SdCard.h"

namespace simsd {

struct SlotCounters {
  uint64_t commands = 0;      // commands the controller sent
  uint64_t transfers = 0;     // transfers started
  uint64_t blocksRead = 0;    // blocks read into the firmware's buffers
  uint64_t blocksWritten = 0; // blocks written and confirmed by the card
};

/* What the commands act on. */
class SdControlTarget {
public:
  virtual ~SdControlTarget() = default;
  virtual void SetTiming(bool on) = 0;
  virtual SlotCounters GetCounters() = 0;
  virtual void ClearFaults() = 0;
  /* The card is pulled out while the (skip + 1)-th next data block moves. */
  virtual void RemoveDuringTransfer(unsigned skip) = 0;
  virtual bool HasCard() = 0;
  /* Arms a fault on the card model (kept with the card until cleared). */
  virtual void InjectFault(const FaultRule &rule) = 0;
};

/* One control line ("sd timing off", "sd timeout 17", ...); the reply or an
   error text into *reply. False for an unknown or malformed command. */
bool ParseSdControl(const std::string &line, SdControlTarget &target, std::string *reply);

} // namespace simsd

#endif /* SIMSD_SDCONTROL_H_ */
