// Scheduling: the first task, round robin and the walking index, preemption
// by new tasks and by interrupts, and interrupts against the masks.
#include <atomic>
#include <chrono>
#include <thread>

#include "kernel_fixture.h"

namespace {

// ---- first task to run ------------------------------------------------------

void LogAndEnd(void *) {
  g_log.Add(pcTaskGetName(nullptr));
  EndRun();
}

void LogForever(void *) {
  for (;;) {
    g_log.Add(pcTaskGetName(nullptr));
    vTaskDelay(1000);
  }
}

} // namespace

TEST_F(KernelTest, FirstTaskIsLastCreatedOfHighestPriority) {
  Create(LogForever, "A1", 1);
  Create(LogAndEnd, "B1", 1); // last of priority 1: runs first
  Create(LogForever, "C0", 0);
  Run();
  EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"B1"}));
}

namespace {
void LogOnceThenEnd(void *) {
  g_log.Add(pcTaskGetName(nullptr));
  if (g_log.Size() == 3)
    EndRun();
  vTaskDelay(1000);
}
} // namespace

TEST_F(KernelTest, IdleRunsFirstWhenAllTasksHavePriorityZero) {
  g_hooks.tickCallback = [] {
    if (g_hooks.ticks == 1)
      g_log.Add(pcTaskGetName(nullptr));
  };
  Create(LogOnceThenEnd, "A", 0);
  Create(LogOnceThenEnd, "B", 0);
  Run();
  // IDLE was created last, so it owned the processor when the first tick came;
  // then the ring continues from its start.
  EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"IDLE", "A", "B"}));
}

// ---- round robin and the walking index --------------------------------------

namespace {

enum class Listing { kNone, kSystemState, kTaskHandles, kTaskList, kHandleNoMatch, kHandleOfY };
Listing s_listing;
int s_turns;

void Rotor(void *) {
  for (;;) {
    g_log.Add(pcTaskGetName(nullptr));
    if (++s_turns == 1) {
      // The first task runs its listing before the first switch.
      switch (s_listing) {
      case Listing::kNone:
        break;
      case Listing::kSystemState: {
        TaskStatus_t st[8];
        uxTaskGetSystemState(st, 8, nullptr);
        break;
      }
      case Listing::kTaskHandles: {
        TaskHandle_t h[8];
        xGetTaskHandles(h, 8);
        break;
      }
      case Listing::kTaskList: {
        static char buf[512];
        vTaskList(buf);
        break;
      }
      case Listing::kHandleNoMatch:
        xTaskGetHandle("Nope");
        break;
      case Listing::kHandleOfY:
        xTaskGetHandle("Y");
        break;
      }
    }
    if (s_turns == 6)
      EndRun();
    Tick(); // time slice ends: the next equal-priority task
  }
}

struct RotationCase {
  Listing listing;
  const char *order;
};

class RotationTest : public KernelTest, public ::testing::WithParamInterface<RotationCase> {};

} // namespace

TEST_P(RotationTest, OrderAfterListing) {
  s_listing = GetParam().listing;
  s_turns = 0;
  Create(Rotor, "X", 1);
  Create(Rotor, "Y", 1);
  Create(Rotor, "Z", 1);
  Run();
  std::string order;
  for (auto &n : g_log.Names())
    order += n;
  EXPECT_EQ(order, GetParam().order);
}

// Z starts (last created); a full list walk leaves the index one step on, a
// name search leaves it on the task it found.
INSTANTIATE_TEST_SUITE_P(Walks, RotationTest,
                         ::testing::Values(RotationCase{Listing::kNone, "ZXYZXY"},
                                           RotationCase{Listing::kSystemState, "ZYZXYZ"},
                                           RotationCase{Listing::kTaskHandles, "ZYZXYZ"},
                                           RotationCase{Listing::kTaskList, "ZYZXYZ"},
                                           RotationCase{Listing::kHandleNoMatch, "ZYZXYZ"},
                                           RotationCase{Listing::kHandleOfY, "ZZXYZX"}));

namespace {
void YieldRotor(void *) {
  for (;;) {
    g_log.Add(pcTaskGetName(nullptr));
    if (g_log.Size() == 5)
      EndRun();
    vTaskDelay(0); // a plain yield to the equal-priority tasks
  }
}
} // namespace

TEST_F(KernelTest, DelayZeroRotatesEqualPriorities) {
  Create(YieldRotor, "P", 2);
  Create(YieldRotor, "Q", 2);
  Run();
  EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"Q", "P", "Q", "P", "Q"}));
}

// ---- creation from a running task -------------------------------------------

