// Delays, periodic delays, aborted delays, time-outs, and the tick count
// wrapping around.
#include "kernel_fixture.h"

namespace {

TickType_t s_n;

void DelayOnce(void *) {
  const TickType_t start = xTaskGetTickCount();
  vTaskDelay(s_n);
  g_log.Add("elapsed", static_cast<long>(xTaskGetTickCount() - start));
  EndRun();
}

class DelayTest : public KernelTest, public ::testing::WithParamInterface<TickType_t> {};

} // namespace

TEST_P(DelayTest, WakesOnTheNthTick) {
  s_n = GetParam();
  Create(DelayOnce, "D", 1);
  Run();
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"elapsed=" + std::to_string(GetParam())}));
}

INSTANTIATE_TEST_SUITE_P(Ticks, DelayTest, ::testing::Values(1, 2, 5, 100));

namespace {
// Runs before BeforeWrap because of its higher priority, so the count is preset before either task
// waits. The 32-bit sum 0xfffffffd + 5 wraps to 2, while BeforeWrap's wake time stays below the
// wrap: the two tasks wait on opposite sides of it.
void NearWrap(void *) {
  vTaskTestSetTickCount(0xfffffffdUL);
  g_log.Add("overflows", xTaskTestNumOfOverflows());
  vTaskDelay(5); // wakes at 2, after the wrap
  g_log.Add("woke", static_cast<long>(xTaskGetTickCount()));
  g_log.Add("overflows", xTaskTestNumOfOverflows());
  EndRun();
}
void BeforeWrap(void *) {
  vTaskDelay(2); // started first: 0xfffffffd + 2 = 0xffffffff, before the wrap
  g_log.Add("early", static_cast<long>(xTaskGetTickCount()));
  for (;;)
    vTaskDelay(1000);
}
} // namespace

TEST_F(KernelTest, DelaysAcrossTickWrapAround) {
  Create(BeforeWrap, "B", 1);
  Create(NearWrap, "N", 2);
  Run();
  // The expected text uses the same cast to long as the log, so it matches whether long has 32 or
  // 64 bits.
  EXPECT_EQ(g_log.Entries(),
            (std::vector<std::string>{"overflows=0",
                                      "early=" + std::to_string(static_cast<long>(0xffffffffUL)),
                                      "woke=2", "overflows=1"}));
}

namespace {
void Periodic(void *) {
  TickType_t last = xTaskGetTickCount();
  for (int i = 0; i < 3; ++i) {
    vTaskDelayUntil(&last, 3);
    g_log.Add("at", static_cast<long>(xTaskGetTickCount()));
  }
  // A wake time already past: no delay, but the period still advances.
  Ticks(10);
  // The count is now 9 + 10 = 19 and last is 9, so the next wake time, 12, has passed: the call
  // returns at once with last at 12, and now stays 19.
  TickType_t prev = last;
  vTaskDelayUntil(&last, 3);
  g_log.Add("advanced", static_cast<long>(last - prev));
  g_log.Add("now", static_cast<long>(xTaskGetTickCount()));
  EndRun();
}
void Peer(void *) {
  for (;;) {
    g_log.Add("peer");
    vTaskSuspend(nullptr);
  }
}
} // namespace

TEST_F(KernelTest, DelayUntilKeepsThePeriod) {
  Create(Periodic, "P", 1);
  Run();
  EXPECT_EQ(g_log.Entries(),
            (std::vector<std::string>{"at=3", "at=6", "at=9", "advanced=3", "now=19"}));
}

TEST_F(KernelTest, DelayUntilWithoutDelayStillYields) {
  // Static, because the lambda must stay free of captures to serve as a task function.
  static TaskHandle_t peer;
  peer = Create(Peer, "Peer", 1);
  // Suspended before the start, so Peer first becomes ready through the resume in Main. Its entry
  // ahead of "back" shows that the call yielded although it had no time to wait.
  vTaskSuspend(peer);
  Create(
      [](void *) {
        TickType_t last = 0;
        Ticks(5);
        vTaskResume(peer);         // equal priority: ready, not running
        vTaskDelayUntil(&last, 1); // wake time 1 has passed
        g_log.Add("back", static_cast<long>(last));
        EndRun();
      },
      "Main", 1);
  Run();
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"peer=0", "back=1"}));
}

