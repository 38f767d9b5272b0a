// The RTOS command group: help, status, and the task list built from known
// task data (test definitions of the kernel's task queries).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FRTOS1.h"
#include "support/fake_channel.h"

namespace {

struct FakeTask {
  uintptr_t handle;
  const char *name;
  UBaseType_t number;
  int state;
  UBaseType_t basePrio, curPrio;
  uintptr_t start, end, top; // high end, low end, saved stack pointer
  uint16_t highWaterWords;
  uint8_t staticKind;
};

std::vector<FakeTask> tasks;
std::vector<uintptr_t> enumerated; // handles xGetTaskHandles reports, in order
UBaseType_t arraySizeSeen = 0;
size_t freeHeap = 31992;

const FakeTask *Find(TaskHandle_t h) {
  for (const FakeTask &t : tasks) {
    if (t.handle == reinterpret_cast<uintptr_t>(h))
      return &t;
  }
  ADD_FAILURE() << "query for an unknown handle";
  return &tasks.front();
}

} // namespace

extern "C" {
void Cpu_SpinCycles(uint32_t) {} // the test channel never refuses a character
UBaseType_t uxTaskGetNumberOfTasks(void) { return static_cast<UBaseType_t>(enumerated.size()); }
char *pcTaskGetName(TaskHandle_t h) { return const_cast<char *>(Find(h)->name); }
size_t xPortGetFreeHeapSize(void) { return freeHeap; }
UBaseType_t xGetTaskHandles(TaskHandle_t *array, UBaseType_t size) {
  arraySizeSeen = size;
  UBaseType_t n = 0;
  for (uintptr_t h : enumerated) {
    if (n < size)
      array[n] = reinterpret_cast<TaskHandle_t>(h);
    n++;
  }
  return n;
}
void vTaskGetInfo(TaskHandle_t h, TaskStatus_t *s, BaseType_t getStack, eTaskState state) {
  EXPECT_EQ(getStack, pdTRUE);
  EXPECT_EQ(state, eInvalid) << "the kernel is asked to determine the state";
  const FakeTask *t = Find(h);
  s->xHandle = h;
  s->pcTaskName = t->name;
  s->xTaskNumber = t->number;
  s->eCurrentState = static_cast<eTaskState>(t->state);
  s->uxCurrentPriority = t->curPrio;
  s->uxBasePriority = t->basePrio;
  s->ulRunTimeCounter = 0;
  s->pxStackBase = reinterpret_cast<StackType_t *>(t->end);
  s->usStackHighWaterMark = t->highWaterWords;
}
void vTaskGetStackInfo(TaskHandle_t h, StackType_t **start, StackType_t **end, StackType_t **top,
                       uint8_t *staticKind) {
  const FakeTask *t = Find(h);
  *start = reinterpret_cast<StackType_t *>(t->start);
  *end = reinterpret_cast<StackType_t *>(t->end);
  *top = reinterpret_cast<StackType_t *>(t->top);
  *staticKind = t->staticKind;
}
} // extern "C"

