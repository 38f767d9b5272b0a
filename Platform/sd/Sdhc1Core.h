/* The SDHC1 operations written once for every board: the device handle,
   the argument checks, busy and last-error state, the events and the bus
   clock decision. Each board's controller code fills in the back end below
   (namespace sdhc1::board) and ends every piece of started work by calling
   sdhc1::Finish from its controller interrupt. */
#ifndef SDHC1_CORE_H_
#define SDHC1_CORE_H_

#include <stdint.h>

#include "SDHC1.h"
#include "SdProtocol.h"

namespace sdhc1 {

/* The bus clocks of the list, in Hz, by index. */
inline constexpr uint32_t kClockHz[SDHC1_BUS_CLOCK_COUNT] = {
    SDHC1_BUS_CLOCK_HZ_0, SDHC1_BUS_CLOCK_HZ_1, SDHC1_BUS_CLOCK_HZ_2};

/* How a piece of started work ended. */
struct Result {
  LDD_SDHC_TError error = LDD_SDHC_ERR_OK;
  uint32_t errorAddress = 0; /* card address of a failed transfer */
  bool inserted = false;     /* a card answered the identification */
  bool removed = false;      /* the selected card did not answer */
};

/* Ends the work in flight: records its outcome, clears busy and raises the
   events (inserted, removed, finished). Called from the controller
   interrupt, once per piece of work the back end was asked to begin. */
void Finish(const Result &result);

/* True between a handle given out by SDHC1_Init and SDHC1_Deinit. */
bool On();

namespace board {

/* The board's controller section: masks what would touch the state below
   (the controller interrupt); Leave gets back what Enter returned. */
uint32_t Enter();
void Leave(uint32_t saved);
/* Resets the controller to the identification clock and a 1-bit bus and
   enables its interrupt; false when it never came out of reset (no handle is
   given then). Called in the section. */
bool Open();
/* Stops the controller, abandoning work in flight without an event. Called
   in the section. */
void Close();
/* Starts the work; it ends with sdhc1::Finish from the controller interrupt,
   never before Begin returns. Called in the section. */
void Begin(const sd::Job &job);
/* Sets clock `index` of the list at once; false when it never settled. */
bool SetClock(uint8_t index);
/* The card has been identified since the last reset. */
bool CardDetected();
/* The card runs at high-speed timing. */
bool HighSpeedTiming();

} // namespace board
} // namespace sdhc1

#endif /* SDHC1_CORE_H_ */
