/* CPU component of the emulated board: the start-up initialisation of every
   component in the board's order. */
#include "Cpu.h"

#include "Board.h"
#include "Upcalls.h"

extern "C" {
void Mps2_ControlInit(void);
void Mps2_ReadBoardOptions(void);
}

extern "C" void PE_low_level_init(void) {
  FRTOS1_Init(); // masks all interrupts until the first task runs
  /* Processor settings: the K60F's NMI pin, reset filter, MPU and power
     modes have no counterpart here; the board reads its options (card image),
     starts its control channel, and lets the idle task sleep. */
  Mps2_ReadBoardOptions();
  Mps2_ControlInit();
  Mps2_SetIdleSleeps(1);
  PE_InitComponents();
}
