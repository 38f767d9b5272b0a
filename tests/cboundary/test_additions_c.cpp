// The kernel additions compiled as C, over a C task module's lists.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FreeRTOS.h"
#include "task.h"

extern "C" {
void c_setup(void);
int c_index_of(TaskHandle_t h);
int c_next_of_priority_1(void);
TaskHandle_t c_handle(int i);
const uint8_t *c_debug_config(void);
extern size_t c_offsets[7];
extern int c_suspend_calls, c_resume_calls, c_critical_depth, c_critical_max;
UBaseType_t xGetTaskHandles(TaskHandle_t pxTaskHandleArray[], UBaseType_t xNofTaskHandlesInArray);
void vTaskGetStackInfo(TaskHandle_t xTask, StackType_t **ppxStart, StackType_t **ppxEnd,
                       StackType_t **ppxTopOfStack, uint8_t *pucStaticallyAllocated);
}

TEST(AdditionsAsC, TaskHandlesByListAndWalkingIndex) {
  c_setup();
  TaskHandle_t h[8] = {};
  ASSERT_EQ(xGetTaskHandles(h, 8), 5u);
  std::vector<int> order;
  for (int i = 0; i < 5; ++i)
    order.push_back(c_index_of(h[i]));
  // Ready 2, ready 1, delayed, suspended. Within a list the walk starts two
  // steps after the index (at the marker): C, then B.
  EXPECT_EQ(order, (std::vector<int>{0, 2, 1, 3, 4}));
  EXPECT_EQ(c_suspend_calls, 1);
  EXPECT_EQ(c_resume_calls, 1);
  // The walk left priority 1's index on B: C comes next.
  EXPECT_EQ(c_next_of_priority_1(), 2);

  TaskHandle_t two[3] = {nullptr, nullptr, reinterpret_cast<TaskHandle_t>(0x5)};
  EXPECT_EQ(xGetTaskHandles(two, 2), 5u);
  EXPECT_EQ(two[2], reinterpret_cast<TaskHandle_t>(0x5));
}

TEST(AdditionsAsC, StackInfoAndDebugRecord) {
  c_setup();
  StackType_t *start, *end, *top;
  uint8_t kind = 9;
  vTaskGetStackInfo(nullptr, &start, &end, &top, &kind); // the running task: A
  vTaskGetStackInfo(c_handle(0), &start, &end, &top, &kind);
  EXPECT_EQ(end + 30, start);
  EXPECT_EQ(end + 20, top);
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(c_critical_depth, 0);
  EXPECT_EQ(c_critical_max, 1);
  const uint8_t *c = c_debug_config();
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(c[6 + i], c_offsets[i]) << "byte " << 6 + i;
  if (sizeof(void *) == 4) {
    EXPECT_EQ((std::vector<int>{c[6], c[7], c[8], c[9], c[10], c[11], c[12]}),
              (std::vector<int>{0, 4, 24, 48, 52, 64, 68}));
  }
}
