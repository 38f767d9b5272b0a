#include "Application.h"

#include "FreeRTOS.h"
#include "LED1.h"
#include "LED2.h"
#include "LED3.h"
#include "LED4.h"
#include "Shell.h"
#include "task.h"

namespace {

constexpr TickType_t kHeartbeatTicks = 100; // LED1 one second lit, one second dark

} // namespace

extern "C" {

void Task1(void *pvParameters) {
  (void)pvParameters;
  for (;;) {
    LED1_Neg();
    vTaskDelay(kHeartbeatTicks);
  }
}

void APP_Run(void) {
  LED1_Neg();
  LED2_Neg();
  LED3_Neg();
  LED4_Neg();
  SHELL_Init();
  if (xTaskCreate(Task1, "Task1", configMINIMAL_STACK_SIZE, NULL, tskIDLE_PRIORITY, NULL) !=
      pdPASS) {
    for (;;) {
      // Kernel heap too small: nothing can be reported before the kernel runs.
    }
  }
  vTaskStartScheduler();
}

} // extern "C"
