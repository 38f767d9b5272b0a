/* TmDt1: software date and time clock advanced by the RTOS tick (10 ms).
   Starts at 2013-01-01 01:02:03.00 on every reset. */
#ifndef TmDt1_H_
#define TmDt1_H_

#include "PE_Types.h"
#include "PE_Error.h"

#define TmDt1_TICK_TIME_MS (1000U / 100U) /* RTOS tick period */
#define TmDt1_TICKS_PER_S  (1000U / TmDt1_TICK_TIME_MS)

#define TmDt1_USE_SOFTWARE_RTC                  1
#define TmDt1_USE_INTERNAL_HW_RTC               0
#define TmDt1_USE_EXTERNAL_HW_RTC               0
#define TmDt1_INIT_IN_STARTUP                   1
#define TmDt1_INIT_SOFTWARE_RTC_FROM_DEFAULTS   0
#define TmDt1_INIT_SOFTWARE_RTC_METHOD          TmDt1_INIT_SOFTWARE_RTC_FROM_DEFAULTS
#define TmDt1_GET_TIME_DATE_METHOD_SOFTWARE_RTC 1
#define TmDt1_USE_GET_TIME_DATE_METHOD          TmDt1_GET_TIME_DATE_METHOD_SOFTWARE_RTC
#define TmDt1_HAS_SEC100_IN_TIMEREC             1
#define TmDt1_ON_TIME_SET_EVENT                 0
#define TmDt1_ON_DATE_SET_EVENT                 0

typedef struct {
  uint8_t Hour;   /* 0..23 */
  uint8_t Min;    /* 0..59 */
  uint8_t Sec;    /* 0..59 */
  uint8_t Sec100; /* 0..99, hundredths of a second */
} TIMEREC;

typedef struct {
  uint16_t Year; /* full year, e.g. 2013 */
  uint8_t Month; /* 1..12 */
  uint8_t Day;   /* 1..31 */
} DATEREC;

#ifdef __cplusplus
extern "C" {
#endif

extern const TIMEREC TmDt1_DefaultTime; /* 01:02:03.00 */
extern const DATEREC TmDt1_DefaultDate; /* 2013-01-01 */

/* Sets the clock to the default time and date; ERR_OK. */
uint8_t TmDt1_Init(void);
/* Advances the clock by one tick; called from the tick hook. */
void TmDt1_AddTick(void);
/* Sets the time of day (time not null) and/or the date (date not null); values are not validated. */
uint8_t TmDt1_SetSWTimeDate(TIMEREC *time, DATEREC *date);
/* Fills the records given; with both, time and date are one snapshot. */
uint8_t TmDt1_GetSWTimeDate(TIMEREC *time, DATEREC *date);
/* Current time of day. */
uint8_t TmDt1_GetTime(TIMEREC *time);
/* Current date. */
uint8_t TmDt1_GetDate(DATEREC *date);
/* ticks = Hour*360000 + Min*6000 + Sec*100 + Sec100; ERR_OK. */
uint8_t TmDt1_TimeToTicks(TIMEREC *time, uint32_t *ticks);
/* The inverse of TmDt1_TimeToTicks (Hour kept in 8 bits); ERR_OK. */
uint8_t TmDt1_TicksToTime(uint32_t ticks, TIMEREC *time);

#ifdef __cplusplus
}
#endif

#endif /* TmDt1_H_ */