namespace {
UBaseType_t s_childPrio;
void Child(void *) {
  g_log.Add("child");
  vTaskSuspend(nullptr);
}
void Parent(void *) {
  g_log.Add("before");
  TaskHandle_t h = nullptr;
  xTaskCreate(Child, "Kid", kTestStack, nullptr, s_childPrio, &h);
  g_log.Add("after");
  vTaskDelay(1); // lets a lower child run
  vTaskDelay(1);
  EndRun();
}
} // namespace

TEST_F(KernelTest, NewTaskPreemptsOnlyWhenStrictlyHigher) {
  expectNoLeak_ = false; // the children stay
  for (UBaseType_t prio : {UBaseType_t{2}, UBaseType_t{1}}) {
    SCOPED_TRACE(prio);
    TearDown();
    SetUp();
    expectNoLeak_ = false;
    s_childPrio = prio;
    Create(Parent, "Par", 1);
    Run();
    if (prio == 2) {
      EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"before", "child", "after"}));
    } else {
      EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"before", "after", "child"}));
    }
  }
}

// ---- interrupts: asynchronous, masked, preempting ---------------------------

namespace {

SemaphoreHandle_t s_sem;
std::atomic<bool> s_flag{false};
std::atomic<bool> s_isrRan{false};
std::atomic<bool> s_pended{false};
bool s_heldOff;
bool GetParamHeldOff() { return s_heldOff; }

void GiveFromIsr() {
  s_isrRan = true;
  g_log.Add("isr");
  BaseType_t woken = pdFALSE;
  xSemaphoreGiveFromISR(s_sem, &woken);
  portYIELD_FROM_ISR(woken);
}

void Waiter(void *) {
  xSemaphoreTake(s_sem, portMAX_DELAY);
  g_log.Add("high");
  s_flag = true;
  vTaskSuspend(nullptr);
}

void BusyLow(void *) {
  // Spins without any kernel call: only a real preemption can end this.
  while (!s_flag.load()) {
  }
  g_log.Add("low");
  EndRun();
}

// A device model: pends its line from another host thread some time later.
std::thread DeviceLater(unsigned irq, int ms) {
  return std::thread([irq, ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    SimCpu_Pend(irq);
    s_pended = true;
  });
}

} // namespace

TEST_F(KernelTest, InterruptPreemptsBusyWaitingLowerTask) {
  s_sem = xSemaphoreCreateBinary();
  s_flag = false;
  SimCpu_SetIsr(SIM_IRQ_SDHC, 8, GiveFromIsr);
  Create(Waiter, "High", 2);
  Create(BusyLow, "Low", 1);
  std::thread dev = DeviceLater(SIM_IRQ_SDHC, 20);
  Run();
  dev.join();
  SimCpu_SetIsr(SIM_IRQ_SDHC, 8, nullptr);
  EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"isr", "high", "low"}));
}

namespace {

enum class Mask { kKernelCritical, kPrimask };
struct MaskCase {
  Mask mask;
  unsigned level;
  bool heldOff; // the line waits for the mask to drop
};

Mask s_mask;
void Spin(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
  }
}
void LogIsr() {
  s_isrRan = true;
  g_log.Add("isr");
}
void MaskedSpinner(void *) {
  if (s_mask == Mask::kKernelCritical) {
    taskENTER_CRITICAL();
  } else {
    SimCpu_SetPRIMASK(1);
  }
  g_log.Add("enter");
  // Wait until the device has pended and, if the line is not held off, its
  // handler ran; a held-off handler gets 20 ms to show it wrongly runs.
  for (int n = 0; n < 10000 && !s_isrRan.load(); ++n) {
    if (s_pended.load()) {
      Spin(20);
      break;
    }
    Spin(1);
  }
  for (int n = 0; n < 10000 && !GetParamHeldOff() && !s_isrRan.load(); ++n)
    Spin(1);
  g_log.Add("leave");
  if (s_mask == Mask::kKernelCritical) {
    taskEXIT_CRITICAL();
  } else {
    SimCpu_SetPRIMASK(0);
  }
  g_log.Add("after");
  EndRun();
}

class MaskTest : public KernelTest, public ::testing::WithParamInterface<MaskCase> {};

} // namespace

TEST_P(MaskTest, InterruptAgainstMask) {
  s_mask = GetParam().mask;
  s_heldOff = GetParam().heldOff;
  s_isrRan = false;
  s_pended = false;
  SimCpu_SetIsr(SIM_IRQ_UART5, GetParam().level, LogIsr);
  Create(MaskedSpinner, "Spin", 1);
  std::thread dev = DeviceLater(SIM_IRQ_UART5, 10);
  Run();
  dev.join();
  SimCpu_SetIsr(SIM_IRQ_UART5, 8, nullptr);
  if (GetParam().heldOff) {
    // Runs exactly once, as soon as the mask is lowered.
    EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"enter", "leave", "isr", "after"}));
  } else {
    EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"enter", "isr", "leave", "after"}));
  }
}

