// Task states as the queries report them, and the task list.
#include <cstring>

#include "kernel_fixture.h"

namespace {

SemaphoreHandle_t s_sem;
SemaphoreHandle_t s_mutex;
TaskHandle_t s_subject;

enum class Scenario {
  kReady,
  kDelayed,
  kDelayForever,
  kQueueForever,
  kMutexForever,
  kSuspended,
  kNotifyForever,
  kNotifyTimed,
  kSemaphoreTimed,
};

Scenario s_scenario;

// Enters the one wait the scenario names. The closing loop catches the cases whose wait ends,
// since a task function must not return.
void Subject(void *) {
  switch (s_scenario) {
  case Scenario::kReady:
    for (;;)
      Tick(); // busy, ticks keep the observer going
  case Scenario::kDelayed:
    vTaskDelay(50);
    break;
  case Scenario::kDelayForever:
    vTaskDelay(portMAX_DELAY);
    break;
  case Scenario::kQueueForever:
    xSemaphoreTake(s_sem, portMAX_DELAY);
    break;
  case Scenario::kMutexForever:
    xSemaphoreTake(s_mutex, portMAX_DELAY);
    break;
  case Scenario::kSuspended:
    vTaskSuspend(nullptr);
    break;
  case Scenario::kNotifyForever:
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
    break;
  case Scenario::kNotifyTimed:
    ulTaskNotifyTake(pdTRUE, 50);
    break;
  case Scenario::kSemaphoreTimed:
    xSemaphoreTake(s_sem, 50);
    break;
  }
  for (;;)
    vTaskDelay(1000);
}

// Outranks Subject (2 over 1), so it has the mutex before Subject first runs and gets the
// processor back when its one-tick delay ends, even from the busy kReady loop.
void Observer(void *) {
  xSemaphoreTake(s_mutex, 0); // held, so that a mutex waiter blocks
  vTaskDelay(1);              // the subject runs and settles
  g_log.Add("self", eTaskGetState(xTaskGetCurrentTaskHandle()));
  g_log.Add("state", eTaskGetState(s_subject));
  TaskStatus_t st;
  // eInvalid makes the call work out the state itself; another value would be copied into the
  // result as given. pdFALSE skips the stack scan.
  vTaskGetInfo(s_subject, &st, pdFALSE, eInvalid);
  g_log.Add("info", st.eCurrentState);
  xSemaphoreGive(s_mutex);
  EndRun();
}

struct StateCase {
  Scenario scenario;
  eTaskState expected;
};

class StateTest : public KernelTest, public ::testing::WithParamInterface<StateCase> {};

} // namespace

// The log holds enum values as numbers: self=0 is eRunning, and a case expecting eBlocked needs
// state=2 and info=2, so both queries must agree.
TEST_P(StateTest, Reported) {
  s_scenario = GetParam().scenario;
  s_sem = xSemaphoreCreateBinary();
  s_mutex = xSemaphoreCreateMutex();
  s_subject = Create(Subject, "Subj", 1);
  Create(Observer, "Obs", 2);
  Run();
  EXPECT_EQ(g_log.Entries(),
            (std::vector<std::string>{"self=0", "state=" + std::to_string(GetParam().expected),
                                      "info=" + std::to_string(GetParam().expected)}));
}

// Waiting on an object is Blocked even without a time limit; a notification
// wait without one is Suspended; a delay of portMAX_DELAY is a finite delay.
INSTANTIATE_TEST_SUITE_P(States, StateTest,
                         ::testing::Values(StateCase{Scenario::kReady, eReady},
                                           StateCase{Scenario::kDelayed, eBlocked},
                                           StateCase{Scenario::kDelayForever, eBlocked},
                                           StateCase{Scenario::kQueueForever, eBlocked},
                                           StateCase{Scenario::kMutexForever, eBlocked},
                                           StateCase{Scenario::kSuspended, eSuspended},
                                           StateCase{Scenario::kNotifyForever, eSuspended},
                                           StateCase{Scenario::kNotifyTimed, eBlocked},
                                           StateCase{Scenario::kSemaphoreTimed, eBlocked}));

namespace {
// Observes the waiter between two steps of its wake-up: the give takes it off the semaphore's
// list, but only xTaskResumeAll puts it on a ready list. Until then both queries report 2
// (eBlocked), afterwards the state is 1 (eReady).
void ReadiedWhileSuspended(void *) {
  vTaskSuspendAll();
  xSemaphoreGive(s_sem); // readies the waiter into the pending-ready list
  g_log.Add("pending", xTaskTestIsPendingReady(s_subject));
  g_log.Add("state", eTaskGetState(s_subject));
  TaskStatus_t st[4];
  // Subj, Obs and IDLE need three of the four slots. Too small an array would return 0, and the
  // listed entry would be missing from the log.
  UBaseType_t n = uxTaskGetSystemState(st, 4, nullptr);
  for (UBaseType_t i = 0; i < n; ++i)
    if (st[i].xHandle == s_subject)
      g_log.Add("listed", st[i].eCurrentState);
  xTaskResumeAll();
  g_log.Add("after", eTaskGetState(s_subject));
  EndRun();
}
} // namespace

TEST_F(KernelTest, TaskReadiedWhileSchedulerSuspendedIsBlockedUntilResume) {
  s_scenario = Scenario::kQueueForever;
  s_sem = xSemaphoreCreateBinary();
  s_mutex = xSemaphoreCreateMutex();
  s_subject = Create(Subject, "Subj", 0); // lower: stays Ready after the resume
  Create(
      [](void *) {
        // Lets Subj, at priority 0, run and block on the semaphore; without it the give would find
        // no waiter to make pending.
        vTaskDelay(1);
        ReadiedWhileSuspended(nullptr);
      },
      "Obs", 1);
  Run();
  EXPECT_EQ(g_log.Entries(),
            (std::vector<std::string>{"pending=1", "state=2", "listed=2", "after=1"}));
}

