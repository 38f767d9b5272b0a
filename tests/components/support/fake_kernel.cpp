#include "fake_kernel.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "FreeRTOS.h"
#include "semphr.h"
#include "fake_core.h"
#include "task.h"

namespace fake_kernel {
int schedulerState = taskSCHEDULER_NOT_STARTED;
bool failCreate = false;
unsigned primaskAtCreate = 0;
int mutexesCreated = 0;
int mutexesLive = 0;
void *lastDeleted = nullptr;
int takes = 0;
int gives = 0;
int depth = 0;
int maxDepth = 0;
bool contended = false;
unsigned lastWaitTicks = 0;
int held = 0;
long heapInUse = 0;
bool failMalloc = false;
void Reset() {
  schedulerState = taskSCHEDULER_NOT_STARTED;
  failCreate = contended = failMalloc = false;
  primaskAtCreate = 0;
  mutexesCreated = takes = gives = depth = maxDepth = 0;
  lastDeleted = nullptr;
  lastWaitTicks = 0;
}
} // namespace fake_kernel

using namespace fake_kernel;

namespace {
// Every mutex ever made keeps its storage, so a handle is never reused and a
// stale one is told from a live one.
std::vector<std::unique_ptr<int>> made;
std::set<QueueHandle_t> live;
std::map<void *, size_t> blocks;

bool Live(QueueHandle_t q) { return live.count(q) != 0; }
} // namespace

extern "C" {

QueueHandle_t xQueueCreateMutex(const uint8_t ucQueueType) {
  (void)ucQueueType;
  primaskAtCreate = fake_core::primask;
  if (failCreate)
    return nullptr;
  made.push_back(std::make_unique<int>(0));
  const auto q = reinterpret_cast<QueueHandle_t>(made.back().get());
  live.insert(q);
  mutexesCreated++;
  mutexesLive++;
  return q;
}

void vQueueDelete(QueueHandle_t q) {
  if (live.erase(q) != 0)
    mutexesLive--;
  lastDeleted = q;
}

BaseType_t xQueueTakeMutexRecursive(QueueHandle_t xMutex, TickType_t xTicksToWait) {
  (void)xTicksToWait;
  if (!Live(xMutex))
    return pdFAIL;
  takes++;
  depth++;
  if (depth > maxDepth)
    maxDepth = depth;
  return pdPASS;
}

BaseType_t xQueueGiveMutexRecursive(QueueHandle_t xMutex) {
  if (!Live(xMutex))
    return pdFAIL;
  gives++;
  depth--;
  return pdPASS;
}

BaseType_t xQueueSemaphoreTake(QueueHandle_t q, TickType_t ticks) {
  lastWaitTicks = ticks;
  if (!Live(q) || contended)
    return pdFALSE;
  held++;
  return pdTRUE;
}

// A plain mutex's give (xSemaphoreGive).
BaseType_t xQueueGenericSend(QueueHandle_t q, const void *, TickType_t, const BaseType_t) {
  if (!Live(q))
    return pdFALSE;
  held--;
  return pdTRUE;
}

BaseType_t xTaskGetSchedulerState(void) { return schedulerState; }

void *pvPortMalloc(size_t n) {
  if (failMalloc)
    return nullptr;
  void *p = std::malloc(n);
  blocks[p] = n;
  heapInUse += static_cast<long>(n);
  return p;
}

void vPortFree(void *p) {
  const auto it = blocks.find(p);
  if (it == blocks.end())
    return;
  heapInUse -= static_cast<long>(it->second);
  blocks.erase(it);
  std::free(p);
}

} // extern "C"
