// Test harness for the kernel on the simulated core: every test boots a fresh
// kernel, runs its scenario in tasks and checks afterwards what they logged.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "task.h"
#include "queue.h"
#include "semphr.h"
#include "SimCpu.h"
#include "FRTOS1.h"

extern "C" {
void vTaskTestReset(void);
void vTaskTestSetTickCount(TickType_t xTicks);
UBaseType_t uxTaskTestPendedTicks(void);
BaseType_t xTaskTestNumOfOverflows(void);
UBaseType_t uxTaskTestTopReadyPriority(void);
TaskHandle_t xTaskTestIdleHandle(void);
BaseType_t xTaskTestIsPendingReady(TaskHandle_t xTask);
size_t uxTaskTestTcbSize(void);
size_t uxTaskTestOffsetEndOfStack(void);
size_t uxTaskTestOffsetPriority(void);
void vPortTestResetHeap(void);
uint8_t *pucPortTestHeapBase(void);
}

// Stack depth (words) for test tasks: the sanitizers need far more stack.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint16_t kTestStack = 1536;
#else
constexpr uint16_t kTestStack = 400;
#endif

// What the hooks saw during a run.
struct HookRecord {
  uint32_t ticks = 0; // tick hook calls
  uint32_t ticksWhileSuspended = 0;
  uint32_t mallocFailed = 0;
  uint32_t stackOverflows = 0;
  TaskHandle_t overflowTask = nullptr;
  char overflowName[8] = {};
  uint32_t asserts = 0;
  const char *assertFile = nullptr;
  int assertLine = 0;
  void (*tickCallback)() = nullptr; // runs inside the tick hook
};
extern HookRecord g_hooks;

// Event log that task code and handlers may append to: no host allocation,
// no locks that a preempted task could hold.
class EventLog {
public:
  void Add(const char *what, long value = 0);
  std::vector<std::string> Names() const;   // "what" of each entry
  std::vector<std::string> Entries() const; // "what=value"
  size_t Size() const { return count_; }
  void Clear() { count_ = 0; }

private:
  static constexpr size_t kMax = 512;
  struct Entry {
    const char *what;
    long value;
  } entries_[kMax]{};
  volatile size_t count_ = 0;
};
extern EventLog g_log;

class KernelTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the scheduler; returns when a task calls EndRun() (or an
  // assertion stopped the kernel). Fails the test if nothing ends the run.
  void Run();

  // Creates a task, expecting success.
  TaskHandle_t Create(TaskFunction_t fn, const char *name, UBaseType_t prio, void *arg = nullptr,
                      uint16_t depth = kTestStack);

  size_t heapBaseline_ = 0;
  bool expectNoLeak_ = true; // heap back at its baseline after the run
};

// From task code: ends the run, remembering the critical nesting seen here.
void EndRun();
// Injects one tick interrupt now (taken at once unless masked).
void Tick();
// Injects n ticks.
void Ticks(unsigned n);
// Heap bytes a request of `request` bytes consumes (block header, alignment).
size_t HeapCost(size_t request);
// Critical nesting when the run ended (0 unless a task ended inside one).
UBaseType_t NestingAtEnd();
