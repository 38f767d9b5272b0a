/* TMOUT1: a pool of tick-driven countdown counters for bounded waits.
   Take a counter loaded with a number of RTOS ticks, poll it, give it back. */
#ifndef TMOUT1_H_
#define TMOUT1_H_

#include "PE_Types.h"

#define TMOUT1_NOF_COUNTERS   1U             /* size of the pool */
#define TMOUT1_OUT_OF_HANDLE  0xffU          /* no counter was free */
#define TMOUT1_TICK_PERIOD_MS (1000U / 100U) /* RTOS tick, 100 Hz */

typedef uint32_t TMOUT1_CounterType;  /* a number of RTOS ticks */
typedef uint8_t TMOUT1_CounterHandle; /* index into the pool */

#ifdef __cplusplus
extern "C" {
#endif

/* Every counter 0 and free. */
void TMOUT1_Init(void);
/* First free counter loaded with nofTicks (0 taken as 1), or TMOUT1_OUT_OF_HANDLE. */
TMOUT1_CounterHandle TMOUT1_GetCounter(TMOUT1_CounterType nofTicks);
/* TRUE when the counter has run down to 0; TRUE at once for TMOUT1_OUT_OF_HANDLE. */
bool TMOUT1_CounterExpired(TMOUT1_CounterHandle handle);
/* Sets the counter to 0 and frees it; ignores TMOUT1_OUT_OF_HANDLE. */
void TMOUT1_LeaveCounter(TMOUT1_CounterHandle handle);
/* Counts every non-zero counter down by one; called from the tick hook. */
void TMOUT1_AddTick(void);

#ifdef __cplusplus
}
#endif

#endif /* TMOUT1_H_ */
