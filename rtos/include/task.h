/* Task API. */
#ifndef INC_FREERTOS_H
#error "include FreeRTOS.h must appear in source files before include task.h"
#endif

#ifndef INC_TASK_H
#define INC_TASK_H

#include "list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The string is for display; the three numbers are for #if tests. Both must be changed together. */
#define tskKERNEL_VERSION_NUMBER "V10.0.1"
#define tskKERNEL_VERSION_MAJOR  10
#define tskKERNEL_VERSION_MINOR  0
#define tskKERNEL_VERSION_BUILD  1

/* A task: really the address of its task record. */
typedef void *TaskHandle_t;
/* Takes one untyped argument, the pvParameter of xTaskCallApplicationTaskHook. */
typedef BaseType_t (*TaskHookFunction_t)(void *);

/* eInvalid is not a state that a task can be in. As the eState argument of vTaskGetInfo it asks
   for the real state to be looked up. */
typedef enum { eRunning = 0, eReady, eBlocked, eSuspended, eDeleted, eInvalid } eTaskState;

/* Says how ulValue changes the target's notification value. Every choice also marks a notification
   as pending, which is what wakes a waiting task, so eNoAction still works as a bare signal. */
typedef enum {
  eNoAction = 0,
  /* ORs ulValue into the value, so bits from several senders add up: 0x1 then 0x4 leaves 0x5. */
  eSetBits,
  /* Adds one and ignores ulValue, which makes the value work as a counting semaphore. */
  eIncrement,
  eSetValueWithOverwrite,
  /* Fails and leaves the value alone if an earlier notification is still pending.
     eSetValueWithOverwrite replaces it in that case, and the unread value is lost. */
  eSetValueWithoutOverwrite
} eNotifyAction;

/* The start of a wait. The overflow count is kept with the tick because the tick counter wraps.
   With 16-bit ticks, a wait begun at 65530 and checked at 4 has lasted 10 ticks, and the count
   shows whether a further whole turn has passed. */
typedef struct xTIME_OUT {
  BaseType_t xOverflowCount;
  TickType_t xTimeOnEntering;
} TimeOut_t;

/* One memory range with its access settings, used by ports with memory protection. */
typedef struct xMEMORY_REGION {
  void *pvBaseAddress;
  uint32_t ulLengthInBytes;
  uint32_t ulParameters;
} MemoryRegion_t;

typedef struct xTASK_PARAMETERS {
  TaskFunction_t pvTaskCode;
  /* The const pointer member means that this structure must be filled in by its initialiser and
     can't be assigned to later. */
  const char *const pcName;
  /* Counted in stack words (StackType_t), not in bytes. */
  uint16_t usStackDepth;
  void *pvParameters;
  UBaseType_t uxPriority;
  StackType_t *puxStackBuffer;
  MemoryRegion_t xRegions[portNUM_CONFIGURABLE_REGIONS];
} TaskParameters_t;

typedef struct xTASK_STATUS {
  TaskHandle_t xHandle;
  /* Points at the task's own copy of its name, so it must not be used once the task is deleted. */
  const char *pcTaskName;
  UBaseType_t xTaskNumber;
  eTaskState eCurrentState;
  UBaseType_t uxCurrentPriority;
  /* The priority to go back to when an inherited one is dropped. It differs from uxCurrentPriority
     while a mutex raises the task. */
  UBaseType_t uxBasePriority;
  uint32_t ulRunTimeCounter;
  StackType_t *pxStackBase;
  /* The smallest free stack space seen so far, in words. Values near 0 mean that the stack was
     almost used up. */
  uint16_t usStackHighWaterMark;
} TaskStatus_t;

/* The answer before a tickless sleep: stay awake because something is pending, sleep for the
   expected time, or sleep with no time limit because no task waits for a tick. */
typedef enum { eAbortSleep = 0, eStandardSleep, eNoTasksWaitingTimeout } eSleepModeStatus;

/* The lowest priority. Larger numbers are more urgent. */
#define tskIDLE_PRIORITY ((UBaseType_t)0U)

#define taskYIELD()                   portYIELD()
#define taskENTER_CRITICAL()          portENTER_CRITICAL()
/* Returns the previous interrupt mask. Keep it and hand it to taskEXIT_CRITICAL_FROM_ISR, or the
   interrupted code's mask is not restored. */
#define taskENTER_CRITICAL_FROM_ISR() portSET_INTERRUPT_MASK_FROM_ISR()
#define taskEXIT_CRITICAL()           portEXIT_CRITICAL()
#define taskEXIT_CRITICAL_FROM_ISR(x) portCLEAR_INTERRUPT_MASK_FROM_ISR(x)
#define taskDISABLE_INTERRUPTS()      portDISABLE_INTERRUPTS()
#define taskENABLE_INTERRUPTS()       portENABLE_INTERRUPTS()

