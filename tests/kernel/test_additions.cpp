// The kernel additions: task enumeration, stack information, the debugger's
// record; and the task record layout they rely on.
#include <cstring>

#include "kernel_fixture.h"

namespace {

TaskHandle_t s_shell, s_task1, s_sus;
TaskHandle_t s_handles[16];
UBaseType_t s_count;

void Shell(void *) {
  vTaskDelay(1); // Task1 runs and goes to sleep
  for (auto &h : s_handles)
    h = reinterpret_cast<TaskHandle_t>(0x1);
  s_count = xGetTaskHandles(s_handles, 16);
  EndRun();
}

void Task1(void *) {
  for (;;)
    vTaskDelay(100);
}

} // namespace

TEST_F(KernelTest, TaskHandlesOfTheSystemsThreeTasks) {
  s_shell = Create(Shell, "Shell", 1);
  s_task1 = Create(Task1, "Task1", 0);
  Run();
  ASSERT_EQ(s_count, 3u);
  // Ready lists by falling priority (Shell runs, IDLE is ready), then delayed.
  EXPECT_EQ(s_handles[0], s_shell);
  EXPECT_EQ(s_handles[1], xTaskTestIdleHandle());
  EXPECT_EQ(s_handles[2], s_task1);
  EXPECT_EQ(s_handles[3], reinterpret_cast<TaskHandle_t>(0x1)) << "nothing written past the tasks";
}

namespace {
void Grouped(void *) {
  vTaskDelay(1);
  s_count = xGetTaskHandles(s_handles, 16);
  TaskHandle_t two[3] = {nullptr, nullptr, reinterpret_cast<TaskHandle_t>(0x2)};
  g_log.Add("count-of-2", static_cast<long>(xGetTaskHandles(two, 2)));
  g_log.Add("first", two[0] == xTaskGetCurrentTaskHandle());
  g_log.Add("second-set", two[1] != nullptr);
  g_log.Add("third-untouched", two[2] == reinterpret_cast<TaskHandle_t>(0x2));
  EndRun();
}
} // namespace

TEST_F(KernelTest, TaskHandlesGroupedByListAndCountBeyondTheArray) {
  s_sus = Create([](void *) { vTaskSuspend(nullptr); }, "Sus", 2);
  s_task1 = Create(Task1, "Task1", 0);
  s_shell = Create(Grouped, "Shell", 1);
  Run();
  ASSERT_EQ(s_count, 4u);
  EXPECT_EQ(s_handles[0], s_shell);               // ready, priority 1
  EXPECT_EQ(s_handles[1], xTaskTestIdleHandle()); // ready, priority 0
  EXPECT_EQ(s_handles[2], s_task1);               // delayed
  EXPECT_EQ(s_handles[3], s_sus);                 // suspended
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"count-of-2=4", "first=1", "second-set=1",
                                                       "third-untouched=1"}));
}

namespace {
TaskHandle_t s_x, s_y, s_z;
int s_turn;
void Rot(void *) {
  for (;;) {
    g_log.Add(pcTaskGetName(nullptr));
    if (++s_turn == 1)
      s_count = xGetTaskHandles(s_handles, 16);
    if (s_turn == 4)
      EndRun();
    Tick();
  }
}
} // namespace

TEST_F(KernelTest, TaskHandlesOfEqualPrioritiesAndTheChangedRotation) {
  s_turn = 0;
  s_x = Create(Rot, "X", 1);
  s_y = Create(Rot, "Y", 1);
  s_z = Create(Rot, "Z", 1);
  Run();
  ASSERT_EQ(s_count, 4u);
  // The walk starts after the list's index (at the end marker: Z started
  // without a selection) and leaves the index one step on.
  EXPECT_EQ(s_handles[0], s_y);
  EXPECT_EQ(s_handles[1], s_z);
  EXPECT_EQ(s_handles[2], s_x);
  EXPECT_EQ(s_handles[3], xTaskTestIdleHandle());
  EXPECT_EQ(g_log.Names(), (std::vector<std::string>{"Z", "Y", "Z", "X"}));
}

