/* CPU component of the emulated board: the start-up initialisation of every
   component in the board's order. */
#include "Cpu.h"

#include "AS1.h"
#include "BitIoLdd1.h"
#include "BitIoLdd2.h"
#include "BitIoLdd3.h"
#include "BitIoLdd4.h"
#include "BitIoLdd6.h"
#include "CLS1.h"
#include "FRTOS1.h"
#include "HF1.h"
#include "LED1.h"
#include "LED2.h"
#include "LED3.h"
#include "LED4.h"
#include "TMOUT1.h"
#include "TmDt1.h"
#include "WAIT1.h"

extern "C" {
void Mps2_ControlInit(void);
void Mps2_ReadBoardOptions(void);
}

extern "C" void PE_low_level_init(void) {
  FRTOS1_Init();  // masks all interrupts until the first task runs
  /* Processor settings: the K60F's NMI pin, reset filter, MPU and power
     modes have no counterpart here; the board reads its options (card image)
     and starts its control channel. */
  Mps2_ReadBoardOptions();
  Mps2_ControlInit();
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
