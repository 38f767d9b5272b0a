/* The firmware's entry point after the run-time start-up. */
#include "Application.h"
#include "Cpu.h"
#include "FreeRTOS.h"
#include "task.h"

int main(void) {
  PE_low_level_init();
  APP_Run();
  // Only reached if the kernel could not start: try once more, then stay.
  vTaskStartScheduler();
  for (;;) {
  }
}