namespace {
struct StackInfo {
  StackType_t *start, *end, *top;
  uint8_t kind;
};
StackInfo s_self, s_other, s_self2;
TaskHandle_t s_peer;
void Reporter(void *) {
  vTaskGetStackInfo(nullptr, &s_self.start, &s_self.end, &s_self.top, &s_self.kind);
  vTaskGetStackInfo(xTaskGetCurrentTaskHandle(), &s_self2.start, &s_self2.end, &s_self2.top,
                    &s_self2.kind);
  vTaskDelay(1); // the peer runs and is switched out
  vTaskGetStackInfo(s_peer, &s_other.start, &s_other.end, &s_other.top, &s_other.kind);
  EndRun();
}
} // namespace

TEST_F(KernelTest, StackInfoOfCallerAndOfASwitchedOutTask) {
  s_peer = Create([](void *) { vTaskSuspend(nullptr); }, "Peer", 0, nullptr, 200);
  Create(Reporter, "Rep", 1, nullptr, 550);
  Run();
  // The 8-byte aligned top word: start - end + 8 is the stack in bytes.
  const auto bytes = [](const StackInfo &s) {
    return reinterpret_cast<uintptr_t>(s.start) - reinterpret_cast<uintptr_t>(s.end) + 8;
  };
  EXPECT_EQ(bytes(s_self), 550u * sizeof(StackType_t));
  EXPECT_EQ(bytes(s_other), 200u * sizeof(StackType_t));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s_other.start) - reinterpret_cast<uintptr_t>(s_other.end),
            792u);
  EXPECT_EQ(s_self.start, s_self2.start);
  EXPECT_EQ(s_self.end, s_self2.end);
  EXPECT_EQ(s_self.kind, 0u);
  EXPECT_EQ(s_other.kind, 0u);
  // The saved stack pointer of a switched-out task lies inside its stack.
  EXPECT_GT(s_other.top, s_other.end);
  EXPECT_LT(s_other.top, s_other.start);
}

TEST_F(KernelTest, DebugConfigRecord) {
  const uint8_t *c = FreeRTOSDebugConfig;
  EXPECT_EQ((std::vector<int>{c[0], c[1], c[2], c[3], c[4], c[5], c[13], c[14], c[15]}),
            (std::vector<int>{1, 1, 10, 0, 1, 2, 6, 3, 0}));
  if (sizeof(void *) == 4) {
    // The board's offsets, as this 32-bit build lays the record out.
    EXPECT_EQ((std::vector<int>{c[6], c[7], c[8], c[9], c[10], c[11], c[12]}),
              (std::vector<int>{0, 4, 24, 48, 52, 64, 68}));
    EXPECT_EQ(uxTaskTestTcbSize(), 88u);
    EXPECT_EQ(uxTaskTestOffsetPriority(), 44u);
    EXPECT_EQ(uxTaskTestOffsetEndOfStack(), 60u);
    EXPECT_EQ(sizeof(TaskStatus_t), 36u);
    EXPECT_EQ(sizeof(List_t), 20u);
    EXPECT_EQ(sizeof(ListItem_t), 20u);
    EXPECT_EQ(sizeof(StaticQueue_t), 80u);
  } else {
    // Whatever the word size, the record names this build's offsets.
    EXPECT_EQ(c[6], 0);
    EXPECT_EQ(c[7], sizeof(void *));
    EXPECT_EQ(c[8], sizeof(void *) + sizeof(ListItem_t));
  }
}

namespace {
void Deep(unsigned words) {
  // Touches `words` words of stack below this frame.
  volatile StackType_t *p =
      static_cast<volatile StackType_t *>(__builtin_alloca(words * sizeof(StackType_t)));
  for (unsigned i = 0; i < words; ++i)
    p[i] = i;
  g_log.Add("hwm-deep", static_cast<long>(uxTaskGetStackHighWaterMark(nullptr)));
}
void WaterMarks(void *) {
  g_log.Add("hwm-never-run", static_cast<long>(uxTaskGetStackHighWaterMark(s_peer)));
  const long before = static_cast<long>(uxTaskGetStackHighWaterMark(nullptr));
  g_log.Add("hwm-start", before);
  Deep(300);
  EndRun();
}
} // namespace