namespace {

using fake_channel::io;

const unsigned char *T(const char *s) { return reinterpret_cast<const unsigned char *>(s); }

const std::string kInfo = "Info: Enable configGENERATE_RUN_TIME_STATS for runtime statistics.\r\n";
const std::string kHeader = "TCB Static Handle     Name   State    Prio    Stack Beg  Stack End  "
                            "Size    Stack Top            Unused  \r\n";
const std::string kWarning = "WARNING: more tasks than Shell maximum number of tasks.\r\n";

// The three tasks of the system, with 550- and 200-word stacks.
const FakeTask kShell{0x20001000, "Shell",    1,          eRunning, 1, 1,
                      0x20002890, 0x20002000, 0x20002800, 400,      0};
const FakeTask kTask1{0x20003000, "Task1",    2,          eBlocked, 0, 0,
                      0x20004318, 0x20004000, 0x200042A0, 150,      0};
const FakeTask kIdle{0x20005000, "IDLE",     3,          eReady, 0, 0,
                     0x20006318, 0x20006000, 0x200062C0, 170,    0};

const std::string kShellRow = "1   no (0) 0x20001000 Shell  Running  (1,1)   0x20002890 0x20002000 "
                              " 2200 B 0x20002800 (  148 B)  1600 B \r\n";
const std::string kTask1Row = "2   no (0) 0x20003000 Task1  Blocked  (0,0)   0x20004318 0x20004000 "
                              "  800 B 0x200042A0 (  124 B)   600 B \r\n";
const std::string kIdleRow = "3   no (0) 0x20005000 IDLE   Ready    (0,0)   0x20006318 0x20006000  "
                             " 800 B 0x200062C0 (   92 B)   680 B \r\n";

class Frtos1Cmd : public ::testing::Test {
protected:
  void SetUp() override {
    fake_channel::Reset();
    tasks = {kShell, kTask1, kIdle};
    enumerated = {kShell.handle, kTask1.handle, kIdle.handle};
    arraySizeSeen = 0;
    freeHeap = 31992;
  }
  uint8_t Run(const char *cmd, bool *handled) { return FRTOS1_ParseCommand(T(cmd), handled, &io); }
};

TEST_F(Frtos1Cmd, Help) {
  const std::string help = "FRTOS1" + std::string(20, ' ') + "; Group of FRTOS1 commands\r\n" +
                           "  help|status" + std::string(13, ' ') +
                           "; Print help or status information\r\n" + "  tasklist" +
                           std::string(16, ' ') + "; Print tasklist\r\n";
  for (const char *cmd : {"help", "FRTOS1 help"}) {
    fake_channel::Reset();
    bool handled = FALSE;
    EXPECT_EQ(Run(cmd, &handled), ERR_OK);
    EXPECT_TRUE(handled);
    EXPECT_EQ(fake_channel::all, help) << cmd;
  }
}

TEST_F(Frtos1Cmd, Status) {
  const std::string status = "FRTOS1       : \r\n"
                             "  Version    : V10.0.1\r\n"
                             "  RTOS ticks : 100 Hz, 10 ms\r\n"
                             "  Free heap  : 31992 bytes\r\n";
  for (const char *cmd : {"status", "FRTOS1 status"}) {
    fake_channel::Reset();
    bool handled = FALSE;
    EXPECT_EQ(Run(cmd, &handled), ERR_OK);
    EXPECT_TRUE(handled);
    EXPECT_EQ(fake_channel::all, status) << cmd;
  }
}

TEST_F(Frtos1Cmd, OtherTextsLeftForOtherParsers) {
  for (const char *cmd :
       {"tasklist", "FRTOS1 Tasklist", "FRTOS1 tasklist ", "FRTOS1", "FRTOS1 ", "", "CLS1 help"}) {
    for (bool preset : {false, true}) {
      bool handled = preset;
      EXPECT_EQ(Run(cmd, &handled), ERR_OK);
      EXPECT_EQ(handled, preset) << "'" << cmd << "' changed the flag";
    }
  }
  EXPECT_EQ(fake_channel::all, "");
}

TEST_F(Frtos1Cmd, TaskListOfTheSystem) {
  bool handled = FALSE;
  EXPECT_EQ(Run("FRTOS1 tasklist", &handled), ERR_OK);
  EXPECT_TRUE(handled);
  EXPECT_EQ(fake_channel::out, kInfo + kHeader + kShellRow + kTask1Row + kIdleRow);
  EXPECT_EQ(fake_channel::err, "");
  EXPECT_EQ(arraySizeSeen, 16u);
  for (const std::string *row : {&kHeader, &kShellRow, &kTask1Row, &kIdleRow}) {
    EXPECT_EQ(row->size(), 105u + 2u);
  }
}

TEST_F(Frtos1Cmd, CellsAtTheirLimits) {
  tasks = {
      // Suspended fills its column and runs into the priorities; the saved stack
      // pointer at the stack start reads 4 B.
      {0x10, "Ab", 4, eSuspended, 10, 12, 0x1000, 0x0C00, 0x1000, 0, 2},
      // Unknown state; values wider than their columns are cut.
      {0xFFFFFFF0, "Task5", 123456, 7, 2, 2, 0x20000000, 0x1FFF0000, 0x1FFFFFF0, 0xFFFF, 1},
      {0x30, "Del", 6, eDeleted, 0, 0, 0x2000, 0x1000, 0x1F00, 1, 0},
      {0x40, "Inv", 7, eInvalid, 0, 0, 0x2000, 0x1000, 0x1F00, 1, 0},
  };
  enumerated = {0x10, 0xFFFFFFF0, 0x30, 0x40};
  bool handled = FALSE;
  EXPECT_EQ(Run("FRTOS1 tasklist", &handled), ERR_OK);
  const std::string rows =
      "4   yes(2) 0x00000010 Ab     Suspended(10,12) 0x00001000 0x00000C00  1032 B 0x00001000 (    "
      "4 B)     0 B \r\n"
      // 0x10008 bytes and 0x10 + 4 kept to 16 bits; 0xFFFF words * 4 kept to 16 bits
      "1234yes(1) 0xFFFFFFF0 Task5  UNKNOWN! (2,2)   0x20000000 0x1FFF0000     8 B 0x1FFFFFF0 (   "
      "20 B) 65532 B \r\n"
      "6   no (0) 0x00000030 Del    Deleted  (0,0)   0x00002000 0x00001000  4104 B 0x00001F00 (  "
      "260 B)     4 B \r\n"
      "7   no (0) 0x00000040 Inv    Invalid  (0,0)   0x00002000 0x00001000  4104 B 0x00001F00 (  "
      "260 B)     4 B \r\n";
  EXPECT_EQ(fake_channel::out, kInfo + kHeader + rows);
}

TEST_F(Frtos1Cmd, SeventeenTasksWarnOnceAndListSixteen) {
  tasks.clear();
  enumerated.clear();
  for (unsigned i = 0; i < 17; i++) {
    FakeTask t = kIdle;
    t.handle = 0x100 + i * 0x10;
    t.number = i + 1;
    tasks.push_back(t);
    enumerated.push_back(t.handle);
  }
  bool handled = FALSE;
  EXPECT_EQ(Run("FRTOS1 tasklist", &handled), ERR_OK);
  EXPECT_EQ(fake_channel::err, kWarning);
  EXPECT_EQ(arraySizeSeen, 16u);
  // Warning after the header, before the rows.
  ASSERT_EQ(fake_channel::all.substr(0, kInfo.size() + kHeader.size() + kWarning.size()),
            kInfo + kHeader + kWarning);
  const std::string rows = fake_channel::out.substr(kInfo.size() + kHeader.size());
  ASSERT_EQ(rows.size(), 16u * 107u);
  EXPECT_EQ(rows.substr(15 * 107, 4), "16  ") << "the 16th task is the last row";
}

TEST_F(Frtos1Cmd, SixteenTasksNoWarningAndNullHandlesSkipped) {
  tasks.clear();
  enumerated.clear();
  for (unsigned i = 0; i < 16; i++) {
    FakeTask t = kIdle;
    t.handle = 0x100 + i * 0x10;
    tasks.push_back(t);
    enumerated.push_back(i == 3 ? 0 : t.handle);
  }
  bool handled = FALSE;
  EXPECT_EQ(Run("FRTOS1 tasklist", &handled), ERR_OK);
  EXPECT_EQ(fake_channel::err, "");
  EXPECT_EQ(fake_channel::out.size(), kInfo.size() + kHeader.size() + 15u * 107u);
}

} // namespace
