// The core under load: a device pends its line as fast as it can while tasks
// switch, mask and yield. A handler must never overlap another handler or a
// masked section, and must run once per pend that it has not yet served.
#include <atomic>
#include <chrono>
#include <thread>

#include "kernel_fixture.h"

namespace {

std::atomic<int> s_inIsr{0};
std::atomic<int> s_overlaps{0};
std::atomic<int> s_maskedEntries{0};
std::atomic<bool> s_taskMasked{false};
std::atomic<uint32_t> s_isrRuns{0};
std::atomic<bool> s_stop{false};
SemaphoreHandle_t s_ping, s_pong;
volatile uint32_t s_shared; // updated by the handler and by masked task code

void CheckingIsr() {
  if (s_inIsr.fetch_add(1) != 0)
    s_overlaps++;
  if (s_taskMasked.load())
    s_maskedEntries++;
  s_shared = static_cast<uint32_t>(s_shared) + 1U;
  s_isrRuns++;
  s_inIsr.fetch_sub(1);
}

void Masker(void *arg) {
  const bool primask = arg != nullptr;
  for (int i = 0; i < 20000; ++i) {
    if (primask) {
      SimCpu_SetPRIMASK(1);
    } else {
      taskENTER_CRITICAL();
    }
    s_taskMasked = true;
    const uint32_t before = s_shared;
    for (volatile int k = 0; k < 20;)
      k = k + 1;
    if (s_shared != before)
      s_maskedEntries++;
    s_shared = before + 1;
    s_taskMasked = false;
    if (primask) {
      SimCpu_SetPRIMASK(0);
    } else {
      taskEXIT_CRITICAL();
    }
    if ((i & 63) == 0)
      taskYIELD();
  }
  g_log.Add(primask ? "primask-done" : "critical-done");
  for (;;)
    xSemaphoreTake(s_ping, portMAX_DELAY);
}

void Ponger(void *) {
  for (;;) {
    xSemaphoreTake(s_ping, portMAX_DELAY);
    xSemaphoreGive(s_pong);
  }
}

void Pinger(void *) {
  for (int i = 0; i < 3000; ++i) {
    xSemaphoreGive(s_ping);
    xSemaphoreTake(s_pong, portMAX_DELAY);
  }
  g_log.Add("pings-done");
  vTaskDelay(20); // the maskers finish meanwhile
  EndRun();
}

} // namespace

TEST_F(KernelTest, HandlersNeverOverlapEachOtherOrMaskedCode) {
  SimCpu_SetSysTickMode(SIM_SYSTICK_HOST_TIME);
  s_overlaps = 0;
  s_maskedEntries = 0;
  s_isrRuns = 0;
  s_stop = false;
  s_ping = xSemaphoreCreateBinary();
  s_pong = xSemaphoreCreateBinary();
  SimCpu_SetIsr(SIM_IRQ_UART5, 8, CheckingIsr);
  SimCpu_SetIsr(SIM_IRQ_SDHC, 8, CheckingIsr);
  Create(Masker, "MskP", 1, reinterpret_cast<void *>(1));
  Create(Masker, "MskC", 1, nullptr);
  Create(Ponger, "Pong", 2);
  Create(Pinger, "Ping", 2);
  std::thread devices[2];
  std::atomic<unsigned> pends{0}; // of both devices
  for (int d = 0; d < 2; ++d) {
    devices[d] = std::thread([d, &pends] {
      while (!s_stop.load()) {
        SimCpu_Pend(d == 0 ? SIM_IRQ_UART5 : SIM_IRQ_SDHC);
        pends++;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    });
  }
  Run();
  s_stop = true;
  for (auto &t : devices)
    t.join();
  EXPECT_EQ(s_overlaps.load(), 0);
  EXPECT_EQ(s_maskedEntries.load(), 0);
  EXPECT_GT(s_isrRuns.load(), 100u);
  EXPECT_LE(s_isrRuns.load(), pends.load()); // at most once per pend
  auto names = g_log.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"critical-done", "pings-done", "primask-done"}));
}