/* Suspended is 0 and not started is 1, so a non-zero test doesn't mean "running"; compare with the
   named value. */
#define taskSCHEDULER_SUSPENDED   ((BaseType_t)0)
#define taskSCHEDULER_NOT_STARTED ((BaseType_t)1)
#define taskSCHEDULER_RUNNING     ((BaseType_t)2)

/* ---- creation and scheduler control ---- */
BaseType_t xTaskCreate(TaskFunction_t pxTaskCode, const char *const pcName,
                       const configSTACK_DEPTH_TYPE usStackDepth, void *const pvParameters,
                       UBaseType_t uxPriority,
                       TaskHandle_t *const pxCreatedTask) PRIVILEGED_FUNCTION;
/* The stack depth is in words, and both buffers must stay valid for the life of the task, so don't
   put them on the stack of a function that returns. */
TaskHandle_t xTaskCreateStatic(TaskFunction_t pxTaskCode, const char *const pcName,
                               const uint32_t ulStackDepth, void *const pvParameters,
                               UBaseType_t uxPriority, StackType_t *const puxStackBuffer,
                               StaticTask_t *const pxTaskBuffer) PRIVILEGED_FUNCTION;
/* NULL deletes the calling task. A task can't free the stack it is running on, so the idle task
   does that later and needs processor time to do it. */
void vTaskDelete(TaskHandle_t xTaskToDelete) PRIVILEGED_FUNCTION;
/* Does not return while the scheduler runs. A return at startup usually means that there was no
   heap for the idle or timer task. */
void vTaskStartScheduler(void) PRIVILEGED_FUNCTION;
void vTaskEndScheduler(void) PRIVILEGED_FUNCTION;
/* Stops task switches but leaves interrupts on. Calls nest, and each needs its own xTaskResumeAll.
   Don't call anything that may block in between. */
void vTaskSuspendAll(void) PRIVILEGED_FUNCTION;
/* Returns pdTRUE if resuming has already caused a switch, so the caller need not yield again. */
BaseType_t xTaskResumeAll(void) PRIVILEGED_FUNCTION;

/* ---- delays ---- */
void vTaskDelay(const TickType_t xTicksToDelay) PRIVILEGED_FUNCTION;
/* Counts from the previous wake time, not from now, and moves that time on. With a previous wake
   at 100 and an increment of 50, a task that worked for 20 ticks wakes at 150; vTaskDelay(50)
   would wake it at 170. Set the variable to the current tick before the first call. */
void vTaskDelayUntil(TickType_t *const pxPreviousWakeTime,
                     const TickType_t xTimeIncrement) PRIVILEGED_FUNCTION;
BaseType_t xTaskAbortDelay(TaskHandle_t xTask) PRIVILEGED_FUNCTION;

/* ---- priorities, suspension ---- */
UBaseType_t uxTaskPriorityGet(TaskHandle_t xTask) PRIVILEGED_FUNCTION;
UBaseType_t uxTaskPriorityGetFromISR(TaskHandle_t xTask) PRIVILEGED_FUNCTION;
/* Can switch tasks before it returns, if the change makes another task the most urgent one. */
void vTaskPrioritySet(TaskHandle_t xTask, UBaseType_t uxNewPriority) PRIVILEGED_FUNCTION;
/* Suspensions are not counted: one resume undoes several suspends. NULL suspends the caller. */
void vTaskSuspend(TaskHandle_t xTaskToSuspend) PRIVILEGED_FUNCTION;
void vTaskResume(TaskHandle_t xTaskToResume) PRIVILEGED_FUNCTION;
/* pdTRUE tells the handler to ask for a switch. Don't use it to signal events, as a resume that
   comes before the suspend is lost. */
BaseType_t xTaskResumeFromISR(TaskHandle_t xTaskToResume) PRIVILEGED_FUNCTION;

/* ---- queries ---- */
eTaskState eTaskGetState(TaskHandle_t xTask) PRIVILEGED_FUNCTION;
/* Passing pdFALSE for the free stack space skips the slow scan of the stack, and a known eState
   skips the state lookup. */
void vTaskGetInfo(TaskHandle_t xTask, TaskStatus_t *pxTaskStatus, BaseType_t xGetFreeStackSpace,
                  eTaskState eState) PRIVILEGED_FUNCTION;
