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

// The misuse should end the run inside body. If it does not, the log entry and EndRun let the run
// finish normally, and the test fails on the assertion count and the non-empty log instead of
// waiting for the watchdog.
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
  // A substring match, because the recorded file name may carry a directory path.
  EXPECT_NE(std::strstr(g_hooks.assertFile, GetParam().file), nullptr) << g_hooks.assertFile;
  EXPECT_TRUE(g_log.Names().empty());
}

// Ret has priority 2, above Main's 1, so it preempts inside xTaskCreate and its return is caught
// before Main can log.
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
                     // The queue is empty, so a time-out of 1 would have to block, which a
                     // suspended scheduler can't do.
                     QueueHandle_t q = xQueueCreate(1, 4);
                     int v;
                     vTaskSuspendAll();
                     xQueueReceive(q, &v, 1);
                   },
                   "queue.cpp"},
        AssertCase{"resume of a null task", [] { vTaskResume(nullptr); }, "tasks.cpp"}));

// The assertion and the kernel's statement macros are one statement each, so
// they fit an unbraced if/else (outside a running scheduler the test's
// assertion handler only counts).
TEST_F(KernelTest, StatementMacrosFitAnUnbracedIfElse) {
  // Pass 0 fails the assertion, which adds one to asserts; pass 1 takes the else branch, leaving
  // elseBranch at 1. The next if then takes the macro branch, so sem is created.
  int elseBranch = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0)
      configASSERT(pass == 1);
    else
      ++elseBranch;
  }
  EXPECT_EQ(g_hooks.asserts, 1u);
  EXPECT_EQ(elseBranch, 1);

  SemaphoreHandle_t sem = nullptr;
  if (elseBranch == 1)
    vSemaphoreCreateBinary(sem);
  else
    sem = nullptr;
  ASSERT_NE(sem, nullptr);
  EXPECT_EQ(uxSemaphoreGetCount(sem), 1u); // the old form starts given
  vSemaphoreDelete(sem);

  List_t list;
  ListItem_t item;
  vListInitialise(&list);
  vListInitialiseItem(&item);
  // With a single item, the next entry after the list's end marker is that item, and its owner,
  // set to its own address, comes back.
  listSET_LIST_ITEM_OWNER(&item, &item);
  vListInsertEnd(&list, &item);
  void *owner = nullptr;
  if (listLIST_IS_EMPTY(&list))
    owner = nullptr;
  else
    listGET_OWNER_OF_NEXT_ENTRY(owner, &list);
  EXPECT_EQ(owner, &item);
}