// BASEPRI 0x50 holds off levels 5..15 only; PRIMASK holds off every level.
INSTANTIATE_TEST_SUITE_P(Levels, MaskTest,
                         ::testing::Values(MaskCase{Mask::kKernelCritical, 8, true},
                                           MaskCase{Mask::kKernelCritical, 5, true},
                                           MaskCase{Mask::kKernelCritical, 4, false},
                                           MaskCase{Mask::kPrimask, 8, true},
                                           MaskCase{Mask::kPrimask, 2, true}));

// ---- a wake from an interrupt that does not yield ----------------------------

namespace {

enum class IsrWake {
  kNotifyGiveWithFlag,
  kNotifyGiveWithoutFlag,
  kNotifyWithoutFlag,
  kSemaphoreGiveWithFlag
};
struct IsrWakeCase {
  IsrWake wake;
  std::vector<std::string> order;
};

IsrWake s_wake;
TaskHandle_t s_sleeper;
BaseType_t s_isrWoken;

void WakeWithoutYield() {
  g_log.Add("isr");
  s_isrWoken = pdFALSE;
  switch (s_wake) {
  case IsrWake::kNotifyGiveWithFlag:
    vTaskNotifyGiveFromISR(s_sleeper, &s_isrWoken);
    break;
  case IsrWake::kNotifyGiveWithoutFlag:
    vTaskNotifyGiveFromISR(s_sleeper, nullptr);
    break;
  case IsrWake::kNotifyWithoutFlag:
    (void)xTaskNotifyFromISR(s_sleeper, 1, eSetBits, nullptr);
    break;
  case IsrWake::kSemaphoreGiveWithFlag:
    (void)xSemaphoreGiveFromISR(s_sem, &s_isrWoken);
    break;
  }
  // The woken flag is not passed on to portYIELD_FROM_ISR.
}

void Sleeper(void *) {
  if (s_wake == IsrWake::kSemaphoreGiveWithFlag) {
    xSemaphoreTake(s_sem, portMAX_DELAY);
  } else {
    (void)ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
  }
  g_log.Add("high");
  vTaskSuspend(nullptr);
}

void Interrupted(void *) {
  SimCpu_Pend(SIM_IRQ_SDHC);
  g_log.Add("after-isr");
  Tick();
  g_log.Add("after-tick");
  taskYIELD();
  g_log.Add("after-yield");
  EndRun();
}

class IsrWakeTest : public KernelTest, public ::testing::WithParamInterface<IsrWakeCase> {};

} // namespace

// A notification from an interrupt that hands back the woken flag leaves the
// switch to the handler: a handler that does not yield keeps the interrupted
// task running through the next tick, until it yields or blocks. Without a
// flag, and for a wake through an event list, the switch comes at the tick.
TEST_P(IsrWakeTest, SwitchAfterAnInterruptThatDoesNotYield) {
  s_wake = GetParam().wake;
  s_sem = xSemaphoreCreateBinary();
  SimCpu_SetIsr(SIM_IRQ_SDHC, 8, WakeWithoutYield);
  s_sleeper = Create(Sleeper, "High", 2);
  Create(Interrupted, "Low", 1);
  Run();
  SimCpu_SetIsr(SIM_IRQ_SDHC, 8, nullptr);
  vSemaphoreDelete(s_sem);
  EXPECT_EQ(g_log.Names(), GetParam().order);
  const bool flagPassed = GetParam().wake != IsrWake::kNotifyWithoutFlag &&
                          GetParam().wake != IsrWake::kNotifyGiveWithoutFlag;
  EXPECT_EQ(s_isrWoken, flagPassed ? pdTRUE : pdFALSE);
}

INSTANTIATE_TEST_SUITE_P(
    Wakes, IsrWakeTest,
    ::testing::Values(IsrWakeCase{IsrWake::kNotifyGiveWithFlag,
                                  {"isr", "after-isr", "after-tick", "high", "after-yield"}},
                      IsrWakeCase{IsrWake::kNotifyGiveWithoutFlag,
                                  {"isr", "after-isr", "high", "after-tick", "after-yield"}},
                      IsrWakeCase{IsrWake::kNotifyWithoutFlag,
                                  {"isr", "after-isr", "high", "after-tick", "after-yield"}},
                      IsrWakeCase{IsrWake::kSemaphoreGiveWithFlag,
                                  {"isr", "after-isr", "high", "after-tick", "after-yield"}}));

namespace {
void GiveTwiceFromIsr() {
  g_log.Add("isr");
  BaseType_t woken = pdFALSE;
  vTaskNotifyGiveFromISR(s_sleeper, &woken);
  vTaskNotifyGiveFromISR(s_sleeper, &woken);
  g_log.Add("woken", woken);
  portYIELD_FROM_ISR(woken);
}
} // namespace