namespace {
// vTaskList gets no length, so the buffer must hold every line and the terminator; four tasks
// leave 128 bytes each.
char s_list[512];
void Lister(void *) {
  // Gives Subj time to suspend itself and D to start its delay, so that each is in its final list
  // when the snapshot is taken.
  vTaskDelay(1);
  vTaskList(s_list);
  EndRun();
}
} // namespace

TEST_F(KernelTest, TaskListLinesAndLetters) {
  s_scenario = Scenario::kSuspended;
  s_sem = xSemaphoreCreateBinary();
  s_mutex = xSemaphoreCreateMutex();
  s_subject = Create(Subject, "LongName", 1); // stored as "LongN"
  Create([](void *) { vTaskDelay(500); }, "D", 0, nullptr, kTestStack);
  Create(Lister, "Main", 2);
  const size_t before = xPortGetFreeHeapSize();
  Run();
  (void)before;
  // Ready lists 2..0 (the lister runs, IDLE is ready), delayed, suspended;
  // numbers: priority, stack high-water mark, creation number.
  std::vector<std::string> lines;
  // Cuts the text at each CR LF, which the last line needs too: a line without one fails the test
  // before p could be set from a null e.
  for (char *p = s_list; *p != '\0';) {
    char *e = std::strstr(p, "\r\n");
    ASSERT_NE(e, nullptr);
    lines.emplace_back(p, e);
    p = e + 2;
  }
  ASSERT_EQ(lines.size(), 4u);
  // Splits at tabs and keeps what follows the last one. "Main \tX\t2" has tabs at 5 and 7, giving
  // "Main ", "X" and "2".
  auto fields = [](const std::string &l) {
    std::vector<std::string> f;
    size_t s = 0, t;
    while ((t = l.find('\t', s)) != std::string::npos) {
      f.push_back(l.substr(s, t - s));
      s = t + 1;
    }
    f.push_back(l.substr(s));
    return f;
  };
  const auto main = fields(lines[0]), idle = fields(lines[1]), d = fields(lines[2]),
             sub = fields(lines[3]);
  EXPECT_EQ(main[0], "Main ");
  EXPECT_EQ(main[1], "X");
  EXPECT_EQ(main[2], "2");
  EXPECT_EQ(main[4], "3");
  EXPECT_EQ(idle[0], "IDLE ");
  EXPECT_EQ(idle[1], "R");
  // Starting the scheduler creates IDLE, after Subj, D and Main have taken numbers 1 to 3.
  EXPECT_EQ(idle[4], "4");
  EXPECT_EQ(d[0], "D    ");
  EXPECT_EQ(d[1], "B");
  EXPECT_EQ(sub[0], "LongN");
  EXPECT_EQ(sub[1], "S");
  EXPECT_EQ(sub[2], "1");
  EXPECT_EQ(sub[4], "1");
  // High-water marks in words: IDLE has 200 words and used some (far more
  // in a sanitizer build).
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_GT(std::stoul(idle[3]), 10u);
#else
  EXPECT_GT(std::stoul(idle[3]), 100u);
#endif
  EXPECT_LT(std::stoul(idle[3]), 200u);
}

TEST_F(KernelTest, SchedulerStateAndTaskCount) {
  EXPECT_EQ(xTaskGetSchedulerState(), taskSCHEDULER_NOT_STARTED);
  vTaskSuspendAll();
  // Suspending before the start does not show: not started takes precedence over suspended.
  EXPECT_EQ(xTaskGetSchedulerState(), taskSCHEDULER_NOT_STARTED);
  xTaskResumeAll();
  Create(
      [](void *) {
        g_log.Add("running", xTaskGetSchedulerState());
        vTaskSuspendAll();
        g_log.Add("suspended", xTaskGetSchedulerState());
        xTaskResumeAll();
        g_log.Add("tasks", static_cast<long>(uxTaskGetNumberOfTasks()));
        EndRun();
      },
      "T", 1);
  Run();
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"running=2", "suspended=0", "tasks=2"}));
}

// T and IDLE exist, so one slot is too few: the call returns 0 and leaves array and total alone.
// With two slots it succeeds and total goes from 77 to 0.
TEST_F(KernelTest, SystemStateWithTooSmallArrayFillsNothing) {
  Create(
      [](void *) {
        TaskStatus_t st[2];
        std::memset(st, 0x5a, sizeof st);
        uint32_t total = 77;
        g_log.Add("filled", static_cast<long>(uxTaskGetSystemState(st, 1, &total)));
        // Every byte was set to 0x5a, so an unwritten handle equals this pattern; the cast to
        // uintptr_t cuts it to pointer width.
        g_log.Add("untouched", st[0].xHandle == reinterpret_cast<TaskHandle_t>(
                                                    static_cast<uintptr_t>(0x5a5a5a5a5a5a5a5aULL)));
        g_log.Add("total", static_cast<long>(total));
        g_log.Add("filled", static_cast<long>(uxTaskGetSystemState(st, 2, &total)));
        g_log.Add("total", static_cast<long>(total));
        EndRun();
      },
      "T", 1);
  Run();
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"filled=0", "untouched=1", "total=77",
                                                       "filled=2", "total=0"}));
}
