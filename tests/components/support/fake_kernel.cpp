/*
 * Replaces the kernel's recursive mutex and scheduler query with counters and settable values. One
 * static object serves as the mutex, and take and give fail for any other handle. Balanced use
 * brings depth back to 0, while maxDepth keeps the deepest nesting until Reset.
 */
#include "fake_kernel.h"

#include "FreeRTOS.h"
#include "semphr.h"
#include "task.h"
#include "support/fake_core.h"

namespace fake_kernel {
int schedulerState = taskSCHEDULER_NOT_STARTED;
int mutexesCreated = 0;
int takes = 0;
int gives = 0;
int depth = 0;
int maxDepth = 0;
bool failCreate = false;
unsigned primaskAtCreate = 0;
void Reset() {
  schedulerState = taskSCHEDULER_NOT_STARTED;
  mutexesCreated = takes = gives = depth = maxDepth = 0;
  failCreate = false;
  primaskAtCreate = 0;
}
} // namespace fake_kernel

namespace {
int theMutex; // its address is the handle
}

extern "C" {

QueueHandle_t xQueueCreateMutex(const uint8_t ucQueueType) {
  (void)ucQueueType;
  // Recorded before the failure check, so a test can see whether creation ran with interrupts
  // masked even when it is made to fail.
  fake_kernel::primaskAtCreate = fake_core::primask;
  if (fake_kernel::failCreate)
    return nullptr;
  fake_kernel::mutexesCreated++;
  // Every successful call returns the same handle; mutexesCreated reveals a second creation.
  return reinterpret_cast<QueueHandle_t>(&theMutex);
}

// Ignores the wait time and returns at once.
BaseType_t xQueueTakeMutexRecursive(QueueHandle_t xMutex, TickType_t xTicksToWait) {
  (void)xTicksToWait;
  if (xMutex != reinterpret_cast<QueueHandle_t>(&theMutex))
    return pdFAIL;
  fake_kernel::takes++;
  fake_kernel::depth++;
  if (fake_kernel::depth > fake_kernel::maxDepth)
    fake_kernel::maxDepth = fake_kernel::depth;
  return pdPASS;
}

BaseType_t xQueueGiveMutexRecursive(QueueHandle_t xMutex) {
  if (xMutex != reinterpret_cast<QueueHandle_t>(&theMutex))
    return pdFAIL;
  fake_kernel::gives++;
  fake_kernel::depth--;
  return pdPASS;
}

BaseType_t xTaskGetSchedulerState(void) { return fake_kernel::schedulerState; }

} // extern "C"
