// Instruction-count harness for cachegrind: kernel paths on the simulated
// core (32-bit host program, as the simulated board). Each run boots the
// kernel, runs one scenario ROUNDS times and ends the scheduler; figures.sh
// runs it twice with different ROUNDS and divides the difference in the
// kernel modules' own instructions by the difference in rounds, so the
// start-up and the end cancel out.
//
//   kernel_icount SCENARIO ROUNDS
//
// Scenarios (each round leaves the kernel as it found it):
//   notify-isr     an interrupt gives a notification to a higher-priority task
//                  blocked in ulTaskNotifyTake; it runs, and blocks again
//   semaphore-isr  the same wake through a binary semaphore given from the
//                  interrupt and taken by the task
//   semaphore      task to task: give a semaphore that wakes a higher task,
//                  which gives another back and blocks again
//   yield          two equal-priority tasks: a yield to the peer and back
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FreeRTOS.h"
#include "task.h"
#include "semphr.h"
#include "SimCpu.h"

extern "C" {
void FRTOS1_vApplicationTickHook(void) {}
void FRTOS1_vApplicationStackOverflowHook(TaskHandle_t, char *) { std::abort(); }
void FRTOS1_vApplicationMallocFailedHook(void) { std::abort(); }
void FRTOS1_vOnAssertFailed(const char *file, int line) {
  std::fprintf(stderr, "kernel_icount: assertion failed at %s:%d\n", file, line);
  std::abort();
}
}

namespace {

constexpr uint16_t kStack = 512;
constexpr unsigned kIsrLevel = 8; // a level the kernel masks, as the board's devices

enum class Scenario { NotifyIsr, SemaphoreIsr, Semaphore, Yield };

Scenario g_scenario;
long g_rounds;
long g_woken; // rounds the higher task saw
TaskHandle_t g_high;
SemaphoreHandle_t g_a, g_b;

void Isr() {
  BaseType_t woken = pdFALSE;
  if (g_scenario == Scenario::NotifyIsr)
    vTaskNotifyGiveFromISR(g_high, &woken);
  else
    (void)xSemaphoreGiveFromISR(g_a, &woken);
  portYIELD_FROM_ISR(woken);
}

void High(void *) {
  for (;;) {
    switch (g_scenario) {
    case Scenario::NotifyIsr:
      (void)ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
      break;
    case Scenario::SemaphoreIsr:
      (void)xSemaphoreTake(g_a, portMAX_DELAY);
      break;
    case Scenario::Semaphore:
      (void)xSemaphoreTake(g_a, portMAX_DELAY);
      (void)xSemaphoreGive(g_b);
      break;
    case Scenario::Yield:
      taskYIELD();
      continue;
    }
    ++g_woken;
  }
}

void Low(void *) {
  for (long i = 0; i < g_rounds; ++i) {
    switch (g_scenario) {
    case Scenario::NotifyIsr:
    case Scenario::SemaphoreIsr:
      SimCpu_Pend(SIM_IRQ_SDHC); // taken at once: the task is not masked
      break;
    case Scenario::Semaphore:
      (void)xSemaphoreGive(g_a);
      (void)xSemaphoreTake(g_b, portMAX_DELAY);
      break;
    case Scenario::Yield:
      taskYIELD();
      break;
    }
  }
  vTaskEndScheduler();
}

} // namespace

int main(int argc, char **argv) {
  static const struct {
    const char *name;
    Scenario scenario;
  } kScenarios[] = {{"notify-isr", Scenario::NotifyIsr},
                    {"semaphore-isr", Scenario::SemaphoreIsr},
                    {"semaphore", Scenario::Semaphore},
                    {"yield", Scenario::Yield}};
  bool known = false;
  if (argc == 3) {
    for (const auto &s : kScenarios) {
      if (std::strcmp(argv[1], s.name) == 0) {
        g_scenario = s.scenario;
        known = true;
      }
    }
  }
  char *end = nullptr;
  g_rounds = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
  if (!known || end == argv[2] || *end != '\0' || g_rounds < 0) {
    std::fprintf(stderr, "usage: kernel_icount notify-isr|semaphore-isr|semaphore|yield ROUNDS\n");
    return 2;
  }

  SimCpu_SetSysTickMode(SIM_SYSTICK_MANUAL); // no tick disturbs the figures
  SimCpu_SetIsr(SIM_IRQ_SDHC, kIsrLevel, Isr);
  g_a = xSemaphoreCreateBinary();
  g_b = xSemaphoreCreateBinary();
  // Yield: the peers share a priority; otherwise the woken task is higher.
  const UBaseType_t high = g_scenario == Scenario::Yield ? 1 : 2;
  if (xTaskCreate(High, "High", kStack, nullptr, high, &g_high) != pdPASS ||
      xTaskCreate(Low, "Low", kStack, nullptr, 1, nullptr) != pdPASS) {
    std::fprintf(stderr, "kernel_icount: cannot create the tasks\n");
    return 1;
  }
  vTaskStartScheduler();

  // Every wake must have reached the task (the yield has none to count).
  if (g_scenario != Scenario::Yield && g_woken != g_rounds) {
    std::fprintf(stderr, "kernel_icount: %ld rounds, the task woke %ld times\n", g_rounds, g_woken);
    return 1;
  }
  return 0;
}
