/* CPU component of the K60F board: the processor settings and the start-up
   initialisation of every component in the board's order. */
#include "Cpu.h"

#include "Upcalls.h"
#include "K60f.h"

namespace {

using namespace k60f;

void SetUpProcessor() {
  Reg(PORTA_PCR + 4 * 4) = 7U << 8;    /* port A bit 4: NMI */
  Reg<uint8_t>(0x4007E000 + 0x04) = 0; /* RCM_RPFC: reset pin filter off */
  Reg(0x4000D000) &= ~1U;              /* MPU_CESR: memory protection unit off */
  Reg<uint8_t>(0x4007D000) = 1U << 4;  /* PMC_LVDSC1: low voltage resets, no interrupt */
  Reg<uint8_t>(0x4007E000 + 0x0) = 0;  /* SMC_PMPROT: no very-low-power or low-leakage modes */
}

} // namespace

extern "C" void PE_low_level_init(void) {
  FRTOS1_Init(); // masks all interrupts until the first task runs
  SetUpProcessor();
  PE_InitComponents();
}
