/* The components' start-up initialisation, in their fixed order. Every
   board's PE_low_level_init calls FRTOS1_Init, sets up its processor, then
   calls PE_InitComponents. Interrupts stay masked throughout (FRTOS1_Init
   masked them). */
#include "AS1.h"
#include "BitIoLdd1.h"
#include "BitIoLdd2.h"
#include "BitIoLdd3.h"
#include "BitIoLdd4.h"
#include "BitIoLdd6.h"
#include "CLS1.h"
#include "HF1.h"
#include "LED1.h"
#include "LED2.h"
#include "LED3.h"
#include "LED4.h"
#include "TMOUT1.h"
#include "TmDt1.h"
#include "Upcalls.h"
#include "WAIT1.h"

extern "C" void PE_InitComponents(void) {
  WAIT1_Init();
  AS1_Init();
  CLS1_Init();
  (void)BitIoLdd1_Init(NULL);
  LED1_Init();
  (void)BitIoLdd2_Init(NULL);
  LED2_Init();
  (void)BitIoLdd3_Init(NULL);
  LED3_Init();
  (void)BitIoLdd4_Init(NULL);
  LED4_Init();
  (void)TmDt1_Init();
  TMOUT1_Init();
  (void)BitIoLdd6_Init(NULL);
  HF1_Init();
}
