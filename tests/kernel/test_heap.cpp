// Heap scheme 2: figures, best fit, splitting, the allocation-failure hook.
#include "kernel_fixture.h"

namespace {
constexpr bool kBoardWordSize = sizeof(void *) == 4;
size_t Usable() { return 32000 - 8; }
} // namespace

using HeapTest = KernelTest;

TEST_F(HeapTest, InitialFigureBeforeAndAfterFirstAllocation) {
  EXPECT_EQ(xPortGetFreeHeapSize(), Usable());
  void *p = pvPortMalloc(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  EXPECT_EQ(xPortGetFreeHeapSize(), Usable() - HeapCost(1));
  vPortFree(p);
  EXPECT_EQ(xPortGetFreeHeapSize(), Usable());
  vPortFree(nullptr); // ignored
  vPortInitialiseBlocks();
  EXPECT_EQ(xPortGetFreeHeapSize(), Usable());
}

TEST_F(HeapTest, BestFitReusesTheSmallestFreeBlockThatFits) {
  void *a = pvPortMalloc(200);
  void *sep1 = pvPortMalloc(8);
  void *b = pvPortMalloc(100);
  void *sep2 = pvPortMalloc(8);
  void *c = pvPortMalloc(150);
  vPortFree(a);
  vPortFree(b);
  vPortFree(c);
  // 120 fits into 150 and 200 too; the smallest that fits (b's 100-byte block
  // does not) is c's.
  void *d = pvPortMalloc(120);
  EXPECT_EQ(d, c);
  void *e = pvPortMalloc(90);
  EXPECT_EQ(e, b);
  void *f = pvPortMalloc(190);
  EXPECT_EQ(f, a);
  for (void *p : {d, e, f, sep1, sep2})
    vPortFree(p);
  EXPECT_EQ(xPortGetFreeHeapSize(), Usable());
}

TEST_F(HeapTest, SplitsOnlyWhenMoreThanTwoHeadersRemain) {
  const size_t h = HeapCost(0); // header rounded to the alignment
  // A block with exactly 2 headers to spare is handed out whole.
  void *big = pvPortMalloc(64);
  void *sep = pvPortMalloc(8);
  vPortFree(big); // free block of HeapCost(64) bytes
  const size_t free0 = xPortGetFreeHeapSize();
  void *whole = pvPortMalloc(64 - 2 * h);
  EXPECT_EQ(whole, big);
  EXPECT_EQ(free0 - xPortGetFreeHeapSize(), HeapCost(64)) << "the whole block";
  vPortFree(whole);
  // With more to spare it is split and only what was asked for is taken.
  void *part = pvPortMalloc(64 - 2 * h - 8);
  EXPECT_EQ(part, big);
  EXPECT_EQ(free0 - xPortGetFreeHeapSize(), HeapCost(64 - 2 * h - 8));
  vPortFree(part);
  vPortFree(sep);
}

TEST_F(HeapTest, NoCoalescing) {
  void *a = pvPortMalloc(1000);
  void *b = pvPortMalloc(1000);
  void *rest = pvPortMalloc(xPortGetFreeHeapSize() - HeapCost(0)); // everything else
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(xPortGetFreeHeapSize(), 0u);
  vPortFree(a);
  vPortFree(b);
  // Two free neighbours of 1008 bytes each are not one block of 2016.
  EXPECT_EQ(xPortGetFreeHeapSize(), 2 * HeapCost(1000));
  EXPECT_EQ(pvPortMalloc(1500), nullptr);
  EXPECT_EQ(g_hooks.mallocFailed, 1u);
  vPortFree(rest);
}

struct FailCase {
  const char *what;
  size_t request;
};
class HeapFailTest : public KernelTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(HeapFailTest, FailureCallsTheHookOnce) {
  EXPECT_EQ(pvPortMalloc(GetParam().request), nullptr) << GetParam().what;
  EXPECT_EQ(g_hooks.mallocFailed, 1u);
  EXPECT_EQ(xPortGetFreeHeapSize(), Usable());
}

INSTANTIATE_TEST_SUITE_P(Requests, HeapFailTest,
                         ::testing::Values(FailCase{"zero", 0}, FailCase{"whole heap", 32000 - 8},
                                           FailCase{"larger than the heap", 40000},
                                           FailCase{"wraps when the header is added",
                                                    SIZE_MAX - 4}));

TEST_F(HeapTest, LargestSingleRequestTakesEverything) {
  if (!kBoardWordSize)
    GTEST_SKIP() << "board figures hold for the 32-bit build";
  void *p = pvPortMalloc(31976);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(xPortGetFreeHeapSize(), 0u);
  EXPECT_EQ(pvPortMalloc(1), nullptr);
  vPortFree(p);
  EXPECT_EQ(xPortGetFreeHeapSize(), Usable());
}

namespace {
size_t s_freeInFirstTask;
}

TEST_F(HeapTest, FiguresOfTheSystemsOwnStartUp) {
  if (!kBoardWordSize)
    GTEST_SKIP() << "board figures hold for the 32-bit build";
  expectNoLeak_ = false;
  EXPECT_EQ(xPortGetFreeHeapSize(), 31992u);
  ASSERT_EQ(xTaskCreate(
                [](void *) {
                  s_freeInFirstTask = xPortGetFreeHeapSize();
                  EndRun();
                },
                "Shell", 550, nullptr, 1, nullptr),
            pdPASS);
  EXPECT_EQ(xPortGetFreeHeapSize(), 29688u);
  ASSERT_EQ(xTaskCreate([](void *) { vTaskSuspend(nullptr); }, "Task1", 200, nullptr, 0, nullptr),
            pdPASS);
  EXPECT_EQ(xPortGetFreeHeapSize(), 28784u);
  ASSERT_NE(xSemaphoreCreateRecursiveMutex(), nullptr);
  EXPECT_EQ(xPortGetFreeHeapSize(), 28696u);
  ASSERT_NE(xSemaphoreCreateMutex(), nullptr);
  EXPECT_EQ(xPortGetFreeHeapSize(), 28608u);
  Run();
  EXPECT_EQ(s_freeInFirstTask, 27704u); // the idle task took 808 + 96
}

namespace {
char s_buf[512];
size_t s_before, s_after;
} // namespace

TEST_F(HeapTest, TaskListScratchIsReturned) {
  Create(
      [](void *) {
        s_before = xPortGetFreeHeapSize();
        vTaskList(s_buf);
        s_after = xPortGetFreeHeapSize();
        EndRun();
      },
      "Main", 1);
  Run();
  EXPECT_EQ(s_after, s_before);
  EXPECT_EQ(g_hooks.mallocFailed, 0u);
}

TEST_F(HeapTest, TaskCreateFailureReturnsMinusOneAndLeaksNothing) {
  // Not even the stack fits.
  EXPECT_EQ(xTaskCreate([](void *) {}, "Big", 9000, nullptr, 1, nullptr),
            errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY);
  EXPECT_EQ(g_hooks.mallocFailed, 1u);
  EXPECT_EQ(xPortGetFreeHeapSize(), Usable());
  // The stack takes the whole heap, the task record does not fit: the
  // stack is given back.
  const auto depth = static_cast<uint16_t>((Usable() - 2 * HeapCost(0)) / sizeof(StackType_t));
  EXPECT_EQ(xTaskCreate([](void *) {}, "Big", depth, nullptr, 1, nullptr),
            errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY);
  EXPECT_EQ(g_hooks.mallocFailed, 2u);
  EXPECT_EQ(xPortGetFreeHeapSize(), Usable());
  EXPECT_EQ(uxTaskGetNumberOfTasks(), 0u);
}

TEST_F(HeapTest, IdleTaskThatDoesNotFitStopsTheStartInAssertion) {
  void *fill = pvPortMalloc(Usable() - HeapCost(0) - 200);
  ASSERT_NE(fill, nullptr);
  vTaskStartScheduler(); // returns: the idle task could not be created
  EXPECT_EQ(g_hooks.asserts, 1u);
  EXPECT_EQ(xTaskGetSchedulerState(), taskSCHEDULER_NOT_STARTED);
}
