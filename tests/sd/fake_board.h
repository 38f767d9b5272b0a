// Test seams for the driver: a simulated core that takes the SDHC interrupt
// only inside the fake millisecond wait, a tick every 10 fake milliseconds,
// and the card-detect pin of the simulated slot.
#ifndef SD_FAKE_BOARD_H_
#define SD_FAKE_BOARD_H_

#include <cstdint>

namespace fakeboard {
/* Milliseconds of board time waited so far. */
uint64_t ElapsedMs();
/* Back to a fresh board: no pending interrupt, PRIMASK clear, time 0. */
void Reset();
/* A fresh board around the slot: Reset(), the controller's manual clock,
   timing off with its default figures, all timeout counters free. */
void FreshBoard();
/* Takes a pending interrupt unless masked. */
void TakeInterrupts();
} // namespace fakeboard

#endif