TickType_t xTaskGetTickCount(void) PRIVILEGED_FUNCTION;
TickType_t xTaskGetTickCountFromISR(void) PRIVILEGED_FUNCTION;
UBaseType_t uxTaskGetNumberOfTasks(void) PRIVILEGED_FUNCTION;
char *pcTaskGetName(TaskHandle_t xTaskToQuery) PRIVILEGED_FUNCTION;
/* Compares names task by task, so look a handle up once and keep it. */
TaskHandle_t xTaskGetHandle(const char *pcNameToQuery) PRIVILEGED_FUNCTION;
UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask) PRIVILEGED_FUNCTION;
TaskHandle_t xTaskGetCurrentTaskHandle(void) PRIVILEGED_FUNCTION;
TaskHandle_t xTaskGetIdleTaskHandle(void) PRIVILEGED_FUNCTION;
/* Needs an array entry for each task; if the array is too small it fills in nothing and returns 0.
   Get the size from uxTaskGetNumberOfTasks, with some spare for tasks created in the meantime. */
UBaseType_t uxTaskGetSystemState(TaskStatus_t *const pxTaskStatusArray,
                                 const UBaseType_t uxArraySize,
                                 uint32_t *const pulTotalRunTime) PRIVILEGED_FUNCTION;
/* The buffer's size is not passed, so the caller must make it large enough for a line of text per
   task. */
void vTaskList(char *pcWriteBuffer) PRIVILEGED_FUNCTION;
void vTaskGetRunTimeStats(char *pcWriteBuffer) PRIVILEGED_FUNCTION;
BaseType_t xTaskGetSchedulerState(void) PRIVILEGED_FUNCTION;
UBaseType_t uxTaskGetTaskNumber(TaskHandle_t xTask) PRIVILEGED_FUNCTION;
void vTaskSetTaskNumber(TaskHandle_t xTask, const UBaseType_t uxHandle) PRIVILEGED_FUNCTION;

/* Task tags and thread local storage (not compiled in this configuration). */
void vTaskSetApplicationTaskTag(TaskHandle_t xTask,
                                TaskHookFunction_t pxHookFunction) PRIVILEGED_FUNCTION;
TaskHookFunction_t xTaskGetApplicationTaskTag(TaskHandle_t xTask) PRIVILEGED_FUNCTION;
BaseType_t xTaskCallApplicationTaskHook(TaskHandle_t xTask, void *pvParameter) PRIVILEGED_FUNCTION;
void vTaskSetThreadLocalStoragePointer(TaskHandle_t xTaskToSet, BaseType_t xIndex,
                                       void *pvValue) PRIVILEGED_FUNCTION;
void *pvTaskGetThreadLocalStoragePointer(TaskHandle_t xTaskToQuery,
                                         BaseType_t xIndex) PRIVILEGED_FUNCTION;

/* ---- notifications ---- */
BaseType_t xTaskGenericNotify(TaskHandle_t xTaskToNotify, uint32_t ulValue, eNotifyAction eAction,
                              uint32_t *pulPreviousNotificationValue) PRIVILEGED_FUNCTION;
/* The NULL says that the caller doesn't want the value held before the change; xTaskNotifyAndQuery
   passes a place for it. */
#define xTaskNotify(xTaskToNotify, ulValue, eAction)                                               \
  xTaskGenericNotify((xTaskToNotify), (ulValue), (eAction), NULL)
#define xTaskNotifyAndQuery(xTaskToNotify, ulValue, eAction, pulPreviousNotifyValue)               \
  xTaskGenericNotify((xTaskToNotify), (ulValue), (eAction), (pulPreviousNotifyValue))
BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t xTaskToNotify, uint32_t ulValue,
                                     eNotifyAction eAction, uint32_t *pulPreviousNotificationValue,
                                     BaseType_t *pxHigherPriorityTaskWoken) PRIVILEGED_FUNCTION;
#define xTaskNotifyFromISR(xTaskToNotify, ulValue, eAction, pxHigherPriorityTaskWoken)             \
  xTaskGenericNotifyFromISR((xTaskToNotify), (ulValue), (eAction), NULL,                           \
                            (pxHigherPriorityTaskWoken))
#define xTaskNotifyAndQueryFromISR(xTaskToNotify, ulValue, eAction, pulPreviousNotificationValue,  \
                                   pxHigherPriorityTaskWoken)                                      \
  xTaskGenericNotifyFromISR((xTaskToNotify), (ulValue), (eAction), (pulPreviousNotificationValue), \
                            (pxHigherPriorityTaskWoken))
/* The entry bits are cleared just when no notification is pending yet. The value is copied out
   before the exit bits are cleared: with 0x5 and an exit mask of 0x1, the caller sees 0x5 and 0x4
   remains. */
BaseType_t xTaskNotifyWait(uint32_t ulBitsToClearOnEntry, uint32_t ulBitsToClearOnExit,
                           uint32_t *pulNotificationValue,
                           TickType_t xTicksToWait) PRIVILEGED_FUNCTION;
