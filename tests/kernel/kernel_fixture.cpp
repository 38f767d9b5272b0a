/*
 * Boots a fresh simulated kernel for each test, runs its tasks under a time limit and gathers what
 * the hooks and tasks recorded. SetUp resets the state, the test creates its tasks, and Run gives
 * the calling thread to the scheduler until a task calls EndRun or an assertion stops the kernel.
 * Both ways store their closing figures in file-level variables before ending the scheduler, and
 * Run then checks them. TearDown resets again, so the next test does not inherit tasks, heap use
 * or pending interrupts.
 */
#include "kernel_fixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

HookRecord g_hooks;
EventLog g_log;

namespace {
UBaseType_t g_nestingAtEnd = 0;
size_t g_heapAtEnd = 0;
std::atomic<bool> g_runEnded{false};
} // namespace

// Masks interrupts while it fills a slot and moves the count, so a handler or a preempting task
// can't take the same slot. The earlier mask is put back rather than cleared, which keeps a
// caller's masked section masked. Entries past kMax are dropped.
void EventLog::Add(const char *what, long value) {
  const uint32_t pm = SimCpu_GetPRIMASK();
  SimCpu_SetPRIMASK(1);
  if (count_ < kMax) {
    entries_[count_].what = what;
    entries_[count_].value = value;
    count_ = count_ + 1;
  }
  SimCpu_SetPRIMASK(pm);
}

std::vector<std::string> EventLog::Names() const {
  std::vector<std::string> v;
  for (size_t i = 0; i < count_; ++i)
    v.emplace_back(entries_[i].what);
  return v;
}

std::vector<std::string> EventLog::Entries() const {
  std::vector<std::string> v;
  for (size_t i = 0; i < count_; ++i)
    v.push_back(std::string(entries_[i].what) + "=" + std::to_string(entries_[i].value));
  return v;
}

extern "C" {

void FRTOS1_vApplicationTickHook(void) {
  g_hooks.ticks++;
  if (xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED)
    g_hooks.ticksWhileSuspended++;
  if (g_hooks.tickCallback != nullptr)
    g_hooks.tickCallback();
}

void FRTOS1_vApplicationStackOverflowHook(TaskHandle_t pxTask, char *pcTaskName) {
  g_hooks.stackOverflows++;
  g_hooks.overflowTask = pxTask;
  std::strncpy(g_hooks.overflowName, pcTaskName, sizeof g_hooks.overflowName - 1);
}

void FRTOS1_vApplicationMallocFailedHook(void) { g_hooks.mallocFailed++; }

void FRTOS1_vOnAssertFailed(const char *file, int line) {
  g_hooks.asserts++;
  g_hooks.assertFile = file;
  g_hooks.assertLine = line;
  // A running kernel stops here, as the board would; the test reads what
  // happened afterwards.
  if (xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED && SimCpu_CurrentContext() != nullptr) {
    // No heap figure is taken here; Run skips the nesting and leak checks once an assertion was
    // counted.
    g_nestingAtEnd = uxPortGetCriticalNesting();
    g_runEnded = true;
    vTaskEndScheduler();
  }
}

} // extern "C"

void EndRun() {
  g_nestingAtEnd = uxPortGetCriticalNesting();
  g_heapAtEnd = xPortGetFreeHeapSize();
  g_runEnded = true;
  vTaskEndScheduler();
}

void Tick() { SimCpu_Pend(SIM_IRQ_SYSTICK); }

void Ticks(unsigned n) {
  for (unsigned i = 0; i < n; ++i)
    Tick();
}

UBaseType_t NestingAtEnd() { return g_nestingAtEnd; }

size_t HeapCost(size_t request) {
  // With 8-byte pointers and size_t the header is 16 bytes, so a request of 10 costs (10 + 16 + 7)
  // rounded down to a multiple of 8, which is 32.
  const size_t header = (sizeof(void *) + sizeof(size_t) + 7) & ~size_t{7};
  return (request + header + 7) & ~size_t{7};
}

static void ResetKernel() {
  vPortHostReset();
  // No line pending or installed from an earlier test.
  for (unsigned irq = 0; irq < SIM_IRQ_COUNT; ++irq) {
    SimCpu_SetIsr(irq, 15, nullptr);
    SimCpu_ClearPending(irq);
  }
  vTaskTestReset();
  vPortTestResetHeap();
  g_hooks = HookRecord{};
  g_log.Clear();
  g_nestingAtEnd = 0;
  g_runEnded = false;
}

void KernelTest::SetUp() {
  ResetKernel();
  // Simulated time: a tick comes when every task waits, or when a test
  // injects one. No tick depends on the host's clock.
  SimCpu_SetSysTickMode(SIM_SYSTICK_ON_IDLE);
  heapBaseline_ = xPortGetFreeHeapSize();
}

void KernelTest::TearDown() {
  ResetKernel();
  SimCpu_SetSysTickMode(SIM_SYSTICK_HOST_TIME);
}

void KernelTest::Run() {
  // A scenario that never ends would hang the whole suite: stop it loudly.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lk(m);
    if (!cv.wait_for(lk, std::chrono::seconds(30), [&] { return done; })) {
      std::fprintf(stderr, "kernel test did not end its run within 30 s\n");
      std::abort();
    }
  });
  // Taken after the test created its tasks and queues, so only memory used from here on counts
  // toward the leak check.
  const size_t heapBeforeIdle = xPortGetFreeHeapSize();
  vTaskStartScheduler();
  {
    // Setting done under the mutex closes the gap between the watchdog's test of it and its wait;
    // the join must come before m, cv and done go out of scope.
    std::lock_guard<std::mutex> lk(m);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  EXPECT_TRUE(g_runEnded.load()) << "the scheduler returned without EndRun";
  if (g_hooks.asserts == 0) {
    EXPECT_EQ(NestingAtEnd(), 0u) << "a critical section was left open";
  }
  if (expectNoLeak_ && g_hooks.asserts == 0) {
    // The start adds only the idle task; the scenario frees what it takes.
    EXPECT_EQ(g_heapAtEnd, heapBeforeIdle -
                               HeapCost(configMINIMAL_STACK_SIZE * sizeof(StackType_t)) -
                               HeapCost(uxTaskTestTcbSize()))
        << "the run leaked kernel heap";
  }
}

TaskHandle_t KernelTest::Create(TaskFunction_t fn, const char *name, UBaseType_t prio, void *arg,
                                uint16_t depth) {
  TaskHandle_t h = nullptr;
  EXPECT_EQ(xTaskCreate(fn, name, depth, arg, prio, &h), pdPASS);
  return h;
}
