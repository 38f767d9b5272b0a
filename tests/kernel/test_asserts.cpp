// Misuse the kernel stops on with its assertion (the board halts there).
#include <cstring>

#include "kernel_fixture.h"

namespace {

struct AssertCase {
  const char *what;
  void (*body)();
  const char *file; // module whose assertion fires
};

const AssertCase *s_case;

void Body(void *) {
  s_case->body();
  g_log.Add("survived");
  EndRun();
}

class AssertTest : public KernelTest, public ::testing::WithParamInterface<AssertCase> {};

} // namespace

TEST_P(AssertTest, Stops) {
  s_case = &GetParam();
  Create(Body, "Main", 1);
  Run();
  EXPECT_EQ(g_hooks.asserts, 1u) << GetParam().what;
  ASSERT_NE(g_hooks.assertFile, nullptr);
  EXPECT_NE(std::strstr(g_hooks.assertFile, GetParam().file), nullptr) << g_hooks.assertFile;
  EXPECT_TRUE(g_log.Names().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Misuse, AssertTest,
    ::testing::Values(
        AssertCase{"a task function returns",
                   [] { xTaskCreate([](void *) {}, "Ret", kTestStack, nullptr, 2, nullptr); },
                   "port.cpp"},
        AssertCase{"priority out of range", [] { vTaskPrioritySet(nullptr, 3); }, "tasks.cpp"},
        AssertCase{"resume-all without suspend", [] { xTaskResumeAll(); }, "tasks.cpp"},
        AssertCase{"delay with the scheduler suspended",
                   [] {
                     vTaskSuspendAll();
                     vTaskDelay(1);
                   },
                   "tasks.cpp"},
        AssertCase{"delay-until with the scheduler suspended",
                   [] {
                     TickType_t t = 0;
                     vTaskSuspendAll();
                     vTaskDelayUntil(&t, 1);
                   },
                   "tasks.cpp"},
        AssertCase{"receive with a time-out while suspended",
                   [] {
                     QueueHandle_t q = xQueueCreate(1, 4);
                     int v;
                     vTaskSuspendAll();
                     xQueueReceive(q, &v, 1);
                   },
                   "queue.cpp"},
        AssertCase{"resume of a null task", [] { vTaskResume(nullptr); }, "tasks.cpp"}));
