// Mutexes: priority inheritance and its undoing, recursive mutexes, misuse.
#include <cstring>

#include "kernel_fixture.h"

namespace {

SemaphoreHandle_t s_a, s_b;
TaskHandle_t s_low, s_mid, s_high;

void LogPrio(const char *what, TaskHandle_t t) {
  g_log.Add(what, static_cast<long>(uxTaskPriorityGet(t)));
}

// ---- one mutex: inherit, then drop at the give ----

void LowHolder(void *) {
  xSemaphoreTake(s_a, 0);
  vTaskResume(s_high); // High runs, blocks on the mutex, raises us
  LogPrio("low-raised", nullptr);
  xSemaphoreGive(s_a); // High preempts inside the give
  LogPrio("low-after", nullptr);
  EndRun();
}

void HighTaker(void *) {
  vTaskSuspend(nullptr);
  xSemaphoreTake(s_a, portMAX_DELAY);
  LogPrio("high-got", s_low);
  xSemaphoreGive(s_a);
  vTaskSuspend(nullptr);
}

} // namespace

TEST_F(KernelTest, MutexInheritanceAndDisinheritance) {
  s_a = xSemaphoreCreateMutex();
  s_high = Create(HighTaker, "High", 2);
  s_low = Create(LowHolder, "Low", 0);
  Run();
  EXPECT_EQ(g_log.Entries(),
            (std::vector<std::string>{"low-raised=2", "high-got=0", "low-after=0"}));
}

namespace {

// ---- two mutexes: the priority stays until the last one is given ----

void LowTwo(void *) {
  xSemaphoreTake(s_a, 0);
  xSemaphoreTake(s_b, 0);
  vTaskResume(s_high); // waits on A
  LogPrio("raised", nullptr);
  xSemaphoreGive(s_a); // High is woken but only Ready: we still hold B at 2
  LogPrio("after-a", nullptr);
  g_log.Add("high-state", eTaskGetState(s_high));
  xSemaphoreGive(s_b); // back to base: High runs now
  LogPrio("after-b", nullptr);
  EndRun();
}

void HighOnA(void *) {
  vTaskSuspend(nullptr);
  xSemaphoreTake(s_a, portMAX_DELAY);
  g_log.Add("high-got");
  xSemaphoreGive(s_a);
  vTaskSuspend(nullptr);
}

} // namespace

TEST_F(KernelTest, InheritedPriorityStaysWhileAnotherMutexIsHeld) {
  s_a = xSemaphoreCreateMutex();
  s_b = xSemaphoreCreateMutex();
  s_high = Create(HighOnA, "High", 2);
  s_low = Create(LowTwo, "Low", 0);
  Run();
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"raised=2", "after-a=2", "high-state=1",
                                                       "high-got=0", "after-b=0"}));
}

namespace {

// ---- a waiter times out: the holder keeps what the others justify ----

void LowBusy(void *) {
  xSemaphoreTake(s_a, 0);
  vTaskResume(s_mid);  // waits forever: raises us to 1
  vTaskResume(s_high); // waits 5 ticks: raises us to 2
  LogPrio("raised", nullptr);
  for (int i = 0; i < 6; ++i)
    Tick(); // High times out meanwhile
  LogPrio("after-timeout", nullptr);
  xSemaphoreGive(s_a);
  LogPrio("given", nullptr);
  EndRun();
}

void MidForever(void *) {
  vTaskSuspend(nullptr);
  xSemaphoreTake(s_a, portMAX_DELAY);
  g_log.Add("mid-got");
  xSemaphoreGive(s_a);
  vTaskSuspend(nullptr);
}

void HighTimed(void *) {
  vTaskSuspend(nullptr);
  g_log.Add("high-take", xSemaphoreTake(s_a, 5));
  LogPrio("low-now", s_low);
  vTaskSuspend(nullptr);
}

} // namespace

TEST_F(KernelTest, WaiterTimeoutLowersHolderToRemainingWaiter) {
  s_a = xSemaphoreCreateMutex();
  s_mid = Create(MidForever, "Mid", 1);
  s_high = Create(HighTimed, "High", 2);
  s_low = Create(LowBusy, "Low", 0);
  Run();
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"raised=2", "high-take=0", "low-now=1",
                                                       "after-timeout=1", "mid-got=0", "given=0"}));
}

