// Queues, semaphores and notifications, from tasks and from interrupts.
#include "kernel_fixture.h"

namespace {

// Shared by the tests, their tasks and their handlers: handlers take no argument and the lambdas
// capture nothing. Each test assigns the handles it uses before Run starts the tasks.
QueueHandle_t s_q;
SemaphoreHandle_t s_sem;
TaskHandle_t s_waiter;

// With three slots the queue holds 1, 2, 3 and refuses a fourth item. Receiving 1 frees the slot
// that the send to the front needs, which leaves 0, 2, 3. The peek copies the 0 without removing
// it, so three items are still waiting, and the last loop drains them until a receive with zero
// wait fails.
void Fifo(void *) {
  int v;
  for (int i = 1; i <= 3; ++i)
    xQueueSend(s_q, &i, 0);
  g_log.Add("full", xQueueSend(s_q, &v, 0));
  g_log.Add("spaces", static_cast<long>(uxQueueSpacesAvailable(s_q)));
  v = 9;
  xQueueReceive(s_q, &v, 0);
  g_log.Add("got", v);
  v = 0;
  xQueueSendToFront(s_q, &v, 0); // jumps the line
  xQueuePeek(s_q, &v, 0);
  g_log.Add("peek", v);
  g_log.Add("waiting", static_cast<long>(uxQueueMessagesWaiting(s_q)));
  while (xQueueReceive(s_q, &v, 0) == pdPASS)
    g_log.Add("got", v);
  EndRun();
}

} // namespace

TEST_F(KernelTest, QueueOrderFrontAndPeek) {
  s_q = xQueueCreate(3, sizeof(int));
  Create(Fifo, "Q", 1);
  Run();
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"full=0", "spaces=0", "got=1", "peek=0",
                                                       "waiting=3", "got=0", "got=2", "got=3"}));
}

TEST_F(KernelTest, OverwriteAndCountingSemaphore) {
  s_q = xQueueCreate(1, sizeof(int));
  // Maximum 3, starting at 2: the first give reaches 3 and the second is refused. Three takes then
  // bring the count to 0, so a fourth with zero wait fails.
  s_sem = xSemaphoreCreateCounting(3, 2);
  Create(
      [](void *) {
        int v = 1;
        xQueueOverwrite(s_q, &v);
        v = 2;
        // Replaces the unread 1 in the single slot, so one item is waiting and its value is 2.
        // Overwriting is meant for queues of length one.
        xQueueOverwrite(s_q, &v);
        g_log.Add("waiting", static_cast<long>(uxQueueMessagesWaiting(s_q)));
        xQueueReceive(s_q, &v, 0);
        g_log.Add("got", v);
        g_log.Add("count", static_cast<long>(uxSemaphoreGetCount(s_sem)));
        g_log.Add("give", xSemaphoreGive(s_sem));
        g_log.Add("give-at-max", xSemaphoreGive(s_sem));
        for (int i = 0; i < 3; ++i)
          xSemaphoreTake(s_sem, 0);
        g_log.Add("take-empty", xSemaphoreTake(s_sem, 0));
        EndRun();
      },
      "Q", 1);
  Run();
  EXPECT_EQ(g_log.Entries(), (std::vector<std::string>{"waiting=1", "got=2", "count=2", "give=1",
                                                       "give-at-max=0", "take-empty=0"}));
}

namespace {
BaseType_t s_woken;
void IsrSend() {
  int v = 42;
  // Must be cleared before the call, because the kernel only ever sets the flag to pdTRUE and
  // leaves it alone when no switch is needed.
  s_woken = pdFALSE;
  xQueueSendFromISR(s_q, &v, &s_woken);
  g_log.Add("isr-woken", s_woken);
  // Requests the switch on leaving the handler. Without it the sender would carry on and log
  // before the receiver.
  portYIELD_FROM_ISR(s_woken);
}
void Receiver(void *) {
  int v = 0;
  g_log.Add("recv", xQueueReceive(s_q, &v, portMAX_DELAY));
  g_log.Add("value", v);
  vTaskSuspend(nullptr);
}
} // namespace

