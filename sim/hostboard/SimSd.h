/* The simulated board's SD slot, for the simulator's main, its control
   interface and tests (host only). One slot with a card holder: a card model
   over an image file (or memory) is loaded, then inserted and removed at run
   time. The SDHC1 controller of the simulated board talks to the card that
   sits in the slot. */
#ifndef SIMSD_H_
#define SIMSD_H_

#include <cstdint>
#include <memory>
#include <string>

#include "BlockStore.h"
#include "CardFile.h"
#include "SdCard.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Card-detect switch: true while a card sits in the slot. */
bool SimSd_SlotHasCard(void);
/* Level of the card-detect pin: low (false) with a card in the slot, high when
   empty (pulled up; an empty slot also reads high before the pull-up is on). */
bool SimSd_CardDetectLevel(void);
#ifdef __cplusplus
}
#endif

namespace simsd {

/* Loads the card over an existing image file into the holder (replacing any
   card; the slot is left empty). Auto: by size. False with *error set when
   the image cannot be opened or is too small for the card kind. */
bool LoadImage(const std::string &path, CardKind kind, const CardConfig &base, std::string *error);
/* Loads a card over a given store (memory stores in tests). */
void LoadStore(std::unique_ptr<BlockStore> store, const CardConfig &config);
/* Drops the card and its store (the slot is left empty). */
void UnloadCard();

/* Puts the loaded card into the slot (it powers up in the idle state);
   false when no card is loaded. */
bool InsertCard();
/* Pulls the card out: it loses power and every setting. */
void RemoveCard();
bool SlotHasCard();
/* True once the card-detect pin's pull-up has been enabled. */
bool CardDetectPullUp();

/* Bus and programming times (on by default in the simulator). With timing
   off every piece of card work completes at once. */
void SetTiming(bool on);
bool Timing();
struct TimingParams {
  uint32_t readAccessUs = 100;     // first data bit after a read command
  uint32_t programUs = 500;        // programming busy time of a written block
  uint32_t dataTimeoutUs = 250000; // controller's data timeout
};
void SetTimingParams(const TimingParams &p);

/* Test clock: with manual time the controller's work advances only through
   AdvanceTime, which returns when everything due by then has happened. */
void SetManualClock(bool manual);
void AdvanceTime(uint64_t us);
uint64_t Now();

/* Fault hooks. Card faults are forwarded to the card model (kept with the
   card until cleared). */
void InjectFault(const FaultRule &rule);
/* The card is pulled out while the data block of the (skip + 1)-th next
   block transfer moves. */
void RemoveDuringTransfer(unsigned skip = 0);
void ClearFaults();

struct Counters {
  uint64_t commands = 0;      // commands the controller sent
  uint64_t blocksRead = 0;    // blocks read into callers' buffers
  uint64_t blocksWritten = 0; // blocks written and confirmed by the card
  uint64_t transfers = 0;     // transfers started
};
Counters GetCounters();
void ResetCounters();

/* State of the controller, for tests and the control interface. */
uint32_t BusClockHz();
uint8_t BusWidth();
/* The card model in the holder, or null. Touch it only while the controller
   is idle. */
SdCard *Card();

/* One control command ("sd ..."); the reply or an error text into *reply.
   False for an unknown or malformed command. */
bool Control(const std::string &line, std::string *reply);

} // namespace simsd

#endif /* SIMSD_H_ */