// Gives from an interrupt count up like task-level gives; with the scheduler
// suspended the woken task waits in the pending-ready list and runs when the
// scheduler resumes, before the task that resumed it goes on.
TEST_F(KernelTest, NotifyGivesFromAnInterruptCountAndWaitForTheScheduler) {
  SimCpu_SetIsr(SIM_IRQ_SDHC, 8, GiveTwiceFromIsr);
  s_sleeper = Create(
      [](void *) {
        g_log.Add("take", static_cast<long>(ulTaskNotifyTake(pdFALSE, portMAX_DELAY)));
        g_log.Add("take", static_cast<long>(ulTaskNotifyTake(pdTRUE, 0)));
        g_log.Add("take", static_cast<long>(ulTaskNotifyTake(pdTRUE, 0)));
        vTaskSuspend(nullptr);
      },
      "High", 2);
  Create(
      [](void *) {
        vTaskSuspendAll();
        SimCpu_Pend(SIM_IRQ_SDHC);
        g_log.Add("pending", xTaskTestIsPendingReady(s_sleeper));
        g_log.Add("resume", xTaskResumeAll());
        g_log.Add("low");
        EndRun();
      },
      "Low", 1);
  Run();
  SimCpu_SetIsr(SIM_IRQ_SDHC, 8, nullptr);
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"isr=0", "woken=1", "pending=1", "take=2",
                                                       "take=1", "take=0", "resume=1", "low=0"}));
}

namespace {
std::atomic<int> s_highRuns{0};
void PeriodicHigh(void *) {
  for (int i = 0; i < 3; ++i) {
    vTaskDelay(1);
    s_highRuns++;
  }
  s_flag = true;
  vTaskSuspend(nullptr);
}
} // namespace

TEST_F(KernelTest, HostTimeTickPreemptsBusyTask) {
  // The board's own tick source: 100 Hz of host time.
  SimCpu_SetSysTickMode(SIM_SYSTICK_HOST_TIME);
  s_flag = false;
  s_highRuns = 0;
  Create(PeriodicHigh, "High", 2);
  Create(BusyLow, "Low", 1);
  Run();
  EXPECT_EQ(s_highRuns.load(), 3);
  EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"low"}));
  EXPECT_GE(g_hooks.ticks, 3u);
}

TEST_F(KernelTest, YieldInsideCriticalSectionWaitsForItsEnd) {
  static TaskHandle_t other;
  other = Create(
      [](void *) {
        g_log.Add("other");
        EndRun();
      },
      "Oth", 1);
  vTaskSuspend(other);
  Create(
      [](void *) {
        taskENTER_CRITICAL();
        taskENTER_CRITICAL();
        vTaskPrioritySet(nullptr, 0); // asks for a switch
        vTaskResume(other);
        g_log.Add("inner");
        taskEXIT_CRITICAL();
        g_log.Add("outer");
        taskEXIT_CRITICAL(); // the switch lands here
        g_log.Add("late");
        vTaskSuspend(nullptr);
      },
      "Main", 1);
  Run();
  EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"inner", "outer", "other"}));
}

// ---- start-up masking -------------------------------------------------------

namespace {
uint32_t s_primaskInTask, s_basepriInTask;
BaseType_t s_hookInHandler;
} // namespace

TEST_F(KernelTest, KernelInterruptsStayMaskedUntilTheFirstTaskRuns) {
  SimCpu_SetPRIMASK(1); // as the RTOS component's initialisation does
  EXPECT_EQ(SimCpu_GetBASEPRI(), 0u);
  Create(
      [](void *) {
        s_primaskInTask = SimCpu_GetPRIMASK();
        s_basepriInTask = SimCpu_GetBASEPRI();
        g_hooks.tickCallback = [] { s_hookInHandler = xPortIsInsideInterrupt(); };
        Tick();
        EndRun();
      },
      "T", 1);
  // The first kernel call before the start raised BASEPRI and left it so.
  EXPECT_EQ(SimCpu_GetBASEPRI(), static_cast<uint32_t>(configMAX_SYSCALL_INTERRUPT_PRIORITY));
  EXPECT_EQ(uxPortGetCriticalNesting(), 0xaaaaaaaaUL); // never reaches 0 before the start
  Run();
  EXPECT_EQ(s_primaskInTask, 0u);
  EXPECT_EQ(s_basepriInTask, 0u);
  EXPECT_EQ(s_hookInHandler, pdTRUE);
  EXPECT_EQ(xTaskGetSchedulerState(), taskSCHEDULER_NOT_STARTED); // ended
}
