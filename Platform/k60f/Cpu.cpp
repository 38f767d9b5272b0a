/* CPU component of the K60F board: the processor settings and the start-up
   initialisation of every component in the board's order. */
#include "Cpu.h"

#include "Upcalls.h"
#include "K60f.h"

namespace {

using namespace k60f;

void SetUpProcessor() {
  /* Port A bit 4: NMI, keeping its reset pull-up (an open NMI input floats). */
  Reg(PORTA_PCR + 4 * 4) = PcrMux(7) | PCR_PULLUP;
  Reg<uint8_t>(RCM_RPFC) = RCM_RPFC_OFF;       /* reset pin filter off */
  Reg(MPU_CESR) &= ~MPU_CESR_VLD;              /* memory protection unit off */
  Reg<uint8_t>(PMC_LVDSC1) = PMC_LVDSC1_LVDRE; /* low voltage resets, no interrupt */
  Reg<uint8_t>(SMC_PMPROT) = SMC_PMPROT_NONE;  /* no very-low-power or low-leakage modes */
}

} // namespace

extern "C" void PE_low_level_init(void) {
  FRTOS1_Init(); // masks all interrupts until the first task runs
  SetUpProcessor();
  PE_InitComponents();
}

/* The idle task's wait (CpuConfig.h): until the next interrupt, in the
   part's wait mode (the core's clock stops; SysTick and the interrupt
   controller go on). */
extern "C" void Cpu_IdleWait(void) {
  __DSB();
  __WFI();
}
