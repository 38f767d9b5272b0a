/* Included at the end of the task module in the kernel test build: lets the
   tests start every kernel run from the boot state and steer the tick. */
#ifndef TASKS_TEST_ACCESS_FUNCTIONS_H
#define TASKS_TEST_ACCESS_FUNCTIONS_H

/* Back to the state of a freshly booted board (no task, lists not set up). */
void vTaskTestReset(void) {
  pxCurrentTCB = NULL;
  memset(static_cast<void *>(pxReadyTasksLists), 0, sizeof(pxReadyTasksLists));
  memset(static_cast<void *>(&xDelayedTaskList1), 0, sizeof(xDelayedTaskList1));
  memset(static_cast<void *>(&xDelayedTaskList2), 0, sizeof(xDelayedTaskList2));
  memset(static_cast<void *>(&xPendingReadyList), 0, sizeof(xPendingReadyList));
  memset(static_cast<void *>(&xSuspendedTaskList), 0, sizeof(xSuspendedTaskList));
  pxDelayedTaskList = NULL;
  pxOverflowDelayedTaskList = NULL;
  uxCurrentNumberOfTasks = 0;
  xTickCount = configINITIAL_TICK_COUNT;
  uxTopReadyPriority = tskIDLE_PRIORITY;
  xSchedulerRunning = pdFALSE;
  uxPendedTicks = 0;
  xYieldPending = pdFALSE;
  xNumOfOverflows = 0;
  uxTaskNumber = 0;
  xNextTaskUnblockTime = 0;
  xIdleTaskHandle = NULL;
  uxSchedulerSuspended = 0;
}

/* Presets the tick count (from a task, before anything waits on time). */
void vTaskTestSetTickCount(TickType_t xTicks) {
  taskENTER_CRITICAL();
  xTickCount = xTicks;
  taskEXIT_CRITICAL();
}

UBaseType_t uxTaskTestPendedTicks(void) { return uxPendedTicks; }
BaseType_t xTaskTestNumOfOverflows(void) { return xNumOfOverflows; }
UBaseType_t uxTaskTestTopReadyPriority(void) { return uxTopReadyPriority; }
TaskHandle_t xTaskTestIdleHandle(void) { return xIdleTaskHandle; }
/* Where the pending-ready list is, to tell a task readied while suspended. */
BaseType_t xTaskTestIsPendingReady(TaskHandle_t xTask) {
  return listIS_CONTAINED_WITHIN(&xPendingReadyList,
                                 &(static_cast<TCB_t *>(xTask)->xEventListItem));
}
/* Field offsets and sizes as this build lays them out. */
size_t uxTaskTestTcbSize(void) { return sizeof(TCB_t); }
size_t uxTaskTestOffsetEndOfStack(void) { return offsetof(TCB_t, pxEndOfStack); }
size_t uxTaskTestOffsetPriority(void) { return offsetof(TCB_t, uxPriority); }

#endif