// The receiver has the higher priority, so it runs first and blocks on the empty queue before the
// sender pends the interrupt. The order of the log is the proof: both receiver entries come before
// "sender-back".
TEST_F(KernelTest, SendFromInterruptWakesHigherReceiverAtOnce) {
  s_q = xQueueCreate(2, sizeof(int));
  // Level 8 lies in the range the kernel can mask, which a handler needs in order to make FromISR
  // calls.
  SimCpu_SetIsr(SIM_IRQ_SDHC, 8, IsrSend);
  s_waiter = Create(Receiver, "Recv", 2);
  Create(
      [](void *) {
        SimCpu_Pend(SIM_IRQ_SDHC); // the receiver runs before this returns
        g_log.Add("sender-back");
        EndRun();
      },
      "Send", 1);
  Run();
  EXPECT_EQ(g_log.Entries(),
            (std::vector<std::string>{"isr-woken=1", "recv=1", "value=42", "sender-back=0"}));
}

namespace {
void IsrGiveWhileLocked() {
  BaseType_t w = pdFALSE;
  g_log.Add("isr-give", xSemaphoreGiveFromISR(s_sem, &w));
  g_log.Add("isr-woken", w);
  portYIELD_FROM_ISR(w);
}
void LockedTaker(void *) {
  // Blocks with a time-out; the handler gives while the queue is being
  // waited on, the waiter must get it (not lose it to the lock).
  g_log.Add("take", xSemaphoreTake(s_sem, 10));
  // Tick 0 shows that the give ended the wait, not the time-out of 10 ticks.
  g_log.Add("at", static_cast<long>(xTaskGetTickCount()));
  vTaskSuspend(nullptr);
}
} // namespace

TEST_F(KernelTest, GiveFromInterruptReachesWaiter) {
  s_sem = xSemaphoreCreateBinary();
  SimCpu_SetIsr(SIM_IRQ_SDHC, 8, IsrGiveWhileLocked);
  Create(LockedTaker, "Take", 2);
  Create(
      [](void *) {
        SimCpu_Pend(SIM_IRQ_SDHC);
        g_log.Add("back");
        EndRun();
      },
      "Give", 1);
  Run();
  EXPECT_EQ(g_log.Entries(),
            (std::vector<std::string>{"isr-give=1", "isr-woken=1", "take=1", "at=0", "back=0"}));
}

// One item passes through a one-slot queue inside a single handler, so the queue goes from empty
// to full. The peek leaves the item for the receive that follows. No task waits on either object,
// so the handler has no switch to request.
TEST_F(KernelTest, TakeFromInterruptAndQueriesFromInterrupt) {
  s_sem = xSemaphoreCreateBinary();
  s_q = xQueueCreate(1, sizeof(int));
  SimCpu_SetIsr(SIM_IRQ_SDHC, 8, [] {
    BaseType_t w = pdFALSE;
    g_log.Add("take-empty", xSemaphoreTakeFromISR(s_sem, &w));
    g_log.Add("q-empty", xQueueIsQueueEmptyFromISR(s_q));
    int v = 5;
    xQueueSendFromISR(s_q, &v, &w);
    g_log.Add("q-full", xQueueIsQueueFullFromISR(s_q));
    g_log.Add("q-waiting", static_cast<long>(uxQueueMessagesWaitingFromISR(s_q)));
    v = 0;
    g_log.Add("peek", xQueuePeekFromISR(s_q, &v));
    g_log.Add("v", v);
    g_log.Add("recv", xQueueReceiveFromISR(s_q, &v, &w));
    g_log.Add("tick", static_cast<long>(xTaskGetTickCountFromISR()));
    // A null handle means the interrupted task, here "Main" at priority 1.
    g_log.Add("prio", static_cast<long>(uxTaskPriorityGetFromISR(nullptr)));
  });
  Create(
      [](void *) {
        SimCpu_Pend(SIM_IRQ_SDHC);
        EndRun();
      },
      "Main", 1);
  Run();
  EXPECT_EQ(g_log.Entries(),
            (std::vector<std::string>{"take-empty=0", "q-empty=1", "q-full=1", "q-waiting=1",
                                      "peek=1", "v=5", "recv=1", "tick=0", "prio=1"}));
}

TEST_F(KernelTest, TaskLevelCallFromInterruptAsserts) {
  s_sem = xSemaphoreCreateBinary();
  SimCpu_SetIsr(SIM_IRQ_SDHC, 8, [] { (void)uxQueueMessagesWaiting(s_sem); });
  Create(
      [](void *) {
        SimCpu_Pend(SIM_IRQ_SDHC);
        EndRun();
      },
      "Main", 1);
  Run();
  EXPECT_EQ(g_hooks.asserts, 1u);
}

