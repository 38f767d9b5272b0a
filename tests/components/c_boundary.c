/* Compiled as C: the component headers must hold no C++ (references, default
   arguments, classes outside __cplusplus) and link with C callers. */
#include <string.h>

#include "CLS1.h"
#include "CS1.h"
#include "LED1.h"
#include "LED2.h"
#include "LED3.h"
#include "LED4.h"
#include "TMOUT1.h"
#include "TmDt1.h"
#include "UTIL1.h"
#include "WAIT1.h"

static char out[64];
static size_t outLen;

static void Out(uint8_t ch) {
  if (outLen + 1 < sizeof out) {
    out[outLen++] = (char)ch;
    out[outLen] = '\0';
  }
}

/* Returns 0 when every call gave the expected result, else the failing step. */
int CBoundaryCheck(void) {
  uint8_t buf[16];
  UTIL1_strcpy(buf, sizeof buf, (const unsigned char *)"n=");
  UTIL1_strcatNum32s(buf, sizeof buf, -42);
  if (strcmp((const char *)buf, "n=-42") != 0)
    return 1;

  TIMEREC t;
  if (TmDt1_TicksToTime(372300UL, &t) != ERR_OK || t.Hour != 1 || t.Min != 2 || t.Sec != 3)
    return 2;

  TMOUT1_Init();
  TMOUT1_CounterHandle h = TMOUT1_GetCounter(1);
  if (h == TMOUT1_OUT_OF_HANDLE || TMOUT1_CounterExpired(h))
    return 3;
  TMOUT1_AddTick();
  if (!TMOUT1_CounterExpired(h))
    return 4;
  TMOUT1_LeaveCounter(h);

  {
    CS1_CriticalVariable();
    CS1_EnterCritical();
    CS1_ExitCritical();
  }

  outLen = 0;
  CLS1_SendStatusStr((const uint8_t *)"  C", (const uint8_t *)"ok", Out);
  if (strcmp(out, "  C          : ok") != 0)
    return 5;

  WAIT1_Waitus(1);
  return 0;
}