namespace {

void Recursive(void *) {
  g_log.Add("t1", xSemaphoreTakeRecursive(s_a, 0));
  g_log.Add("t2", xSemaphoreTakeRecursive(s_a, 0));
  g_log.Add("t3", xSemaphoreTakeRecursive(s_a, 0));
  g_log.Add("holder", xSemaphoreGetMutexHolder(s_a) == xTaskGetCurrentTaskHandle());
  vTaskResume(s_high); // tries while we hold it
  g_log.Add("g1", xSemaphoreGiveRecursive(s_a));
  g_log.Add("g2", xSemaphoreGiveRecursive(s_a));
  g_log.Add("count", static_cast<long>(uxSemaphoreGetCount(s_a)));
  g_log.Add("g3", xSemaphoreGiveRecursive(s_a)); // released: High takes it
  g_log.Add("g4", xSemaphoreGiveRecursive(s_a)); // not the holder any more
  EndRun();
}

void NonHolder(void *) {
  vTaskSuspend(nullptr);
  g_log.Add("other-give", xSemaphoreGiveRecursive(s_a)); // not the holder
  g_log.Add("other-try", xSemaphoreTakeRecursive(s_a, 0));
  g_log.Add("other-wait", xSemaphoreTakeRecursive(s_a, portMAX_DELAY));
  g_log.Add("other-holder", xSemaphoreGetMutexHolder(s_a) == xTaskGetCurrentTaskHandle());
  vTaskSuspend(nullptr);
}

} // namespace

TEST_F(KernelTest, RecursiveMutexDepthAndNonHolder) {
  s_a = xSemaphoreCreateRecursiveMutex();
  s_high = Create(NonHolder, "Oth", 2);
  Create(Recursive, "Main", 1);
  Run();
  EXPECT_EQ(g_log.Entries(),
            (std::vector<std::string>{"t1=1", "t2=1", "t3=1", "holder=1", "other-give=0",
                                      "other-try=0", "g1=1", "g2=1", "count=0", "other-wait=1",
                                      "other-holder=1", "g3=1", "g4=0"}));
}

namespace {
void PlainMisuse(void *) {
  g_log.Add("give-available", xSemaphoreGive(s_a)); // nothing to give back
  g_log.Add("take", xSemaphoreTake(s_a, 0));
  g_log.Add("take-again", xSemaphoreTake(s_a, 0)); // zero wait on a taken mutex
  g_log.Add("give", xSemaphoreGive(s_a));
  g_log.Add("binary-twice", xSemaphoreGive(s_b) + xSemaphoreGive(s_b) * 10);
  g_log.Add("not-a-mutex", xSemaphoreGetMutexHolder(s_b) == nullptr);
  EndRun();
}
} // namespace

TEST_F(KernelTest, MutexReturnValues) {
  s_a = xSemaphoreCreateMutex();
  s_b = xSemaphoreCreateBinary();
  Create(PlainMisuse, "Main", 1);
  Run();
  EXPECT_EQ(g_log.Entries(),
            (std::vector<std::string>{"give-available=0", "take=1", "take-again=0", "give=1",
                                      "binary-twice=1", "not-a-mutex=1"}));
}

TEST_F(KernelTest, GivingAnotherTasksMutexStopsInAssertion) {
  s_a = xSemaphoreCreateMutex();
  s_high = Create(
      [](void *) {
        xSemaphoreTake(s_a, 0);
        vTaskSuspend(nullptr);
      },
      "Own", 2);
  Create(
      [](void *) {
        xSemaphoreGive(s_a); // held by "Own"
        g_log.Add("returned");
        EndRun();
      },
      "Thief", 1);
  Run();
  EXPECT_EQ(g_hooks.asserts, 1u);
  ASSERT_NE(g_hooks.assertFile, nullptr);
  EXPECT_NE(std::strstr(g_hooks.assertFile, "tasks.cpp"), nullptr);
  EXPECT_TRUE(g_log.Names().empty());
}

TEST_F(KernelTest, MutexTakenBeforeStartHasNoHolderAndCosts88Bytes) {
  const size_t before = xPortGetFreeHeapSize();
  s_a = xSemaphoreCreateMutex();
  if (sizeof(void *) == 4) {
    EXPECT_EQ(before - xPortGetFreeHeapSize(), 88u);
  }
  EXPECT_EQ(xSemaphoreTake(s_a, 0), pdPASS);
  EXPECT_EQ(xSemaphoreGetMutexHolder(s_a), nullptr);
  EXPECT_EQ(xSemaphoreGive(s_a), pdPASS);
  vSemaphoreDelete(s_a);
  EXPECT_EQ(xPortGetFreeHeapSize(), before);
}
