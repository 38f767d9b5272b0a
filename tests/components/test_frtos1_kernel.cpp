// The task list on the real kernel: the shell task lists itself first and
// running, the stacks of 550 and 200 words read 2200 B and 800 B, and with
// 17 tasks the warning comes once and 16 rows follow.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FRTOS1.h"
#include "kernel_fixture.h"

extern "C" void Cpu_SpinCycles(uint32_t) {} // the capture channel never refuses

namespace {

// Capture channel with fixed buffers: task code makes no host allocations.
char outBuf[8192];
size_t outLen;
char errBuf[512];
size_t errLen;
void Out(uint8_t ch) {
  if (outLen + 1 < sizeof outBuf)
    outBuf[outLen++] = static_cast<char>(ch);
}
void Err(uint8_t ch) {
  if (errLen + 1 < sizeof errBuf)
    errBuf[errLen++] = static_cast<char>(ch);
}
void In(uint8_t *c) { *c = 0; }
bool Key() { return FALSE; }
const CLS1_StdIOType kCapture = {In, Out, Err, Key};

// Under the sanitizers host code needs far more stack than the board's depths.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint16_t kShellDepth = kTestStack;
constexpr uint16_t kTask1Depth = kTestStack;
#else
constexpr uint16_t kShellDepth = 550;
constexpr uint16_t kTask1Depth = configMINIMAL_STACK_SIZE;
#endif

std::string firstList, firstErr, secondList, secondErr;
uint8_t firstRes, secondRes;

void Idle(void *) {
  for (;;)
    vTaskDelay(100);
}

void Shell(void *) {
  bool handled = FALSE;
  outLen = errLen = 0;
  firstRes = FRTOS1_ParseCommand(reinterpret_cast<const unsigned char *>("FRTOS1 tasklist"),
                                 &handled, &kCapture);
  firstList.assign(outBuf, outLen);
  firstErr.assign(errBuf, errLen);
  static const char *const kNames[] = {"T3",  "T4",  "T5",  "T6",  "T7",  "T8",  "T9",
                                       "T10", "T11", "T12", "T13", "T14", "T15", "T16"};
  for (const char *name : kNames) {
    // They never run before the list is taken, so the smallest stack will do.
    if (xTaskCreate(Idle, name, configMINIMAL_STACK_SIZE, nullptr, 0, nullptr) != pdPASS)
      g_log.Add("create failed");
  }
  outLen = errLen = 0;
  secondRes = FRTOS1_ParseCommand(reinterpret_cast<const unsigned char *>("FRTOS1 tasklist"),
                                  &handled, &kCapture);
  secondList.assign(outBuf, outLen);
  secondErr.assign(errBuf, errLen);
  EndRun();
}

std::vector<std::string> Rows(const std::string &list) {
  std::vector<std::string> rows;
  size_t at = 0;
  while (at < list.size()) {
    const size_t end = list.find("\r\n", at);
    if (end == std::string::npos)
      break;
    rows.push_back(list.substr(at, end - at));
    at = end + 2;
  }
  return rows; // info line, header, then one per task
}

std::string Cell(const std::string &row, size_t from, size_t width) {
  return row.substr(from, width);
}

class Frtos1OnKernel : public KernelTest {};

TEST_F(Frtos1OnKernel, TaskListOfTheRunningSystem) {
  expectNoLeak_ = false; // the listed tasks stay
  Create(Shell, "Shell", 1, nullptr, kShellDepth);
  Create(Idle, "Task1", 0, nullptr, kTask1Depth);
  Run();
  EXPECT_EQ(g_log.Size(), 0u);
  if (getenv("FRTOS1_SHOW_LIST") != nullptr)
    std::fputs((firstList + secondErr + secondList).c_str(), stdout);
  EXPECT_EQ(firstRes, ERR_OK);
  EXPECT_EQ(secondRes, ERR_OK);

  const std::vector<std::string> rows = Rows(firstList);
  ASSERT_EQ(rows.size(), 2u + 3u) << firstList;
  EXPECT_EQ(rows[0], "Info: Enable configGENERATE_RUN_TIME_STATS for runtime statistics.");
  EXPECT_EQ(firstErr, "");
  for (size_t i = 1; i < rows.size(); i++)
    EXPECT_EQ(rows[i].size(), 105u) << rows[i];

  // Columns: TCB 0/4, Static 4/7, Handle 11/11, Name 22/7, State 29/9,
  // Prio 38/8, Stack Beg 46/11, Stack End 57/11, Size 68/8, Stack Top 76/21, Unused 97/8.
  const std::string &shell = rows[2];
  EXPECT_EQ(Cell(shell, 0, 4), "1   ");
  EXPECT_EQ(Cell(shell, 4, 7), "no (0) ");
  EXPECT_EQ(Cell(shell, 22, 7), "Shell  ");
  EXPECT_EQ(Cell(shell, 29, 9), "Running  ");
  EXPECT_EQ(Cell(shell, 38, 8), "(1,1)   ");
  EXPECT_EQ(std::stoul(Cell(shell, 68, 6)), kShellDepth * 4u);
  std::vector<std::string> others = {Cell(rows[3], 22, 7), Cell(rows[4], 22, 7)};
  std::sort(others.begin(), others.end());
  EXPECT_EQ(others, (std::vector<std::string>{"IDLE   ", "Task1  "}));
  for (const std::string *row : {&rows[3], &rows[4]}) {
    const bool idle = Cell(*row, 22, 4) == "IDLE";
    EXPECT_EQ(std::stoul(Cell(*row, 68, 6)), (idle ? configMINIMAL_STACK_SIZE : kTask1Depth) * 4u)
        << *row;
    EXPECT_EQ(Cell(*row, 38, 8), "(0,0)   ");
    EXPECT_EQ(Cell(*row, 29, 9), "Ready    ") << "they have not run yet: the shell never blocked";
  }
  for (size_t i = 2; i < rows.size(); i++) {
    const unsigned long size = std::stoul(Cell(rows[i], 68, 6));
    const unsigned long used = std::stoul(Cell(rows[i], 76 + 12, 5));
    const unsigned long unused = std::stoul(Cell(rows[i], 97, 6));
    EXPECT_GT(unused, 0u) << rows[i];
    EXPECT_LT(unused, size) << rows[i];
    EXPECT_LE(used, size) << rows[i];
  }

  // 17 tasks: the warning once, whole, on the error output; 16 rows.
  EXPECT_EQ(secondErr, "WARNING: more tasks than Shell maximum number of tasks.\r\n");
  const std::vector<std::string> rows2 = Rows(secondList);
  ASSERT_EQ(rows2.size(), 2u + 16u);
  EXPECT_EQ(Cell(rows2[2], 22, 7), "Shell  ");
  for (size_t i = 1; i < rows2.size(); i++)
    EXPECT_EQ(rows2[i].size(), 105u);
}

} // namespace
