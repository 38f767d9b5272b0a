/* The kernel's public headers and the RTOS component's header, compiled as
   C and used from C: nothing C++-only may leak into them. */
#include "FreeRTOS.h"
#include "task.h"
#include "queue.h"
#include "semphr.h"
#include "timers.h"
#include "list.h"
#include "FRTOS1.h"

#include <string.h>

/* Hooks as a C application writes them. */
unsigned c_malloc_failures;
void FRTOS1_vApplicationTickHook(void) {}
void FRTOS1_vApplicationStackOverflowHook(TaskHandle_t pxTask, char *pcTaskName) {
  (void)pxTask;
  (void)pcTaskName;
}
void FRTOS1_vApplicationMallocFailedHook(void) { c_malloc_failures++; }
unsigned c_asserts;
void FRTOS1_vOnAssertFailed(const char *file, int line) {
  (void)file;
  (void)line;
  c_asserts++;
}

/* Uses the API before the scheduler starts; returns the number of checks
   that failed. */
int cboundary_kernel_calls(void) {
  int failed = 0;
  const size_t heap0 = xPortGetFreeHeapSize();
  SemaphoreHandle_t m = xSemaphoreCreateMutex();
  SemaphoreHandle_t r = FRTOS1_xSemaphoreCreateRecursiveMutex();
  QueueHandle_t q = xQueueCreate(2, sizeof(long));
  long v = 5, w = 0;
  failed += (m == NULL) + (r == NULL) + (q == NULL);
  failed += xSemaphoreTake(m, 0) != pdPASS;
  failed += xSemaphoreGive(m) != pdPASS;
  failed += xSemaphoreTakeRecursive(r, 0) != pdPASS;
  failed += xSemaphoreGiveRecursive(r) != pdPASS;
  failed += xQueueSend(q, &v, 0) != pdPASS;
  failed += xQueueReceive(q, &w, 0) != pdPASS || w != 5;
  vQueueDelete(q);
  vSemaphoreDelete(r);
  vSemaphoreDelete(m);
  failed += xPortGetFreeHeapSize() != heap0;
  failed += pdMS_TO_TICKS(15) != 1 || pdMS_TO_TICKS(5) != 0;
  failed += strcmp(tskKERNEL_VERSION_NUMBER, "V10.0.1") != 0;
  failed += FRTOS1_xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED;
  failed += portTICK_PERIOD_MS != 10;
  failed += FreeRTOSDebugConfig[2] != tskKERNEL_VERSION_MAJOR;
  {
    xTaskHandle old_name = NULL; /* backward-compatible names */
    portTickType t = xTaskGetTickCount();
    (void)old_name;
    (void)t;
  }
  return failed;
}
