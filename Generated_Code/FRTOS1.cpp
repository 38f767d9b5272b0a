/* RTOS component FRTOS1: start-up glue and the kernel's assertion stop. */
#include "FRTOS1.h"

#include "Cpu.h"

static_assert(configCPU_CLOCK_HZ == CPU_CORE_CLK_HZ, "kernel and CPU component disagree on the core clock");

extern "C" {

void FRTOS1_Init(void) {
  /* Nothing may interrupt the remaining initialisations and task creation. */
  __disable_irq();
  vPortStopTickTimer();
}

void FRTOS1_vOnAssertFailed(const char *file, int line) {
  (void)file;
  (void)line;
  /* Stop here with the kernel's interrupts held off; file and line stay in
     the arguments for a debugger. */
  taskDISABLE_INTERRUPTS();
  for (;;) {
  }
}

}  // extern "C"

/* --- FRTOS1 shell command group --- */