namespace {
SemaphoreHandle_t s_sem;
QueueHandle_t s_queue;
TaskHandle_t s_sleeper;

// Nobody gives the semaphore or touches the queue but this task, so each nonzero wait runs its
// full length and fails. The start time is read again before each one, so each figure covers a
// single wait.
void TimedWaits(void *) {
  TickType_t t0 = xTaskGetTickCount();
  g_log.Add("take", xSemaphoreTake(s_sem, 5));
  g_log.Add("after", static_cast<long>(xTaskGetTickCount() - t0));
  int v = 0;
  t0 = xTaskGetTickCount();
  g_log.Add("receive", xQueueReceive(s_queue, &v, 3));
  g_log.Add("after", static_cast<long>(xTaskGetTickCount() - t0));
  v = 1;
  xQueueSend(s_queue, &v, 0);
  t0 = xTaskGetTickCount();
  g_log.Add("send", xQueueSend(s_queue, &v, 4)); // full (length 1)
  g_log.Add("after", static_cast<long>(xTaskGetTickCount() - t0));
  g_log.Add("zero", xSemaphoreTake(s_sem, 0));
  EndRun();
}
} // namespace

TEST_F(KernelTest, QueueAndSemaphoreTimeouts) {
  s_sem = xSemaphoreCreateBinary();
  s_queue = xQueueCreate(1, sizeof(int));
  Create(TimedWaits, "W", 1);
  Run();
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"take=0", "after=5", "receive=0", "after=3",
                                                       "send=0", "after=4", "zero=0"}));
}

namespace {
enum class SleepKind { kDelay, kSemaphore, kNotifyForever, kRunning };
SleepKind s_kind;

void Sleeper(void *) {
  switch (s_kind) {
  case SleepKind::kDelay:
    vTaskDelay(1000);
    g_log.Add("woke");
    break;
  case SleepKind::kSemaphore:
    g_log.Add("take", xSemaphoreTake(s_sem, 1000));
    break;
  case SleepKind::kNotifyForever:
    // A wait without time limit puts the task in the Suspended state, not Blocked, so the abort
    // finds nothing to do and returns 0.
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
    g_log.Add("woke");
    break;
  case SleepKind::kRunning:
    // Supplies the ticks itself, since no idle time comes while it runs; the second one wakes
    // Aborter.
    for (;;)
      Tick(); // ready, never blocked
  }
  g_log.Add("at", static_cast<long>(xTaskGetTickCount()));
  for (;;)
    vTaskSuspend(nullptr);
}

// At priority 2 it runs first, then sleeps so that Sleeper can reach its wait. After the abort
// Sleeper is ready but runs only once this task delays again, hence "abort" comes first in the
// log, at tick 2.
void Aborter(void *) {
  vTaskDelay(2);
  g_log.Add("abort", xTaskAbortDelay(s_sleeper));
  vTaskDelay(1);
  EndRun();
}

struct AbortCase {
  SleepKind kind;
  std::vector<std::string> log;
};
class AbortTest : public KernelTest, public ::testing::WithParamInterface<AbortCase> {};
} // namespace

TEST_P(AbortTest, AbortDelay) {
  s_kind = GetParam().kind;
  s_sem = xSemaphoreCreateBinary();
  s_sleeper = Create(Sleeper, "S", 1);
  Create(Aborter, "A", 2);
  Run();
  EXPECT_EQ(g_log.Entries(), GetParam().log);
}

// Only a Blocked task can be aborted; an aborted wait reports failure at once.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AbortTest,
    ::testing::Values(AbortCase{SleepKind::kDelay, {"abort=1", "woke=0", "at=2"}},
                      AbortCase{SleepKind::kSemaphore, {"abort=1", "take=0", "at=2"}},
                      AbortCase{SleepKind::kNotifyForever, {"abort=0"}},
                      AbortCase{SleepKind::kRunning, {"abort=0"}}));
