/*
 * Two tasks trade turns through two binary semaphores for three rounds, then the lower-priority
 * one sleeps; the logged order and the wake-up tick are checked.
 */
#include "kernel_fixture.h"

namespace {

SemaphoreHandle_t s_ping, s_pong;

void Pinger(void *) {
  for (int i = 0; i < 3; ++i) {
    g_log.Add("ping", i);
    xSemaphoreGive(s_ping);
    xSemaphoreTake(s_pong, portMAX_DELAY);
  }
  vTaskDelay(2);
  // No tick passes during the exchange, so a two-tick delay begun at tick 0 logs woke=2.
  g_log.Add("woke", static_cast<long>(xTaskGetTickCount()));
  EndRun();
}

void Ponger(void *) {
  for (;;) {
    xSemaphoreTake(s_ping, portMAX_DELAY);
    g_log.Add("pong");
    xSemaphoreGive(s_pong);
  }
}

} // namespace

TEST_F(KernelTest, SemaphorePingPongAndDelay) {
  s_ping = xSemaphoreCreateBinary();
  s_pong = xSemaphoreCreateBinary();
  Create(Pinger, "Ping", 1);
  Create(Ponger, "Pong", 2);
  Run();
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"ping=0", "pong=0", "ping=1", "pong=0",
                                                       "ping=2", "pong=0", "woke=2"}));
}
