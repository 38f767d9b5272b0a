#include "fake_card.h"

#include <cstdlib>
#include <map>

#include "FreeRTOS.h"
#include "semphr.h"
#include "task.h"

namespace test_kernel {
int mutexesLive = 0;
int mutexesCreated = 0;
void *lastDeleted = nullptr;
bool failCreate = false;
bool contended = false;
unsigned lastWaitTicks = 0;
int held = 0;
long heapInUse = 0;
bool failMalloc = false;
namespace {
std::map<void *, size_t> blocks;
}
void Reset() {
  failCreate = contended = failMalloc = false;
  lastWaitTicks = 0;
  lastDeleted = nullptr;
}
} // namespace test_kernel

using namespace test_kernel;

extern "C" {
QueueHandle_t xQueueCreateMutex(const uint8_t) {
  if (failCreate)
    return nullptr;
  mutexesLive++;
  mutexesCreated++;
  return static_cast<QueueHandle_t>(std::malloc(16));
}
void vQueueDelete(QueueHandle_t q) {
  mutexesLive--;
  lastDeleted = q;
  std::free(q);
}
BaseType_t xQueueSemaphoreTake(QueueHandle_t, TickType_t ticks) {
  lastWaitTicks = ticks;
  if (contended)
    return pdFALSE;
  held++;
  return pdTRUE;
}
BaseType_t xQueueGenericSend(QueueHandle_t, const void *, TickType_t, const BaseType_t) {
  held--;
  return pdTRUE;
}
BaseType_t xQueueTakeMutexRecursive(QueueHandle_t, TickType_t) { return pdTRUE; }
BaseType_t xQueueGiveMutexRecursive(QueueHandle_t) { return pdTRUE; }
BaseType_t xTaskGetSchedulerState(void) { return taskSCHEDULER_RUNNING; }
void *pvPortMalloc(size_t n) {
  if (failMalloc)
    return nullptr;
  void *p = std::malloc(n);
  blocks[p] = n;
  heapInUse += static_cast<long>(n);
  return p;
}
void vPortFree(void *p) {
  heapInUse -= static_cast<long>(blocks[p]);
  blocks.erase(p);
  std::free(p);
}
} // extern "C"
