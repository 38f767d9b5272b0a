#include "Events.h"

#include "TMOUT1.h"
#include "TmDt1.h"

extern "C" {

void FRTOS1_vApplicationTickHook(void) {
  TMOUT1_AddTick();
  TmDt1_AddTick();
}

void FRTOS1_vApplicationStackOverflowHook(TaskHandle_t pxTask, char *pcTaskName) {
  // The handle and name stay in the arguments for a debugger.
  (void)pxTask;
  (void)pcTaskName;
  taskDISABLE_INTERRUPTS();
  for (;;) {
  }
}

void FRTOS1_vApplicationMallocFailedHook(void) {
  taskDISABLE_INTERRUPTS();
  for (;;) {
  }
}

void Cpu_OnNMIINT0(void) {}

} // extern "C"
