/* TmDt1: software clock. The time of day is kept as ticks since midnight and
   split into fields only on reads; the tick interrupt updates the counters,
   so every task-side access is made inside the critical section. */
#include "TmDt1.h"
#include "CS1.h"

namespace {

constexpr uint32_t kTicksPerMin = 60U * TmDt1_TICKS_PER_S;
constexpr uint32_t kTicksPerHour = 60U * kTicksPerMin;
constexpr uint32_t kTicksPerDay = 24U * kTicksPerHour;
static_assert(kTicksPerDay == 8640000U, "10 ms ticks");

constexpr uint8_t ULY[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr uint8_t LY[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

volatile uint32_t tickCntr;
volatile uint8_t CntDay;
volatile uint8_t CntMonth;
volatile uint16_t CntYear;

/* Called with interrupts masked: one day has passed. */
void NextDay() {
  CntDay = static_cast<uint8_t>(CntDay + 1U);
  const uint8_t month = CntMonth;
  if (month < 1U || month > 12U) {
    /* A month outside 1..12 has no length: move on to the 1st of the next
       valid month instead of reading outside the tables. */
    CntDay = 1;
    CntMonth = 1;
    if (month > 12U) {
      CntYear = static_cast<uint16_t>(CntYear + 1U);
    }
    return;
  }
  /* Every fourth year is a leap year, centuries included. */
  const uint8_t *lengths = (CntYear % 4U == 0U) ? LY : ULY;
  if (CntDay <= lengths[month - 1U]) {
    return;
  }
  CntDay = 1;
  CntMonth = static_cast<uint8_t>(month + 1U);
  if (CntMonth > 12U) {
    CntMonth = 1;
    CntYear = static_cast<uint16_t>(CntYear + 1U);
  }
}

} // namespace

extern "C" {

const TIMEREC TmDt1_DefaultTime = {1, 2, 3, 0};
const DATEREC TmDt1_DefaultDate = {2013, 1, 1};

uint8_t TmDt1_Init(void) {
  TIMEREC t = TmDt1_DefaultTime;
  DATEREC d = TmDt1_DefaultDate;
  return TmDt1_SetSWTimeDate(&t, &d);
}

void TmDt1_AddTick(void) {
  CS1_Guard cs;
  tickCntr = tickCntr + 1U;
  if (tickCntr < kTicksPerDay) {
    return;
  }
  /* Exactly one day per tick, so a time set beyond midnight catches up one
     day on each following tick. */
  tickCntr = tickCntr - kTicksPerDay;
  NextDay();
}

uint8_t TmDt1_SetSWTimeDate(TIMEREC *time, DATEREC *date) {
  uint8_t res = ERR_OK;
  if (time != nullptr) {
    uint32_t ticks = 0;
    if (TmDt1_TimeToTicks(time, &ticks) == ERR_OK) {
      CS1_Guard cs;
      tickCntr = ticks;
    } else {
      res = ERR_FAILED;
    }
  }
  if (date != nullptr) {
    CS1_Guard cs;
    CntDay = date->Day;
    CntMonth = date->Month;
    CntYear = date->Year;
  }
  return res;
}

uint8_t TmDt1_GetSWTimeDate(TIMEREC *time, DATEREC *date) {
  uint32_t ticks;
  {
    /* Time and date copied together, so a read across midnight never pairs
       the time of one day with the date of the other. */
    CS1_Guard cs;
    ticks = tickCntr;
    if (date != nullptr) {
      date->Year = CntYear;
      date->Month = CntMonth;
      date->Day = CntDay;
    }
  }
  if (time != nullptr) {
    return TmDt1_TicksToTime(ticks, time);
  }
  return ERR_OK;
}

uint8_t TmDt1_GetTime(TIMEREC *time) { return TmDt1_GetSWTimeDate(time, nullptr); }

uint8_t TmDt1_GetDate(DATEREC *date) { return TmDt1_GetSWTimeDate(nullptr, date); }

uint8_t TmDt1_TimeToTicks(TIMEREC *time, uint32_t *ticks) {
  *ticks = time->Hour * kTicksPerHour + time->Min * kTicksPerMin + time->Sec * TmDt1_TICKS_PER_S +
           time->Sec100;
  return ERR_OK;
}

uint8_t TmDt1_TicksToTime(uint32_t ticks, TIMEREC *time) {
  time->Hour = static_cast<uint8_t>(ticks / kTicksPerHour);
  uint32_t r = ticks % kTicksPerHour;
  time->Min = static_cast<uint8_t>(r / kTicksPerMin);
  r %= kTicksPerMin;
  time->Sec = static_cast<uint8_t>(r / TmDt1_TICKS_PER_S);
  r %= TmDt1_TICKS_PER_S;
  time->Sec100 = static_cast<uint8_t>(r * TmDt1_TICK_TIME_MS / 10U);
  return ERR_OK;
}

} // extern "C"
