/* CPU component of the simulated board: the start-up initialisation of every
   component in the board's order, the NMI entry and the default handler of
   interrupt lines that have no handler of their own. */
#include "Cpu.h"

#include <csignal>

#include "Upcalls.h"
#include "SimBoard.h"

namespace {

/* An interrupt on a line without a handler of its own: a breakpoint, where an
   attached debugger stops; without one the simulator ends on the trap. */
void Cpu_ivINT_Default(void) { std::raise(SIGTRAP); }

/* The processor settings of the board (NMI pin function, reset-pin filter,
   memory protection unit, low-voltage and low-power modes) have no
   counterpart on the host; what the host board sets up here is its vector
   table: every line starts on the default handler, the platform components'
   inits install their own. */
void SetUpProcessor() {
  for (unsigned irq = SIM_IRQ_UART5; irq < SIM_IRQ_COUNT; ++irq) {
    SimCpu_SetIsr(irq, 15U, Cpu_ivINT_Default);
  }
  simboard::InstallControlVector();
}

} // namespace

extern "C" {

void PE_low_level_init(void) {
  FRTOS1_Init(); // masks all interrupts until the first task runs
  SetUpProcessor();
  PE_InitComponents();
}

void Cpu_INT_NMIInterrupt(void) { Cpu_OnNMIINT0(); }

} // extern "C"