TEST_F(KernelTest, FromIsrCallFromUnmaskableLevelAsserts) {
  s_sem = xSemaphoreCreateBinary();
  // A lower number is more urgent: level 3 can interrupt the kernel's own critical sections, so
  // kernel calls are forbidden there.
  SimCpu_SetIsr(SIM_IRQ_SDHC, 3, [] { // above the kernel's masking range
    BaseType_t w;
    (void)xSemaphoreGiveFromISR(s_sem, &w);
  });
  Create(
      [](void *) {
        SimCpu_Pend(SIM_IRQ_SDHC);
        EndRun();
      },
      "Main", 1);
  Run();
  EXPECT_GE(g_hooks.asserts, 1u);
}

TEST_F(KernelTest, BlockingCallWithSchedulerSuspendedAsserts) {
  s_sem = xSemaphoreCreateBinary();
  Create(
      [](void *) {
        vTaskSuspendAll();
        // The non-zero wait matters: a task cannot block while the scheduler is suspended, whereas
        // a take with zero wait would be allowed.
        xSemaphoreTake(s_sem, 5);
        EndRun();
      },
      "Main", 1);
  Run();
  EXPECT_EQ(g_hooks.asserts, 1u);
}

TEST_F(KernelTest, QueueDeleteReturnsItsMemory) {
  const size_t before = xPortGetFreeHeapSize();
  s_q = xQueueCreate(4, 10);
  // The record and the storage for 4 items of 10 bytes come from one allocation, so the header and
  // rounding are counted once.
  EXPECT_EQ(before - xPortGetFreeHeapSize(), HeapCost(sizeof(StaticQueue_t) + 40));
  vQueueDelete(s_q);
  EXPECT_EQ(xPortGetFreeHeapSize(), before);
  EXPECT_EQ(ucQueueGetQueueType(xSemaphoreCreateRecursiveMutex()), queueQUEUE_TYPE_RECURSIVE_MUTEX);
}

namespace {
// The first take returns 1 and decrements the value to 0, so the second finds nothing. The first
// wait clears all bits on exit, after reporting the value 1.
void Notified(void *) {
  g_log.Add("take", static_cast<long>(ulTaskNotifyTake(pdFALSE, portMAX_DELAY)));
  g_log.Add("take", static_cast<long>(ulTaskNotifyTake(pdTRUE, 0)));
  uint32_t value = 0;
  g_log.Add("wait", xTaskNotifyWait(0, 0xffffffffUL, &value, 5));
  g_log.Add("value", static_cast<long>(value));
  g_log.Add("wait-again", xTaskNotifyWait(0, 0, &value, 2));
  const TickType_t t0 = xTaskGetTickCount();
  g_log.Add("wait-timeout", xTaskNotifyWait(0, 0, &value, 2));
  g_log.Add("waited", static_cast<long>(xTaskGetTickCount() - t0));
  vTaskSuspend(nullptr);
}
} // namespace

// The notified task has the higher priority, so each give runs it up to its next blocking call
// before the following give. At equal priority the gives could add up in one value.
TEST_F(KernelTest, Notifications) {
  s_waiter = Create(Notified, "Ntf", 2);
  Create(
      [](void *) {
        xTaskNotifyGive(s_waiter); // wakes the take and preempts
        xTaskNotifyGive(s_waiter); // ends the first wait
        xTaskNotifyGive(s_waiter); // ends the second; the third times out
        // Outlasts the final wait of 2 ticks, so the other task is suspended and no longer
        // waiting. The 7 therefore stays pending, which makes the 8 fail and gives the later clear
        // something to clear.
        vTaskDelay(3);
        g_log.Add("no-overwrite", xTaskNotify(s_waiter, 7, eSetValueWithoutOverwrite));
        g_log.Add("no-overwrite-again", xTaskNotify(s_waiter, 8, eSetValueWithoutOverwrite));
        vTaskDelay(5);
        g_log.Add("clear", xTaskNotifyStateClear(s_waiter));
        EndRun();
      },
      "Main", 1);
  Run();
  EXPECT_EQ(g_log.Entries(),
            (std::vector<std::string>{"take=1", "take=0", "wait=1", "value=1", "wait-again=1",
                                      "wait-timeout=0", "waited=2", "no-overwrite=1",
                                      "no-overwrite-again=0", "clear=1"}));
}
