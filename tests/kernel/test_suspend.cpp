// Suspension and resumption, from tasks and interrupts, and scheduler
// suspension with the ticks it holds back.
#include "kernel_fixture.h"

namespace {

TaskHandle_t s_other;
UBaseType_t s_otherPrio;
SemaphoreHandle_t s_sem;

void Other(void *) {
  for (;;) {
    g_log.Add("other");
    vTaskSuspend(nullptr);
  }
}

void Resumer(void *) {
  vTaskDelay(1); // chosen by a selection, so the list index rests on this task
  vTaskResume(s_other);
  g_log.Add("resumer");
  vTaskDelay(5);
  EndRun();
}

class ResumeTest : public KernelTest, public ::testing::WithParamInterface<UBaseType_t> {};

} // namespace

// A resumed task of greater or equal priority runs at once.
TEST_P(ResumeTest, ResumeYieldsForGreaterOrEqual) {
  s_otherPrio = GetParam();
  s_other = Create(Other, "Oth", GetParam());
  vTaskSuspend(s_other);
  Create(Resumer, "Res", 1);
  Run();
  if (GetParam() >= 1) {
    EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"other", "resumer"}));
  } else {
    EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"resumer", "other"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Priorities, ResumeTest, ::testing::Values(0, 1, 2));

namespace {
BaseType_t s_isrResult;
bool s_suspendScheduler;
void ResumeIsr() { s_isrResult = xTaskResumeFromISR(s_other); }
void IsrResumer(void *) {
  vTaskDelay(1);
  if (s_suspendScheduler)
    vTaskSuspendAll();
  SimCpu_Pend(SIM_IRQ_SDHC); // runs now
  g_log.Add("isr", s_isrResult);
  g_log.Add("state", eTaskGetState(s_other));
  if (s_suspendScheduler)
    xTaskResumeAll();
  g_log.Add("back");
  vTaskDelay(5);
  EndRun();
}
struct IsrCase {
  UBaseType_t prio;
  bool suspended;
  std::vector<std::string> log;
};
class ResumeFromIsrTest : public KernelTest, public ::testing::WithParamInterface<IsrCase> {};
} // namespace

TEST_P(ResumeFromIsrTest, Result) {
  s_suspendScheduler = GetParam().suspended;
  SimCpu_SetIsr(SIM_IRQ_SDHC, 8, ResumeIsr);
  s_other = Create(Other, "Oth", GetParam().prio);
  vTaskSuspend(s_other);
  Create(IsrResumer, "Res", 1);
  Run();
  EXPECT_EQ(g_log.Entries(), GetParam().log);
}

// The handler does not yield itself: a woken task runs when the task asks
// for a switch (here at the delay). While the scheduler is suspended the
// result is pdFALSE and the task waits in the pending-ready list (Blocked).
INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeFromIsrTest,
    ::testing::Values(IsrCase{2, false, {"isr=1", "state=1", "back=0", "other=0"}},
                      IsrCase{1, false, {"isr=1", "state=1", "back=0", "other=0"}},
                      IsrCase{0, false, {"isr=0", "state=1", "back=0", "other=0"}},
                      IsrCase{2, true, {"isr=0", "state=2", "other=0", "back=0"}}));

TEST_F(KernelTest, ResumeDoesNotWakeATaskWaitingOnAQueue) {
  s_sem = xSemaphoreCreateBinary();
  s_other = Create(
      [](void *) {
        g_log.Add("take", xSemaphoreTake(s_sem, portMAX_DELAY));
        vTaskSuspend(nullptr);
      },
      "Oth", 2);
  Create(
      [](void *) {
        vTaskResume(s_other); // waiting forever on the semaphore: not suspended
        g_log.Add("state", eTaskGetState(s_other));
        xSemaphoreGive(s_sem);
        g_log.Add("given");
        EndRun();
      },
      "Res", 1);
  Run();
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"state=2", "take=1", "given=0"}));
}

namespace {
void HeldTicks(void *) {
  const TickType_t t0 = xTaskGetTickCount();
  vTaskSuspendAll();
  Ticks(5);
  g_log.Add("frozen", static_cast<long>(xTaskGetTickCount() - t0));
  g_log.Add("pended", static_cast<long>(uxTaskTestPendedTicks()));
  g_log.Add("hooks", static_cast<long>(g_hooks.ticks));
  g_log.Add("while-suspended", static_cast<long>(g_hooks.ticksWhileSuspended));
  xTaskResumeAll();
  // The sleeper's delay expired during the held ticks: it ran in the resume.
  g_log.Add("caught-up", static_cast<long>(xTaskGetTickCount() - t0));
  g_log.Add("hooks", static_cast<long>(g_hooks.ticks));
  Tick();
  g_log.Add("next", static_cast<long>(xTaskGetTickCount() - t0));
  g_log.Add("hooks", static_cast<long>(g_hooks.ticks));
  EndRun();
}
} // namespace

TEST_F(KernelTest, SuspendedSchedulerHoldsTicksAndHookRunsOncePerTick) {
  Create(
      [](void *) {
        vTaskDelay(3);
        g_log.Add("sleeper");
        vTaskSuspend(nullptr);
      },
      "Slp", 2);
  Create(HeldTicks, "Main", 1);
  Run();
  EXPECT_EQ(g_log.Entries(),
            (std::vector<std::string>{"frozen=0", "pended=5", "hooks=5", "while-suspended=5",
                                      "sleeper=0", "caught-up=5", "hooks=5", "next=6", "hooks=6"}));
}

TEST_F(KernelTest, SuspendingOneselfWithSchedulerSuspendedAsserts) {
  Create(
      [](void *) {
        vTaskSuspendAll();
        vTaskSuspend(nullptr);
        g_log.Add("returned");
        EndRun();
      },
      "Main", 1);
  Run();
  EXPECT_EQ(g_hooks.asserts, 1u);
}

TEST_F(KernelTest, SuspendBeforeStartChoosesAnotherFirstTask) {
  TaskHandle_t a = Create(
      [](void *) {
        g_log.Add("A");
        EndRun();
      },
      "A", 1);
  TaskHandle_t b = Create([](void *) { g_log.Add("B"); }, "B", 1);
  vTaskSuspend(b); // B was to run first
  (void)a;
  Run();
  EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"A"}));
}

namespace {
void PrioritySetter(void *) {
LogAndSet:
  g_log.Add("start");
  vTaskPrioritySet(s_other, 2); // raise another above us: it runs now
  g_log.Add("raised-other");
  vTaskPrioritySet(nullptr, 0); // lower ourselves below Oth's peer: yield
  g_log.Add("lowered-self", static_cast<long>(uxTaskPriorityGet(nullptr)));
  EndRun();
  goto LogAndSet;
}
} // namespace

TEST_F(KernelTest, PrioritySetYields) {
  s_other = Create(
      [](void *) {
        g_log.Add("other", static_cast<long>(uxTaskPriorityGet(nullptr)));
        vTaskPrioritySet(nullptr, 0); // lowering oneself: the setter runs again
        g_log.Add("other-low");
        for (;;)
          vTaskDelay(1000);
      },
      "Oth", 0);
  Create(PrioritySetter, "Set", 1);
  Run();
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"start=0", "other=2", "raised-other=0",
                                                       "other-low=0", "lowered-self=0"}));
}