TEST_F(KernelTest, StackHighWaterMarks) {
  s_peer = Create([](void *) {}, "Never", 0, nullptr, 200);
  Create(WaterMarks, "WM", 1, nullptr, kTestStack + 400);
  Run();
  const auto e = g_log.Entries();
  ASSERT_EQ(e.size(), 3u);
  // A task that never ran: only the initial frame is written, as on the board.
  EXPECT_EQ(e[0], "hwm-never-run=189");
  const long start = std::stol(e[1].substr(e[1].find('=') + 1));
  const long deep = std::stol(e[2].substr(e[2].find('=') + 1));
  // 300 more words below the caller's frame, plus the frames of the calls;
  // earlier calls may already have reached a little below that frame.
  EXPECT_LE(deep, start - 300 + 64);
  EXPECT_GE(deep, start - 300 - 64);
}

namespace {
char s_pad[64];
void Overflow(void *) {
  // Moves the stack pointer below the stack's low end (into the guard block
  // the test allocated below it), then lets a switch-out see it.
  volatile char *p =
      static_cast<volatile char *>(__builtin_alloca(s_pad[0] + 200 * sizeof(StackType_t)));
  p[0] = 1;
  taskYIELD();
  g_log.Add("after");
  EndRun();
}

void TouchLowEnd(void *) {
  // The stack pointer is back inside the stack at the switch, but something
  // wrote near the stack's low end.
  StackType_t *start = nullptr, *end = nullptr, *top = nullptr;
  uint8_t kind = 0;
  vTaskGetStackInfo(nullptr, &start, &end, &top, &kind);
  end[3] = 0;
  taskYIELD();
  g_log.Add("after");
  EndRun();
}

struct OverflowCase {
  const char *what;
  TaskFunction_t task;
};

class StackGuardTest : public KernelTest, public ::testing::WithParamInterface<OverflowCase> {};

} // namespace

// On the simulated board every switch checks the outgoing task's stack and
// stops the program loudly on an overflow, before the kernel's own check
// (which on the board calls the overflow hook, tested on the emulated core).
TEST_P(StackGuardTest, OverflowStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        // A guard block right below the task's stack takes the overflow.
        void *guard = pvPortMalloc(4096);
        (void)guard;
        xTaskCreate(GetParam().task, "Ovfl", 200, nullptr, 1, nullptr);
        Run();
      },
      "kernel: stack overflow of task Ovfl \\(stack pointer 0x[0-9a-f]{8}, low end "
      "0x[0-9a-f]{8}\\)")
      << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Overflows, StackGuardTest,
                         ::testing::Values(OverflowCase{"stack pointer below the stack", Overflow},
                                           OverflowCase{"a write near the low end", TouchLowEnd}));

TEST_F(KernelTest, TaskNamesAndHandleByName) {
  Create(
      [](void *) {
        g_log.Add("found", xTaskGetHandle("Short") == xTaskGetCurrentTaskHandle());
        g_log.Add("cut", xTaskGetHandle("LongT") != nullptr);
        g_log.Add("idle", xTaskGetHandle("IDLE") == xTaskTestIdleHandle());
        g_log.Add("missing", xTaskGetHandle("None") == nullptr);
        g_log.Add("number", static_cast<long>(uxTaskGetTaskNumber(nullptr)));
        vTaskSetTaskNumber(xTaskGetCurrentTaskHandle(), 7);
        g_log.Add("number", static_cast<long>(uxTaskGetTaskNumber(xTaskGetCurrentTaskHandle())));
        TaskStatus_t st;
        vTaskGetInfo(nullptr, &st, pdTRUE, eInvalid);
        g_log.Add("tcb-number", static_cast<long>(st.xTaskNumber));
        g_log.Add("name", std::strcmp(st.pcTaskName, "Short") == 0);
        g_log.Add("long", xTaskGetHandle("LongTaskName") == nullptr); // asserts: 6+ characters
        EndRun();
      },
      "Short", 1);
  Create([](void *) { vTaskSuspend(nullptr); }, "LongTaskName", 0);
  Run();
  EXPECT_EQ(g_log.Entries(),
            (std::vector<std::string>{"found=1", "cut=1", "idle=1", "missing=1", "number=0",
                                      "number=7", "tcb-number=1", "name=1"}));
  EXPECT_EQ(g_hooks.asserts, 1u);
}