/* Passes 0 for ulValue because eIncrement ignores it. Pairs with ulTaskNotifyTake. */
#define xTaskNotifyGive(xTaskToNotify) xTaskGenericNotify((xTaskToNotify), (0), eIncrement, NULL)
void vTaskNotifyGiveFromISR(TaskHandle_t xTaskToNotify,
                            BaseType_t *pxHigherPriorityTaskWoken) PRIVILEGED_FUNCTION;
/* Returns the count before it is changed. From 3, pdTRUE leaves 0, like a binary semaphore, and
   pdFALSE leaves 2, like a counting one. A return of 0 means a timeout. */
uint32_t ulTaskNotifyTake(BaseType_t xClearCountOnExit,
                          TickType_t xTicksToWait) PRIVILEGED_FUNCTION;
/* Drops the pending mark but leaves the notification value as it is. */
BaseType_t xTaskNotifyStateClear(TaskHandle_t xTask);

/* ---- kernel internals used by the queue module and the ports ---- */
BaseType_t xTaskIncrementTick(void) PRIVILEGED_FUNCTION;
/* The caller must already keep others away from the list. Waiters are sorted by
   configMAX_PRIORITIES minus priority, so the most urgent one is at the head of an ascending list:
   with 5 priorities, priority 3 gets key 2 and priority 1 gets key 4. */
void vTaskPlaceOnEventList(List_t *const pxEventList,
                           const TickType_t xTicksToWait) PRIVILEGED_FUNCTION;
void vTaskPlaceOnUnorderedEventList(List_t *pxEventList, const TickType_t xItemValue,
                                    const TickType_t xTicksToWait) PRIVILEGED_FUNCTION;
void vTaskPlaceOnEventListRestricted(List_t *const pxEventList, TickType_t xTicksToWait,
                                     const BaseType_t xWaitIndefinitely) PRIVILEGED_FUNCTION;
/* Wakes the task at the head, so the list must not be empty. pdTRUE means that it is more urgent
   than the running task and a switch is due. */
BaseType_t xTaskRemoveFromEventList(const List_t *const pxEventList) PRIVILEGED_FUNCTION;
void vTaskRemoveFromUnorderedEventList(ListItem_t *pxEventListItem,
                                       const TickType_t xItemValue) PRIVILEGED_FUNCTION;
void vTaskSwitchContext(void) PRIVILEGED_FUNCTION;
TickType_t uxTaskResetEventItemValue(void) PRIVILEGED_FUNCTION;
void vTaskSetTimeOutState(TimeOut_t *const pxTimeOut) PRIVILEGED_FUNCTION;
/* Leaves out the critical section of vTaskSetTimeOutState, so the caller must already be in one. */
void vTaskInternalSetTimeOutState(TimeOut_t *const pxTimeOut) PRIVILEGED_FUNCTION;
/* Returns pdTRUE once the time is up. Otherwise it lowers *pxTicksToWait to what is left and
   restarts the record from now, so a loop that blocks again doesn't wait longer in total. */
BaseType_t xTaskCheckForTimeOut(TimeOut_t *const pxTimeOut,
                                TickType_t *const pxTicksToWait) PRIVILEGED_FUNCTION;
void vTaskMissedYield(void) PRIVILEGED_FUNCTION;
/* Lifts the holder to the caller's priority if it is lower, so that tasks in between can't keep
   the holder from finishing. */
BaseType_t xTaskPriorityInherit(TaskHandle_t const pxMutexHolder) PRIVILEGED_FUNCTION;
BaseType_t xTaskPriorityDisinherit(TaskHandle_t const pxMutexHolder) PRIVILEGED_FUNCTION;
/* After a waiter gives up, the holder drops to the higher of its base priority and that of the
   most urgent task still waiting, not straight to its base. */
void vTaskPriorityDisinheritAfterTimeout(
    TaskHandle_t const pxMutexHolder, UBaseType_t uxHighestPriorityWaitingTask) PRIVILEGED_FUNCTION;
/* Also returns the current task, which the queue module stores as the mutex holder. The count lets
   a holder of several mutexes keep its raised priority until the last is given. */
void *pvTaskIncrementMutexHeldCount(void) PRIVILEGED_FUNCTION;
/* Adds the ticks slept through in one step. The jump must not pass the next wake time, since the
   ticks in between are not processed one by one. */
void vTaskStepTick(const TickType_t xTicksToJump) PRIVILEGED_FUNCTION;
/* Call it with interrupts off, just before sleeping, so that nothing can become ready between the
   answer and the sleep. */
eSleepModeStatus eTaskConfirmSleepModeStatus(void) PRIVILEGED_FUNCTION;

#ifdef __cplusplus
}
#endif

#endif /* INC_TASK_H */
