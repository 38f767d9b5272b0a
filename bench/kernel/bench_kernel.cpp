// Kernel figures on the simulated core (host build): a task switch round
// trip through semaphores, a task woken by a notification from an
// interrupt, an equal-priority yield, uncontended mutex take/give, and heap
// allocation (instruction counts of these paths: figures.sh). Times are host times; compare them only
// with each other.
#include <benchmark/benchmark.h>

#include <chrono>

#include "FreeRTOS.h"
#include "task.h"
#include "semphr.h"
#include "SimCpu.h"

extern "C" {
void vTaskTestReset(void);
void vPortTestResetHeap(void);

void FRTOS1_vApplicationTickHook(void) {}
void FRTOS1_vApplicationStackOverflowHook(TaskHandle_t, char *) {}
void FRTOS1_vApplicationMallocFailedHook(void) {}
void FRTOS1_vOnAssertFailed(const char *, int) {
  for (;;) {
  }
}
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kStack = 512;

struct Batch {
  long n = 0;
  double seconds = 0;
};
Batch g_batch;
SemaphoreHandle_t g_a, g_b;

void Boot() {
  vPortHostReset();
  vTaskTestReset();
  vPortTestResetHeap();
  SimCpu_SetSysTickMode(SIM_SYSTICK_MANUAL); // no tick disturbs the figures
}

// Reports the time of one operation of a batch next to the batch's time.
void PerOp(benchmark::State &state) {
  state.counters["per_op"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

// Runs the scheduler until a task ends it; returns the batch's own time.
double RunBatch() {
  vTaskStartScheduler();
  return g_batch.seconds;
}

void PingTask(void *) {
  const auto t0 = Clock::now();
  for (long i = 0; i < g_batch.n; ++i) {
    xSemaphoreGive(g_a);                // wakes the higher task: switch there
    xSemaphoreTake(g_b, portMAX_DELAY); // and back
  }
  g_batch.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  vTaskEndScheduler();
}

void PongTask(void *) {
  for (;;) {
    xSemaphoreTake(g_a, portMAX_DELAY);
    xSemaphoreGive(g_b);
  }
}

void BM_SemaphoreRoundTrip(benchmark::State &state) {
  for (auto _ : state) {
    Boot();
    g_batch = Batch{state.range(0), 0};
    g_a = xSemaphoreCreateBinary();
    g_b = xSemaphoreCreateBinary();
    xTaskCreate(PingTask, "Ping", kStack, nullptr, 1, nullptr);
    xTaskCreate(PongTask, "Pong", kStack, nullptr, 2, nullptr);
    state.SetIterationTime(RunBatch());
  }
  PerOp(state);
  state.SetLabel("2 task switches per round trip");
}
BENCHMARK(BM_SemaphoreRoundTrip)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

TaskHandle_t g_waiter;

void NotifyIsr() {
  BaseType_t woken = pdFALSE;
  vTaskNotifyGiveFromISR(g_waiter, &woken);
  portYIELD_FROM_ISR(woken);
}

void WaiterTask(void *) {
  for (;;)
    (void)ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
}

void InterruptedTask(void *) {
  const auto t0 = Clock::now();
  for (long i = 0; i < g_batch.n; ++i)
    SimCpu_Pend(SIM_IRQ_SDHC); // the handler wakes the waiter, which blocks again
  g_batch.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  vTaskEndScheduler();
}

void BM_NotifyFromIsrRoundTrip(benchmark::State &state) {
  for (auto _ : state) {
    Boot();
    g_batch = Batch{state.range(0), 0};
    SimCpu_SetIsr(SIM_IRQ_SDHC, 8, NotifyIsr);
    xTaskCreate(WaiterTask, "Wait", kStack, nullptr, 2, &g_waiter);
    xTaskCreate(InterruptedTask, "Main", kStack, nullptr, 1, nullptr);
    state.SetIterationTime(RunBatch());
    SimCpu_SetIsr(SIM_IRQ_SDHC, 8, nullptr);
  }
  PerOp(state);
  state.SetLabel("interrupt, 2 task switches per round trip");
}
BENCHMARK(BM_NotifyFromIsrRoundTrip)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void YieldTask(void *first) {
  if (first != nullptr) {
    const auto t0 = Clock::now();
    for (long i = 0; i < g_batch.n; ++i)
      taskYIELD(); // to the peer and back
    g_batch.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    vTaskEndScheduler();
  }
  for (;;)
    taskYIELD();
}

void BM_YieldRoundTrip(benchmark::State &state) {
  for (auto _ : state) {
    Boot();
    g_batch = Batch{state.range(0), 0};
    static int marker;
    xTaskCreate(YieldTask, "Peer", kStack, nullptr, 1, nullptr);
    xTaskCreate(YieldTask, "Timer", kStack, &marker, 1, nullptr);
    state.SetIterationTime(RunBatch());
  }
  PerOp(state);
  state.SetLabel("2 task switches per round trip");
}
BENCHMARK(BM_YieldRoundTrip)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void MutexTask(void *) {
  const auto t0 = Clock::now();
  for (long i = 0; i < g_batch.n; ++i) {
    xSemaphoreTake(g_a, portMAX_DELAY);
    xSemaphoreGive(g_a);
  }
  g_batch.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  vTaskEndScheduler();
}

void BM_MutexTakeGive(benchmark::State &state) {
  for (auto _ : state) {
    Boot();
    g_batch = Batch{state.range(0), 0};
    g_a = xSemaphoreCreateMutex();
    xTaskCreate(MutexTask, "Mtx", kStack, nullptr, 1, nullptr);
    state.SetIterationTime(RunBatch());
  }
  PerOp(state);
  state.SetLabel("uncontended, in a running task");
}
BENCHMARK(BM_MutexTakeGive)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_MallocFree(benchmark::State &state) {
  Boot();
  // A few blocks of other sizes, so the best-fit walk has something to pass.
  for (size_t s : {16, 48, 200, 1000})
    (void)pvPortMalloc(s);
  const auto n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void *p = pvPortMalloc(n);
    benchmark::DoNotOptimize(p);
    vPortFree(p);
  }
}
BENCHMARK(BM_MallocFree)->Arg(64)->Arg(512)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
