/* Task module: task records, the ready, delayed, pending-ready and suspended
   lists, the scheduler and the tick. Processor specifics stay in the port. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "FreeRTOS.h"
#include "task.h"
#include "timers.h"
#include "stack_macros.h"
#include "list_ops.h"

extern "C" {

#if (configUSE_PREEMPTION == 0)
// With preemption off, readying a higher-priority task causes no switch at that point. The running
// task keeps the processor until it blocks or yields by itself.
#define taskYIELD_IF_USING_PREEMPTION()
#else
#define taskYIELD_IF_USING_PREEMPTION() portYIELD_WITHIN_API()
#endif

/* Notification states of a task record. */
#define taskNOT_WAITING_NOTIFICATION ((uint8_t)0)
// This state is set just before a task blocks in ulTaskNotifyTake or xTaskNotifyWait. The notify
// functions move a task to a ready list only when they find this state, so it must be cleared
// again on every other way out of the wait.
#define taskWAITING_NOTIFICATION     ((uint8_t)1)
// A notification has arrived and is not yet consumed. xTaskNotifyWait then returns without
// blocking, and eSetValueWithoutOverwrite is refused.
#define taskNOTIFICATION_RECEIVED    ((uint8_t)2)

/* Every new stack is filled with this byte so that unused stack can be counted. */
#define tskSTACK_FILL_BYTE (0xa5U)

#define tskSTATIC_AND_DYNAMIC_ALLOCATION_POSSIBLE                                                  \
  (((configSUPPORT_STATIC_ALLOCATION == 1) && (configSUPPORT_DYNAMIC_ALLOCATION == 1)) ||          \
   (portUSING_MPU_WRAPPERS == 1))
#define tskDYNAMICALLY_ALLOCATED_STACK_AND_TCB ((uint8_t)0)
#define tskSTATICALLY_ALLOCATED_STACK_ONLY     ((uint8_t)1)
#define tskSTATICALLY_ALLOCATED_STACK_AND_TCB  ((uint8_t)2)

#if ((configCHECK_FOR_STACK_OVERFLOW > 1) || (configUSE_TRACE_FACILITY == 1) ||                    \
     (INCLUDE_uxTaskGetStackHighWaterMark == 1))
#define tskSET_NEW_STACKS_TO_KNOWN_VALUE 1
#else
#define tskSET_NEW_STACKS_TO_KNOWN_VALUE 0
#endif

/* State letters of the task list. */
#define tskRUNNING_CHAR   ('X')
#define tskBLOCKED_CHAR   ('B')
#define tskREADY_CHAR     ('R')
#define tskDELETED_CHAR   ('D')
#define tskSUSPENDED_CHAR ('S')

#ifndef configIDLE_TASK_NAME
#define configIDLE_TASK_NAME "IDLE"
#endif

/* Set in an event item's value while it is used for something other than
   the task's priority (unordered event lists). */
#if configUSE_16_BIT_TICKS == 1
#define taskEVENT_LIST_ITEM_VALUE_IN_USE 0x8000U
#else
// A priority p is stored in the event item as configMAX_PRIORITIES - p, a small number that leaves
// the top bit clear. That bit can therefore mark values that carry something else, and the
// priority functions test it before they overwrite the value.
#define taskEVENT_LIST_ITEM_VALUE_IN_USE 0x80000000UL
#endif

/* The stack scan reads raw memory of other tasks' stacks on purpose. */
#if defined(__SANITIZE_ADDRESS__)
#define tskNO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define tskNO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
#endif
#endif
#ifndef tskNO_SANITIZE_ADDRESS
#define tskNO_SANITIZE_ADDRESS
#endif

/* Application hooks, called by these names (the configuration may rename them). */
#if (configUSE_TICK_HOOK > 0)
void vApplicationTickHook(void);
#endif
#if (configCHECK_FOR_STACK_OVERFLOW > 0)
void vApplicationStackOverflowHook(TaskHandle_t xTask, char *pcTaskName);
#endif

/* ------------------------------------------------------------------------- */
/* Task record. Field order is fixed: the port and debuggers read it. */
typedef struct tskTaskControlBlock {
  volatile StackType_t
      *pxTopOfStack; /* stack pointer saved at the last switch-out; must stay first */
#if (portUSING_MPU_WRAPPERS == 1)
  xMPU_SETTINGS xMPUSettings;
#endif
  // A task has one state item, so it can be in one state list at a time and must be removed from
  // the old list before it is inserted elsewhere. While the task is delayed, the item's value is
  // its wake time.
  ListItem_t xStateListItem; /* in a ready, delayed or suspended list */
  // A NULL container here means that the task waits on no object. The same item also links a task
  // into xPendingReadyList, so it must be out of its event list before it goes there.
  ListItem_t xEventListItem; /* in the list of an object the task waits for */
  // The effective priority, which may be above uxBasePriority while a mutex is held. It is also
  // the index of the ready list that holds the task, so for a ready task it must change together
  // with a move between lists.
  UBaseType_t uxPriority;
  StackType_t *pxStack; /* lowest address of the stack area */
  char pcTaskName[configMAX_TASK_NAME_LEN];
#if ((portSTACK_GROWTH > 0) || (configRECORD_STACK_HIGH_ADDRESS == 1))
  StackType_t *pxEndOfStack; /* highest word, aligned down */
#endif
#if (portCRITICAL_NESTING_IN_TCB == 1)
  UBaseType_t uxCriticalNesting;
#endif
#if (configUSE_TRACE_FACILITY == 1)
  UBaseType_t uxTCBNumber;  /* creation number */
  UBaseType_t uxTaskNumber; /* set by the application */
#endif
#if (configUSE_MUTEXES == 1)
  // The priority the task was given at creation or by vTaskPrioritySet. uxPriority falls back to
  // it when inheritance ends.
  UBaseType_t uxBasePriority;
  // xTaskPriorityDisinherit waits for this count to reach zero before it drops an inherited
  // priority.
  UBaseType_t uxMutexesHeld;
#endif
#if (configUSE_APPLICATION_TASK_TAG == 1)
  TaskHookFunction_t pxTaskTag;
#endif
#if (configNUM_THREAD_LOCAL_STORAGE_POINTERS > 0)
  void *pvThreadLocalStoragePointers[configNUM_THREAD_LOCAL_STORAGE_POINTERS];
#endif
#if (configGENERATE_RUN_TIME_STATS == 1)
  uint32_t ulRunTimeCounter;
#endif
#if (configUSE_TASK_NOTIFICATIONS == 1)
  // The notify action decides how this is used: as a set of bits, as a counter, or as a plain
  // value that is replaced.
  volatile uint32_t ulNotifiedValue;
  volatile uint8_t ucNotifyState;
#endif
#if (tskSTATIC_AND_DYNAMIC_ALLOCATION_POSSIBLE != 0)
  uint8_t ucStaticallyAllocated;
#endif
#if (INCLUDE_xTaskAbortDelay == 1)
  // Set when xTaskAbortDelay takes the task off an event list. xTaskCheckForTimeOut reads it,
  // clears it and reports a timeout, so an aborted wait ends like an expired one.
  uint8_t ucDelayAborted;
#endif
} tskTCB;

typedef tskTCB TCB_t;

// This compares sizes only. Two fields that swap places would still pass, so a change to the
// record needs the same change in StaticTask_t by hand.
static_assert(sizeof(TCB_t) == sizeof(StaticTask_t), "StaticTask_t must mirror the task record");

/* The running task (or, before the start, the one that will run first). */
PRIVILEGED_DATA TCB_t *volatile pxCurrentTCB = NULL;

/* Ready lists, one per priority. */
PRIVILEGED_DATA static List_t pxReadyTasksLists[configMAX_PRIORITIES];
/* Two delayed lists: wake times that have not wrapped, and those past the
   next wrap of the tick count; they swap roles when the count wraps. */
PRIVILEGED_DATA static List_t xDelayedTaskList1;
PRIVILEGED_DATA static List_t xDelayedTaskList2;
PRIVILEGED_DATA static List_t *volatile pxDelayedTaskList;
PRIVILEGED_DATA static List_t *volatile pxOverflowDelayedTaskList;
/* Tasks readied while the scheduler was suspended (by their event items). */
PRIVILEGED_DATA static List_t xPendingReadyList;

#if (INCLUDE_vTaskDelete == 1)
PRIVILEGED_DATA static List_t xTasksWaitingTermination;
PRIVILEGED_DATA static volatile UBaseType_t uxDeletedTasksWaitingCleanUp = (UBaseType_t)0U;
#endif

#if (INCLUDE_vTaskSuspend == 1)
/* Suspended tasks and tasks waiting without a time limit. */
PRIVILEGED_DATA static List_t xSuspendedTaskList;
#endif

PRIVILEGED_DATA static volatile UBaseType_t uxCurrentNumberOfTasks = (UBaseType_t)0U;
PRIVILEGED_DATA static volatile TickType_t xTickCount = (TickType_t)configINITIAL_TICK_COUNT;
/* Upper bound of the highest non-empty ready list, lowered lazily. */
PRIVILEGED_DATA static volatile UBaseType_t uxTopReadyPriority = tskIDLE_PRIORITY;
PRIVILEGED_DATA static volatile BaseType_t xSchedulerRunning = pdFALSE;
/* Ticks that arrived while the scheduler was suspended. */
PRIVILEGED_DATA static volatile UBaseType_t uxPendedTicks = (UBaseType_t)0U;
PRIVILEGED_DATA static volatile BaseType_t xYieldPending = pdFALSE;
PRIVILEGED_DATA static volatile BaseType_t xNumOfOverflows = (BaseType_t)0;
PRIVILEGED_DATA static UBaseType_t uxTaskNumber = (UBaseType_t)0U;
PRIVILEGED_DATA static volatile TickType_t xNextTaskUnblockTime = (TickType_t)0U;
PRIVILEGED_DATA static TaskHandle_t xIdleTaskHandle = NULL;
/* Nesting depth of vTaskSuspendAll. */
PRIVILEGED_DATA static volatile UBaseType_t uxSchedulerSuspended = (UBaseType_t)pdFALSE;

/* ------------------------------------------------------------------------- */
/* Ready-list selection, generic method. */
#if (configUSE_PORT_OPTIMISED_TASK_SELECTION == 0)

#define taskRECORD_READY_PRIORITY(uxPriority)                                                      \
  do {                                                                                             \
    if ((uxPriority) > uxTopReadyPriority) {                                                       \
      uxTopReadyPriority = (uxPriority);                                                           \
    }                                                                                              \
  } while (0)

#define taskSELECT_HIGHEST_PRIORITY_TASK()                                                         \
  do {                                                                                             \
    UBaseType_t uxTopPriority = uxTopReadyPriority;                                                \
    while (listLIST_IS_EMPTY(&(pxReadyTasksLists[uxTopPriority]))) {                               \
      configASSERT(uxTopPriority);                                                                 \
      --uxTopPriority;                                                                             \
    }                                                                                              \
    listGET_OWNER_OF_NEXT_ENTRY(pxCurrentTCB, &(pxReadyTasksLists[uxTopPriority]));                \
    uxTopReadyPriority = uxTopPriority;                                                            \
  } while (0)

#define taskRESET_READY_PRIORITY(uxPriority)
#define portRESET_READY_PRIORITY(uxPriority, uxTopReadyPriority)

#else
#error "Port-optimised task selection is not available in this kernel"
#endif

/* Swaps the delayed lists when the tick count wraps. */
#define taskSWITCH_DELAYED_LISTS()                                                                 \
  do {                                                                                             \
    List_t *pxTemp;                                                                                \
    configASSERT((listLIST_IS_EMPTY(pxDelayedTaskList)));                                          \
    pxTemp = pxDelayedTaskList;                                                                    \
    pxDelayedTaskList = pxOverflowDelayedTaskList;                                                 \
    pxOverflowDelayedTaskList = pxTemp;                                                            \
    xNumOfOverflows = xNumOfOverflows + 1;                                                         \
    prvResetNextTaskUnblockTime();                                                                 \
  } while (0)

/* Appends a task to its ready list, behind the others of its priority, with
   `insert` (vListInsertEnd, or prvListInsertEnd where the list moves inline). */
#define prvAddTaskToReadyListWith(insert, pxTCB)                                                   \
  traceMOVED_TASK_TO_READY_STATE(pxTCB);                                                           \
  taskRECORD_READY_PRIORITY((pxTCB)->uxPriority);                                                  \
  insert(&(pxReadyTasksLists[(pxTCB)->uxPriority]), &((pxTCB)->xStateListItem));                   \
  tracePOST_MOVED_TASK_TO_READY_STATE(pxTCB)
#define prvAddTaskToReadyList(pxTCB) prvAddTaskToReadyListWith(vListInsertEnd, pxTCB)

/* NULL means the calling task. */
#define prvGetTCBFromHandle(pxHandle)                                                              \
  (((pxHandle) == NULL) ? (TCB_t *)pxCurrentTCB : (TCB_t *)(pxHandle))

/* ------------------------------------------------------------------------- */
#if (INCLUDE_vTaskSuspend == 1)
static BaseType_t prvTaskIsTaskSuspended(const TaskHandle_t xTask) PRIVILEGED_FUNCTION;
#endif
static void prvInitialiseTaskLists(void) PRIVILEGED_FUNCTION;
static portTASK_FUNCTION_PROTO(prvIdleTask, pvParameters);
static void prvCheckTasksWaitingTermination(void) PRIVILEGED_FUNCTION;
static void
prvAddCurrentTaskToDelayedList(TickType_t xTicksToWait,
                               const BaseType_t xCanBlockIndefinitely) PRIVILEGED_FUNCTION;
#if (configUSE_TRACE_FACILITY == 1)
static UBaseType_t prvListTasksWithinSingleList(TaskStatus_t *pxTaskStatusArray, List_t *pxList,
                                                eTaskState eState) PRIVILEGED_FUNCTION;
#endif
#if (INCLUDE_xTaskGetHandle == 1)
static TCB_t *prvSearchForNameWithinSingleList(List_t *pxList,
                                               const char pcNameToQuery[]) PRIVILEGED_FUNCTION;
#endif
#if ((configUSE_TRACE_FACILITY == 1) || (INCLUDE_uxTaskGetStackHighWaterMark == 1))
static uint16_t prvTaskCheckFreeStackSpace(const uint8_t *pucStackByte) PRIVILEGED_FUNCTION;
#endif
static void prvResetNextTaskUnblockTime(void);
#if ((configUSE_TRACE_FACILITY == 1) && (configUSE_STATS_FORMATTING_FUNCTIONS > 0))
static char *prvWriteNameToBuffer(char *pcBuffer, const char *pcTaskName) PRIVILEGED_FUNCTION;
#endif
static void prvInitialiseNewTask(TaskFunction_t pxTaskCode, const char *const pcName,
                                 const uint32_t ulStackDepth, void *const pvParameters,
                                 UBaseType_t uxPriority, TaskHandle_t *const pxCreatedTask,
                                 TCB_t *pxNewTCB,
                                 const MemoryRegion_t *const xRegions) PRIVILEGED_FUNCTION;
static void prvAddNewTaskToReadyList(TCB_t *pxNewTCB) PRIVILEGED_FUNCTION;
#if (configINCLUDE_FREERTOS_TASK_C_ADDITIONS_H == 1) && defined(FREERTOS_TASKS_C_ADDITIONS_INIT)
static void freertos_tasks_c_additions_init(void) PRIVILEGED_FUNCTION;
#endif

/* ------------------------------------------------------------------------- */
/* Creation */

BaseType_t xTaskCreate(TaskFunction_t pxTaskCode, const char *const pcName,
                       const configSTACK_DEPTH_TYPE usStackDepth, void *const pvParameters,
                       UBaseType_t uxPriority, TaskHandle_t *const pxCreatedTask) {
  TCB_t *pxNewTCB;
  BaseType_t xReturn;
  /* The stack grows down: allocating it first keeps it from growing into the
     task record. */
  const uint32_t ulStackDepth = portSTACK_DEPTH(static_cast<uint32_t>(usStackDepth));
  // The depth counts stack words, not bytes: with 4-byte words, a depth of 128 takes 512 bytes
  // from the heap.
  StackType_t *pxStack = static_cast<StackType_t *>(
      pvPortMalloc((static_cast<size_t>(ulStackDepth)) * sizeof(StackType_t)));
  if (pxStack != NULL) {
    pxNewTCB = static_cast<TCB_t *>(pvPortMalloc(sizeof(TCB_t)));
    if (pxNewTCB != NULL) {
      pxNewTCB->pxStack = pxStack;
    } else {
      // Without the record nothing else would refer to the stack, so it is given back here and a
      // failed creation leaves no memory in use.
      vPortFree(pxStack);
    }
  } else {
    pxNewTCB = NULL;
  }

  if (pxNewTCB != NULL) {
    // The record must be complete before it is linked into a ready list, because from then on an
    // interrupt or another task may cause a switch to it.
    prvInitialiseNewTask(pxTaskCode, pcName, ulStackDepth, pvParameters, uxPriority, pxCreatedTask,
                         pxNewTCB, NULL);
    // The new task may run before this call returns, if the scheduler is running and its priority
    // is higher than the caller's.
    prvAddNewTaskToReadyList(pxNewTCB);
    xReturn = pdPASS;
  } else {
    xReturn = errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
  }
  return xReturn;
}

// Fills in the record and builds the first stack frame, but touches no list and no scheduler
// state, so it needs no critical section. The caller must already have set pxStack, the one field
// that is read here before the record is cleared.
static void prvInitialiseNewTask(TaskFunction_t pxTaskCode, const char *const pcName,
                                 const uint32_t ulStackDepth, void *const pvParameters,
                                 UBaseType_t uxPriority, TaskHandle_t *const pxCreatedTask,
                                 TCB_t *pxNewTCB, const MemoryRegion_t *const xRegions) {
  StackType_t *pxTopOfStack;
  UBaseType_t x;
  (void)xRegions;

  /* Every field starts defined, the stack pointer fields are set below. */
  StackType_t *const pxStack = pxNewTCB->pxStack;
  // Clearing the record also wipes pxStack, which is why the address is kept in a local variable
  // and put back afterwards.
  memset(static_cast<void *>(pxNewTCB), 0, sizeof(TCB_t));
  pxNewTCB->pxStack = pxStack;

#if (tskSET_NEW_STACKS_TO_KNOWN_VALUE == 1)
  // The fill has to come before pxPortInitialiseStack, which writes the first frame into this
  // area. Later, prvTaskCheckFreeStackSpace counts how many of these bytes are still untouched.
  memset(pxNewTCB->pxStack, static_cast<int>(tskSTACK_FILL_BYTE),
         static_cast<size_t>(ulStackDepth) * sizeof(StackType_t));
#endif

#if (portSTACK_GROWTH < 0)
  // Starts at the last word and rounds down to the port's alignment. For a stack at 0x1000 with
  // 128 words of 4 bytes the last word is at 0x11FC, and an 8-byte alignment moves the top to
  // 0x11F8. Rounding up could leave the allocated area.
  pxTopOfStack = pxNewTCB->pxStack + (ulStackDepth - static_cast<uint32_t>(1));
  pxTopOfStack =
      reinterpret_cast<StackType_t *>(reinterpret_cast<portPOINTER_SIZE_TYPE>(pxTopOfStack) &
                                      ~static_cast<portPOINTER_SIZE_TYPE>(portBYTE_ALIGNMENT_MASK));
  configASSERT(((reinterpret_cast<portPOINTER_SIZE_TYPE>(pxTopOfStack) &
                 static_cast<portPOINTER_SIZE_TYPE>(portBYTE_ALIGNMENT_MASK)) == 0UL));
#if (configRECORD_STACK_HIGH_ADDRESS == 1)
  pxNewTCB->pxEndOfStack = pxTopOfStack;
#endif
#else
  pxTopOfStack = pxNewTCB->pxStack;
  pxNewTCB->pxEndOfStack = pxNewTCB->pxStack + (ulStackDepth - static_cast<uint32_t>(1));
#endif

  /* At most configMAX_TASK_NAME_LEN - 1 characters are kept. A missing name
     is stored as an empty one. */
  if (pcName != NULL) {
    // The copy stops at the terminator, so nothing is read beyond the end of a name shorter than
    // the array.
    for (x = static_cast<UBaseType_t>(0); x < static_cast<UBaseType_t>(configMAX_TASK_NAME_LEN);
         x++) {
      pxNewTCB->pcTaskName[x] = pcName[x];
      if (pcName[x] == 0x00)
        break;
    }
  }
  // Ends a name that filled the whole array without a terminator. With an array length of 16, a
  // name of 20 characters keeps its first 15.
  pxNewTCB->pcTaskName[configMAX_TASK_NAME_LEN - 1] = '\0';

  // The priority is used as an index into pxReadyTasksLists, so it must stay below
  // configMAX_PRIORITIES. With 5 priorities, a request for 9 becomes 4.
  if (uxPriority >= static_cast<UBaseType_t>(configMAX_PRIORITIES)) {
    uxPriority = static_cast<UBaseType_t>(configMAX_PRIORITIES) - static_cast<UBaseType_t>(1U);
  }
  pxNewTCB->uxPriority = uxPriority;
#if (configUSE_MUTEXES == 1)
  pxNewTCB->uxBasePriority = uxPriority;
  pxNewTCB->uxMutexesHeld = 0;
#endif

  vListInitialiseItem(&(pxNewTCB->xStateListItem));
  vListInitialiseItem(&(pxNewTCB->xEventListItem));
  listSET_LIST_ITEM_OWNER(&(pxNewTCB->xStateListItem), pxNewTCB);
  /* Event lists are sorted by value: the highest priority comes first. */
  listSET_LIST_ITEM_VALUE(&(pxNewTCB->xEventListItem),
                          static_cast<TickType_t>(configMAX_PRIORITIES) -
                              static_cast<TickType_t>(uxPriority));
  listSET_LIST_ITEM_OWNER(&(pxNewTCB->xEventListItem), pxNewTCB);

#if (configUSE_TASK_NOTIFICATIONS == 1)
  pxNewTCB->ulNotifiedValue = 0;
  pxNewTCB->ucNotifyState = taskNOT_WAITING_NOTIFICATION;
#endif
#if (INCLUDE_xTaskAbortDelay == 1)
  pxNewTCB->ucDelayAborted = pdFALSE;
#endif

  // The port lays out the stack as if the task had already been switched out, with its entry point
  // and argument in place. The first switch to the task can then use the same restore path as any
  // later one.
  pxNewTCB->pxTopOfStack = pxPortInitialiseStack(pxTopOfStack, pxTaskCode, pvParameters);

  /* Visible before the task can run. */
  if (pxCreatedTask != NULL)
    *pxCreatedTask = static_cast<TaskHandle_t>(pxNewTCB);
}

// Links a finished record into the scheduler's state. The lists, the task count and pxCurrentTCB
// change inside one critical section, so an interrupt cannot meet a task that is counted but not
// yet listed.
static void prvAddNewTaskToReadyList(TCB_t *pxNewTCB) {
  taskENTER_CRITICAL();
  {
    uxCurrentNumberOfTasks = uxCurrentNumberOfTasks + 1;
    if (pxCurrentTCB == NULL) {
      // pxCurrentTCB is also NULL when all existing tasks were suspended before the start. The
      // count tells that case from the very first creation, because initialising the lists again
      // would lose the tasks in them.
      pxCurrentTCB = pxNewTCB;
      if (uxCurrentNumberOfTasks == static_cast<UBaseType_t>(1)) {
        /* First task ever: the lists come to life now. */
        prvInitialiseTaskLists();
      }
    } else {
      /* Before the start the last-created task of the highest priority is
         the one that runs first. */
      if (xSchedulerRunning == pdFALSE) {
        // The comparison includes equality, so the later of two equal tasks wins. If tasks of
        // priority 2, 3 and 3 are created in that order, the third one runs first.
        if (pxCurrentTCB->uxPriority <= pxNewTCB->uxPriority)
          pxCurrentTCB = pxNewTCB;
      }
    }
    uxTaskNumber++;
#if (configUSE_TRACE_FACILITY == 1)
    pxNewTCB->uxTCBNumber = uxTaskNumber;
#endif
    traceTASK_CREATE(pxNewTCB);
    // This must follow the list initialisation above, since the first task goes into a list that
    // was not usable before it.
    prvAddTaskToReadyList(pxNewTCB);
    portSETUP_TCB(pxNewTCB);
  }
  taskEXIT_CRITICAL();

  if (xSchedulerRunning != pdFALSE) {
    // A new task of equal priority does not displace the running one. It waits at the end of the
    // ready list for its turn.
    if (pxCurrentTCB->uxPriority < pxNewTCB->uxPriority)
      taskYIELD_IF_USING_PREEMPTION();
  }
}

/* ------------------------------------------------------------------------- */
/* Delays */

#if (INCLUDE_vTaskDelayUntil == 1)
void vTaskDelayUntil(TickType_t *const pxPreviousWakeTime, const TickType_t xTimeIncrement) {
  TickType_t xTimeToWake;
  BaseType_t xAlreadyYielded, xShouldDelay = pdFALSE;

  configASSERT(pxPreviousWakeTime);
  configASSERT((xTimeIncrement > 0U));
  configASSERT(uxSchedulerSuspended == 0);

  // With the scheduler suspended the tick count cannot move between the snapshot and the insertion
  // into the delayed list, so the decision and the wake time rest on the same moment.
  vTaskSuspendAll();
  {
    const TickType_t xConstTickCount = xTickCount;
    // The wake time is counted from the previous wake time and not from now, so a late call does
    // not shift the rhythm. With a previous time of 100, an increment of 50 and a count of 120,
    // the task sleeps 30 ticks until 150.
    xTimeToWake = *pxPreviousWakeTime + xTimeIncrement;
    // Example with a 16-bit count: the previous time is 65530, the increment is 20, so the wake
    // time wraps to 14. At count 5 the wake time lies ahead and the task waits 9 ticks. At count
    // 20 it has passed and there is no wait.
    if (xConstTickCount < *pxPreviousWakeTime) {
      /* The tick count wrapped since the last call: only a wake time that
         wrapped too and still lies ahead means a delay. */
      if ((xTimeToWake < *pxPreviousWakeTime) && (xTimeToWake > xConstTickCount))
        xShouldDelay = pdTRUE;
    } else {
      // The count has not wrapped here. A wake time that has wrapped must lie ahead, and one that
      // has not wrapped lies ahead if it is greater than the count. With a wake time of 150 and a
      // count of 170 the task goes on without a delay.
      if ((xTimeToWake < *pxPreviousWakeTime) || (xTimeToWake > xConstTickCount))
        xShouldDelay = pdTRUE;
    }
    *pxPreviousWakeTime = xTimeToWake;
    if (xShouldDelay != pdFALSE) {
      traceTASK_DELAY_UNTIL(xTimeToWake);
      // The helper expects a relative time and adds the tick count again. The unsigned difference
      // stays right across a wrap.
      prvAddCurrentTaskToDelayedList(xTimeToWake - xConstTickCount, pdFALSE);
    }
  }
  // A switch may already have taken place inside this call. Its result prevents a second yield,
  // which would give away the processor once more after the task has come back.
  xAlreadyYielded = xTaskResumeAll();
  /* Yields even when no delay was needed. */
  if (xAlreadyYielded == pdFALSE)
    portYIELD_WITHIN_API();
}
#endif

#if (INCLUDE_vTaskDelay == 1)
// The delay counts from the moment of the call, so a loop built on it has a period longer than the
// delay by its own run time. vTaskDelayUntil keeps a fixed period instead.
void vTaskDelay(const TickType_t xTicksToDelay) {
  BaseType_t xAlreadyYielded = pdFALSE;
  if (xTicksToDelay > static_cast<TickType_t>(0U)) {
    configASSERT(uxSchedulerSuspended == 0);
    vTaskSuspendAll();
    {
      traceTASK_DELAY();
      // Because of pdFALSE, even portMAX_DELAY is a finite delay here: the task gets a wake time
      // and does not go to the suspended list.
      prvAddCurrentTaskToDelayedList(xTicksToDelay, pdFALSE);
    }
    xAlreadyYielded = xTaskResumeAll();
  }
  /* A zero delay is a plain yield. */
  if (xAlreadyYielded == pdFALSE)
    portYIELD_WITHIN_API();
}
#endif

#if (INCLUDE_xTaskAbortDelay == 1)
// Ends a task's wait early, whatever it waits for: a delay, an object or a notification. A task
// that is ready, running or suspended is left alone and pdFAIL is returned.
BaseType_t xTaskAbortDelay(TaskHandle_t xTask) {
  TCB_t *pxTCB = static_cast<TCB_t *>(xTask);
  BaseType_t xReturn;

  configASSERT(pxTCB);
  vTaskSuspendAll();
  {
    if (eTaskGetState(xTask) == eBlocked) {
      xReturn = pdPASS;
      (void)uxListRemove(&(pxTCB->xStateListItem));
      /* An interrupt may touch event lists even with the scheduler suspended. */
      taskENTER_CRITICAL();
      {
        // A plain delay or a notification wait uses no event list. The item is then unlinked,
        // removing it would be wrong, and the abort flag stays clear.
        if (listLIST_ITEM_CONTAINER(&(pxTCB->xEventListItem)) != NULL) {
          (void)uxListRemove(&(pxTCB->xEventListItem));
          pxTCB->ucDelayAborted = pdTRUE;
        }
      }
      taskEXIT_CRITICAL();
      prvAddTaskToReadyList(pxTCB);
#if (configUSE_PREEMPTION == 1)
      // No switch can happen while the scheduler is suspended. The flag makes xTaskResumeAll below
      // carry it out.
      if (pxTCB->uxPriority > pxCurrentTCB->uxPriority)
        xYieldPending = pdTRUE;
#endif
    } else {
      xReturn = pdFAIL;
    }
  }
  (void)xTaskResumeAll();
  return xReturn;
}
#endif

// Moves the running task from its ready list to a waiting list. The task goes on running until the
// caller yields or resumes the scheduler. The caller must keep the lists from changing meanwhile,
// with the scheduler suspended or in a critical section.
static void prvAddCurrentTaskToDelayedList(TickType_t xTicksToWait,
                                           const BaseType_t xCanBlockIndefinitely) {
  TickType_t xTimeToWake;
  const TickType_t xConstTickCount = xTickCount;

#if (INCLUDE_xTaskAbortDelay == 1)
  pxCurrentTCB->ucDelayAborted = pdFALSE;
#endif
  // uxListRemove returns the number of items left, so zero means that this ready list has just
  // become empty. The removal must come first because the same item is linked into the waiting
  // list below.
  if (uxListRemove(&(pxCurrentTCB->xStateListItem)) == static_cast<UBaseType_t>(0)) {
    portRESET_READY_PRIORITY(pxCurrentTCB->uxPriority, uxTopReadyPriority);
  }

#if (INCLUDE_vTaskSuspend == 1)
  // Both conditions are needed. Waits on objects and notifications pass pdTRUE and may last
  // forever, while the delay functions pass pdFALSE and get a wake time for any number of ticks.
  if ((xTicksToWait == portMAX_DELAY) && (xCanBlockIndefinitely != pdFALSE)) {
    /* Waiting without a time limit: no wake time at all. */
    vListInsertEnd(&xSuspendedTaskList, &(pxCurrentTCB->xStateListItem));
  } else
#endif
  {
    (void)xCanBlockIndefinitely;
    xTimeToWake = xConstTickCount + xTicksToWait;
    // The value has to be set before the insertion, because vListInsert sorts by it. The tick
    // depends on the head of the list being the earliest wake time.
    listSET_LIST_ITEM_VALUE(&(pxCurrentTCB->xStateListItem), xTimeToWake);
    // With a 16-bit count at 65000 and a wait of 1000 ticks, the wake time is 464. It is smaller
    // than the count, so it belongs to the next round. In the current list it would sort to the
    // front and be taken as already due.
    if (xTimeToWake < xConstTickCount) {
      /* Wrapped: woken after the next wrap of the tick count. */
      vListInsert(pxOverflowDelayedTaskList, &(pxCurrentTCB->xStateListItem));
    } else {
      vListInsert(pxDelayedTaskList, &(pxCurrentTCB->xStateListItem));
      // Waits in the overflow list skip this step, since their times mean nothing until the lists
      // swap. The swap then computes the value anew.
      if (xTimeToWake < xNextTaskUnblockTime)
        xNextTaskUnblockTime = xTimeToWake;
    }
  }
}

/* ------------------------------------------------------------------------- */
/* Priorities */

#if (INCLUDE_uxTaskPriorityGet == 1)
UBaseType_t uxTaskPriorityGet(TaskHandle_t xTask) {
  UBaseType_t uxReturn;
  taskENTER_CRITICAL();
  {
    // For a NULL handle this reads the calling task's own record.
    TCB_t *pxTCB = prvGetTCBFromHandle(xTask);
    uxReturn = pxTCB->uxPriority;
  }
  taskEXIT_CRITICAL();
  return uxReturn;
}

// For use in interrupts, where NULL means the task that was interrupted. The previous mask is
// saved and put back, so the call leaves the mask as it found it.
UBaseType_t uxTaskPriorityGetFromISR(TaskHandle_t xTask) {
  UBaseType_t uxReturn, uxSavedInterruptState;
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
  uxSavedInterruptState = portSET_INTERRUPT_MASK_FROM_ISR();
  {
    TCB_t *pxTCB = prvGetTCBFromHandle(xTask);
    uxReturn = pxTCB->uxPriority;
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptState);
  return uxReturn;
}
#endif

#if (INCLUDE_vTaskPrioritySet == 1)
void vTaskPrioritySet(TaskHandle_t xTask, UBaseType_t uxNewPriority) {
  TCB_t *pxTCB;
  UBaseType_t uxCurrentBasePriority, uxPriorityUsedOnEntry;
  BaseType_t xYieldRequired = pdFALSE;

  configASSERT((uxNewPriority < configMAX_PRIORITIES));
  if (uxNewPriority >= static_cast<UBaseType_t>(configMAX_PRIORITIES)) {
    uxNewPriority = static_cast<UBaseType_t>(configMAX_PRIORITIES) - static_cast<UBaseType_t>(1U);
  }

  taskENTER_CRITICAL();
  {
    pxTCB = prvGetTCBFromHandle(xTask);
    traceTASK_PRIORITY_SET(pxTCB, uxNewPriority);
#if (configUSE_MUTEXES == 1)
    // The comparison uses the base priority, because an inherited one is only temporary. If a task
    // with base 2 has inherited 5 and is set to 3, the base becomes 3 while the task keeps running
    // at 5 until its mutexes are returned.
    uxCurrentBasePriority = pxTCB->uxBasePriority;
#else
    uxCurrentBasePriority = pxTCB->uxPriority;
#endif
    if (uxCurrentBasePriority != uxNewPriority) {
      if (uxNewPriority > uxCurrentBasePriority) {
        if (pxTCB != pxCurrentTCB) {
          // Equality counts as well, so a task raised to the running task's level also causes a
          // yield.
          if (uxNewPriority >= pxCurrentTCB->uxPriority)
            xYieldRequired = pdTRUE;
        }
        /* Raising the running task: it already is the highest. */
      } else if (pxTCB == pxCurrentTCB) {
        /* Lowering the running task may let another run. */
        xYieldRequired = pdTRUE;
      }

      // Kept because uxPriority may change below, while the task is still linked into the ready
      // list of its old priority.
      uxPriorityUsedOnEntry = pxTCB->uxPriority;
#if (configUSE_MUTEXES == 1)
      /* An inherited priority stays until the mutexes are given back. */
      if (pxTCB->uxBasePriority == pxTCB->uxPriority)
        pxTCB->uxPriority = uxNewPriority;
      pxTCB->uxBasePriority = uxNewPriority;
#else
      pxTCB->uxPriority = uxNewPriority;
#endif
      // The value is refreshed so that the next sorted wait uses the new priority. If the top bit
      // is set, it holds data of an unordered event list and must survive until
      // uxTaskResetEventItemValue reads it.
      if ((listGET_LIST_ITEM_VALUE(&(pxTCB->xEventListItem)) & taskEVENT_LIST_ITEM_VALUE_IN_USE) ==
          0UL) {
        listSET_LIST_ITEM_VALUE(&(pxTCB->xEventListItem),
                                static_cast<TickType_t>(configMAX_PRIORITIES) -
                                    static_cast<TickType_t>(uxNewPriority));
      }
      // Only a ready task has to change lists; a blocked or suspended one picks up its new
      // priority when it is readied. The task goes to the end of its list, even if its effective
      // priority stayed the same.
      if (listIS_CONTAINED_WITHIN(&(pxReadyTasksLists[uxPriorityUsedOnEntry]),
                                  &(pxTCB->xStateListItem)) != pdFALSE) {
        if (uxListRemove(&(pxTCB->xStateListItem)) == static_cast<UBaseType_t>(0)) {
          portRESET_READY_PRIORITY(uxPriorityUsedOnEntry, uxTopReadyPriority);
        }
        prvAddTaskToReadyList(pxTCB);
      }
      if (xYieldRequired != pdFALSE)
        taskYIELD_IF_USING_PREEMPTION();
      (void)uxPriorityUsedOnEntry;
    }
  }
  taskEXIT_CRITICAL();
}
#endif

/* ------------------------------------------------------------------------- */
/* Suspension */

#if (INCLUDE_vTaskSuspend == 1)
void vTaskSuspend(TaskHandle_t xTaskToSuspend) {
  TCB_t *pxTCB;

  taskENTER_CRITICAL();
  {
    // The task may be ready, blocked or already suspended. It is taken out of whatever state list
    // and event list it is in, so a wait in progress is given up and not continued after the
    // resume.
    pxTCB = prvGetTCBFromHandle(xTaskToSuspend);
    traceTASK_SUSPEND(pxTCB);
    if (uxListRemove(&(pxTCB->xStateListItem)) == static_cast<UBaseType_t>(0)) {
      taskRESET_READY_PRIORITY(pxTCB->uxPriority);
    }
    if (listLIST_ITEM_CONTAINER(&(pxTCB->xEventListItem)) != NULL)
      (void)uxListRemove(&(pxTCB->xEventListItem));
    vListInsertEnd(&xSuspendedTaskList, &(pxTCB->xStateListItem));
#if (configUSE_TASK_NOTIFICATIONS == 1)
    // If the waiting state stayed, a later notification would take the task for a blocked one and
    // move it to a ready list, which would undo the suspension.
    if (pxTCB->ucNotifyState == taskWAITING_NOTIFICATION)
      pxTCB->ucNotifyState = taskNOT_WAITING_NOTIFICATION;
#endif
  }
  taskEXIT_CRITICAL();

  if (xSchedulerRunning != pdFALSE) {
    /* The suspended task may have been the next to wake. */
    taskENTER_CRITICAL();
    { prvResetNextTaskUnblockTime(); }
    taskEXIT_CRITICAL();
  }

  if (pxTCB == pxCurrentTCB) {
    if (xSchedulerRunning != pdFALSE) {
      // A task that suspends itself must give up the processor at once, which is impossible while
      // the scheduler is suspended.
      configASSERT(uxSchedulerSuspended == 0);
      portYIELD_WITHIN_API();
    } else {
      /* Before the start: choose another first task, if there is one. */
      if (listCURRENT_LIST_LENGTH(&xSuspendedTaskList) == uxCurrentNumberOfTasks) {
        // No task is left that could run. The next task to be created finds NULL in
        // prvAddNewTaskToReadyList and becomes the current one.
        pxCurrentTCB = NULL;
      } else {
        // The suspended task has left its ready list by now, so the selection finds a different
        // one.
        vTaskSwitchContext();
      }
    }
  }
}

// The suspended list also holds tasks that wait without a limit, so membership alone is not
// enough. The caller must keep interrupts from changing the lists between the three tests.
static BaseType_t prvTaskIsTaskSuspended(const TaskHandle_t xTask) {
  BaseType_t xReturn = pdFALSE;
  const TCB_t *const pxTCB = static_cast<const TCB_t *>(xTask);

  configASSERT(xTask);
  /* Suspended, not readied from an interrupt meanwhile, and not waiting on
     an object without time limit. */
  if (listIS_CONTAINED_WITHIN(&xSuspendedTaskList, &(pxTCB->xStateListItem)) != pdFALSE) {
    // A task resumed from an interrupt while the scheduler is suspended keeps its state item in
    // the suspended list until xTaskResumeAll. Without this test, a second resume would insert its
    // event item again while it is still linked.
    if (listIS_CONTAINED_WITHIN(&xPendingReadyList, &(pxTCB->xEventListItem)) == pdFALSE) {
      // An unlinked item has NULL as its container, so this asks whether the task waits on no
      // object at all.
      if (listIS_CONTAINED_WITHIN(NULL, &(pxTCB->xEventListItem)) != pdFALSE)
        xReturn = pdTRUE;
    }
  }
  return xReturn;
}

void vTaskResume(TaskHandle_t xTaskToResume) {
  TCB_t *const pxTCB = static_cast<TCB_t *>(xTaskToResume);

  configASSERT(xTaskToResume);
  // The running task cannot be suspended, so there is nothing to resume for it.
  if ((pxTCB != NULL) && (pxTCB != pxCurrentTCB)) {
    taskENTER_CRITICAL();
    {
      // Suspensions are not counted: one resume ends any number of vTaskSuspend calls. A task that
      // is not suspended is left as it is.
      if (prvTaskIsTaskSuspended(pxTCB) != pdFALSE) {
        traceTASK_RESUME(pxTCB);
        (void)uxListRemove(&(pxTCB->xStateListItem));
        prvAddTaskToReadyList(pxTCB);
        if (pxTCB->uxPriority >= pxCurrentTCB->uxPriority)
          taskYIELD_IF_USING_PREEMPTION();
      }
    }
    taskEXIT_CRITICAL();
  }
}
#endif

#if ((INCLUDE_xTaskResumeFromISR == 1) && (INCLUDE_vTaskSuspend == 1))
// The result tells the handler whether to request a switch on its way out. pdFALSE also covers a
// task that was not suspended and a resume put off because the scheduler is suspended.
BaseType_t xTaskResumeFromISR(TaskHandle_t xTaskToResume) {
  BaseType_t xYieldRequired = pdFALSE;
  TCB_t *const pxTCB = static_cast<TCB_t *>(xTaskToResume);
  UBaseType_t uxSavedInterruptStatus;

  configASSERT(xTaskToResume);
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();

  uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
  {
    if (prvTaskIsTaskSuspended(pxTCB) != pdFALSE) {
      traceTASK_RESUME_FROM_ISR(pxTCB);
      if (uxSchedulerSuspended == static_cast<UBaseType_t>(pdFALSE)) {
        // In the other branch the priorities are compared later, when xTaskResumeAll empties the
        // pending-ready list.
        if (pxTCB->uxPriority >= pxCurrentTCB->uxPriority)
          xYieldRequired = pdTRUE;
        (void)uxListRemove(&(pxTCB->xStateListItem));
        prvAddTaskToReadyList(pxTCB);
      } else {
        /* The ready lists are off limits: the resume finishes in xTaskResumeAll. */
        vListInsertEnd(&(xPendingReadyList), &(pxTCB->xEventListItem));
      }
    }
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
  return xYieldRequired;
}
#endif

/* ------------------------------------------------------------------------- */
/* Scheduler */

void vTaskStartScheduler(void) {
  BaseType_t xReturn;

  // The idle task is at the lowest priority and does not block, so the selection always finds a
  // ready task even when the application's tasks all wait.
  xReturn = xTaskCreate(prvIdleTask, configIDLE_TASK_NAME, configMINIMAL_STACK_SIZE, NULL,
                        (tskIDLE_PRIORITY | portPRIVILEGE_BIT), &xIdleTaskHandle);

  if (xReturn == pdPASS) {
#if (configINCLUDE_FREERTOS_TASK_C_ADDITIONS_H == 1) && defined(FREERTOS_TASKS_C_ADDITIONS_INIT)
    freertos_tasks_c_additions_init();
#endif
    /* Masked here, unmasked when the first task starts. */
    portDISABLE_INTERRUPTS();
    // No task has run yet, so none can be delayed. The first task to delay lowers this value
    // through the comparison in prvAddCurrentTaskToDelayedList.
    xNextTaskUnblockTime = portMAX_DELAY;
    // Set before the port starts the first task, because creation and suspension treat
    // pxCurrentTCB as a mere candidate while this is pdFALSE.
    xSchedulerRunning = pdTRUE;
    xTickCount = static_cast<TickType_t>(0U);
    portCONFIGURE_TIMER_FOR_RUN_TIME_STATS();
    if (xPortStartScheduler() != pdFALSE) {
      /* Does not return while the scheduler runs. */
    } else {
      /* Only after vTaskEndScheduler. */
    }
  } else {
    /* The heap could not hold the idle task. */
    configASSERT(xReturn != errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY);
  }
  (void)xIdleTaskHandle;
}

void vTaskEndScheduler(void) {
  portDISABLE_INTERRUPTS();
  xSchedulerRunning = pdFALSE;
  vPortEndScheduler();
}

// Stops task switches but not interrupts. Calls nest, and each needs its own xTaskResumeAll. The
// running task must not block in between, since no other task could take over.
void vTaskSuspendAll(void) {
  /* No critical section: the count is only changed by the running task and
     read back by interrupts. */
  uxSchedulerSuspended = uxSchedulerSuspended + 1;
}

// Undoes one vTaskSuspendAll. The outermost call then finishes the work that had to wait: first
// the tasks readied by interrupts, then the missed ticks, and last the switch. pdTRUE means that
// the switch has been requested here, so the caller need not yield itself.
BaseType_t xTaskResumeAll(void) {
  TCB_t *pxTCB = NULL;
  BaseType_t xAlreadyYielded = pdFALSE;

  configASSERT(uxSchedulerSuspended);

  /* An interrupt may add to the pending-ready list meanwhile. */
  taskENTER_CRITICAL();
  {
    uxSchedulerSuspended = uxSchedulerSuspended - 1;
    if (uxSchedulerSuspended == static_cast<UBaseType_t>(pdFALSE)) {
      if (uxCurrentNumberOfTasks > static_cast<UBaseType_t>(0U)) {
        // Tasks in this list are linked by their event items, while their state items are still in
        // a delayed or suspended list. Both links must go before the task can enter a ready list.
        while (listLIST_IS_EMPTY(&xPendingReadyList) == pdFALSE) {
          pxTCB = static_cast<TCB_t *>(listGET_OWNER_OF_HEAD_ENTRY((&xPendingReadyList)));
          (void)uxListRemove(&(pxTCB->xEventListItem));
          (void)uxListRemove(&(pxTCB->xStateListItem));
          prvAddTaskToReadyList(pxTCB);
          if (pxTCB->uxPriority >= pxCurrentTCB->uxPriority)
            xYieldPending = pdTRUE;
        }
        if (pxTCB != NULL) {
          /* A task woken while suspended may have held the earliest wake time. */
          prvResetNextTaskUnblockTime();
        }

        /* Replay the ticks held back; the tick hook already ran for them. */
        {
          // Three ticks held back at count 100 are replayed as 101, 102 and 103. Going one by one
          // wakes the tasks due at each step and swaps the delayed lists if the count wraps on the
          // way.
          UBaseType_t uxPendedCounts = uxPendedTicks;
          if (uxPendedCounts > static_cast<UBaseType_t>(0U)) {
            do {
              if (xTaskIncrementTick() != pdFALSE)
                xYieldPending = pdTRUE;
              --uxPendedCounts;
            } while (uxPendedCounts > static_cast<UBaseType_t>(0U));
            // Cleared after the loop and not inside it, because xTaskIncrementTick takes a
            // non-zero count as the sign of a replay and then leaves out the tick hook.
            uxPendedTicks = 0;
          }
        }

        if (xYieldPending != pdFALSE) {
#if (configUSE_PREEMPTION != 0)
          xAlreadyYielded = pdTRUE;
#endif
          taskYIELD_IF_USING_PREEMPTION();
        }
      }
    }
  }
  taskEXIT_CRITICAL();
  return xAlreadyYielded;
}

TickType_t xTaskGetTickCount(void) {
  TickType_t xTicks;
  // Needed where a tick count is wider than the processor can read in one access. An interrupt
  // between two partial reads could otherwise give a mix of the old and the new count.
  portTICK_TYPE_ENTER_CRITICAL();
  { xTicks = xTickCount; }
  portTICK_TYPE_EXIT_CRITICAL();
  return xTicks;
}

TickType_t xTaskGetTickCountFromISR(void) {
  TickType_t xReturn;
  UBaseType_t uxSavedInterruptStatus;
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
  uxSavedInterruptStatus = portTICK_TYPE_SET_INTERRUPT_MASK_FROM_ISR();
  { xReturn = xTickCount; }
  portTICK_TYPE_CLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
  return xReturn;
}

UBaseType_t uxTaskGetNumberOfTasks(void) { return uxCurrentNumberOfTasks; }

char *pcTaskGetName(TaskHandle_t xTaskToQuery) {
  TCB_t *pxTCB = prvGetTCBFromHandle(xTaskToQuery);
  configASSERT(pxTCB);
  // The pointer leads into the task record itself, so the text lives as long as the record and
  // must not be changed through it.
  return &(pxTCB->pcTaskName[0]);
}

#if (INCLUDE_xTaskGetHandle == 1)
// Walks once round the circular list and compares names. The walk moves the list's own index, so
// the caller has to keep the scheduler suspended.
static TCB_t *prvSearchForNameWithinSingleList(List_t *pxList, const char pcNameToQuery[]) {
  TCB_t *pxNextTCB, *pxFirstTCB, *pxReturn = NULL;
  UBaseType_t x;
  char cNextChar;
  BaseType_t xBreakLoop;

  if (listCURRENT_LIST_LENGTH(pxList) > static_cast<UBaseType_t>(0)) {
    // This entry is only remembered as the end mark. The loop starts with the one after it and
    // checks the mark last; with a single task both are the same entry, which is checked once.
    listGET_OWNER_OF_NEXT_ENTRY(pxFirstTCB, pxList);
    do {
      listGET_OWNER_OF_NEXT_ENTRY(pxNextTCB, pxList);
      xBreakLoop = pdFALSE;
      // A match needs equal characters up to and including the terminator, so a query of "ab" does
      // not find a task named "abc".
      for (x = static_cast<UBaseType_t>(0); x < static_cast<UBaseType_t>(configMAX_TASK_NAME_LEN);
           x++) {
        cNextChar = pxNextTCB->pcTaskName[x];
        if (cNextChar != pcNameToQuery[x]) {
          xBreakLoop = pdTRUE;
        } else if (cNextChar == 0x00) {
          pxReturn = pxNextTCB;
          xBreakLoop = pdTRUE;
        }
        if (xBreakLoop != pdFALSE)
          break;
      }
      if (pxReturn != NULL)
        break;
    } while (pxNextTCB != pxFirstTCB);
  }
  return pxReturn;
}

TaskHandle_t xTaskGetHandle(const char *pcNameToQuery) {
  UBaseType_t uxQueue = configMAX_PRIORITIES;
  TCB_t *pxTCB;

  configASSERT(pcNameToQuery != NULL);
  // A longer name could not match, since stored names are cut to this length.
  configASSERT(strlen(pcNameToQuery) < configMAX_TASK_NAME_LEN);

  vTaskSuspendAll();
  {
    do {
      // Goes from the highest priority to the lowest and stops at the first match. If several
      // tasks share a name, the result depends on the state and priority they have at that moment.
      uxQueue--;
      pxTCB = prvSearchForNameWithinSingleList(&pxReadyTasksLists[uxQueue], pcNameToQuery);
      if (pxTCB != NULL)
        break;
    } while (uxQueue > static_cast<UBaseType_t>(tskIDLE_PRIORITY));
    if (pxTCB == NULL)
      pxTCB = prvSearchForNameWithinSingleList(pxDelayedTaskList, pcNameToQuery);
    if (pxTCB == NULL)
      pxTCB = prvSearchForNameWithinSingleList(pxOverflowDelayedTaskList, pcNameToQuery);
#if (INCLUDE_vTaskSuspend == 1)
    if (pxTCB == NULL)
      pxTCB = prvSearchForNameWithinSingleList(&xSuspendedTaskList, pcNameToQuery);
#endif
  }
  (void)xTaskResumeAll();
  return static_cast<TaskHandle_t>(pxTCB);
}
#endif

#if (configUSE_TRACE_FACILITY == 1)
// Fills one entry per task and returns the number of entries. If the array is too small for all
// tasks, nothing is written and the result is 0. The scheduler stays suspended throughout, so no
// task can move from one list to another and be missed or listed twice.
UBaseType_t uxTaskGetSystemState(TaskStatus_t *const pxTaskStatusArray,
                                 const UBaseType_t uxArraySize, uint32_t *const pulTotalRunTime) {
  UBaseType_t uxTask = 0, uxQueue = configMAX_PRIORITIES;

  vTaskSuspendAll();
  {
    if (uxArraySize >= uxCurrentNumberOfTasks) {
      do {
        uxQueue--;
        // The running sum is both the count so far and the place where the next list begins to
        // write. An empty list adds 0.
        uxTask += prvListTasksWithinSingleList(&(pxTaskStatusArray[uxTask]),
                                               &(pxReadyTasksLists[uxQueue]), eReady);
      } while (uxQueue > static_cast<UBaseType_t>(tskIDLE_PRIORITY));
      uxTask += prvListTasksWithinSingleList(&(pxTaskStatusArray[uxTask]),
                                             const_cast<List_t *>(pxDelayedTaskList), eBlocked);
      uxTask += prvListTasksWithinSingleList(
          &(pxTaskStatusArray[uxTask]), const_cast<List_t *>(pxOverflowDelayedTaskList), eBlocked);
#if (INCLUDE_vTaskSuspend == 1)
      uxTask += prvListTasksWithinSingleList(&(pxTaskStatusArray[uxTask]), &xSuspendedTaskList,
                                             eSuspended);
#endif
      if (pulTotalRunTime != NULL)
        *pulTotalRunTime = 0;
    }
  }
  (void)xTaskResumeAll();
  return uxTask;
}

// The caller may pass the state it already knows from the list it is walking; eInvalid asks for a
// lookup with eTaskGetState. The stack scan is optional because it takes longer the more stack is
// unused.
void vTaskGetInfo(TaskHandle_t xTask, TaskStatus_t *pxTaskStatus, BaseType_t xGetFreeStackSpace,
                  eTaskState eState) {
  TCB_t *pxTCB = prvGetTCBFromHandle(xTask);

  pxTaskStatus->xHandle = static_cast<TaskHandle_t>(pxTCB);
  pxTaskStatus->pcTaskName = const_cast<const char *>(&(pxTCB->pcTaskName[0]));
  pxTaskStatus->uxCurrentPriority = pxTCB->uxPriority;
  pxTaskStatus->pxStackBase = pxTCB->pxStack;
  pxTaskStatus->xTaskNumber = pxTCB->uxTCBNumber;
#if (configUSE_MUTEXES == 1)
  pxTaskStatus->uxBasePriority = pxTCB->uxBasePriority;
#else
  pxTaskStatus->uxBasePriority = 0;
#endif
  pxTaskStatus->ulRunTimeCounter = 0;

  if (eState != eInvalid) {
    // The running task stays in its ready list, so the walk over that list hands it in as eReady.
    // This corrects it to eRunning.
    if (pxTCB == pxCurrentTCB) {
      pxTaskStatus->eCurrentState = eRunning;
    } else {
      pxTaskStatus->eCurrentState = eState;
#if (INCLUDE_vTaskSuspend == 1)
      /* In the suspended list but waiting on an object: blocked. */
      if (eState == eSuspended) {
        vTaskSuspendAll();
        {
          if (listLIST_ITEM_CONTAINER(&(pxTCB->xEventListItem)) != NULL)
            pxTaskStatus->eCurrentState = eBlocked;
        }
        (void)xTaskResumeAll();
      }
#endif
    }
  } else {
    pxTaskStatus->eCurrentState = eTaskGetState(pxTCB);
  }

  if (xGetFreeStackSpace != pdFALSE) {
#if (portSTACK_GROWTH > 0)
    pxTaskStatus->usStackHighWaterMark =
        prvTaskCheckFreeStackSpace(reinterpret_cast<uint8_t *>(pxTCB->pxEndOfStack));
#else
    pxTaskStatus->usStackHighWaterMark =
        prvTaskCheckFreeStackSpace(reinterpret_cast<uint8_t *>(pxTCB->pxStack));
#endif
  } else {
    pxTaskStatus->usStackHighWaterMark = 0;
  }
}

static UBaseType_t prvListTasksWithinSingleList(TaskStatus_t *pxTaskStatusArray, List_t *pxList,
                                                eTaskState eState) {
  TCB_t *pxNextTCB, *pxFirstTCB;
  UBaseType_t uxTask = 0;

  if (listCURRENT_LIST_LENGTH(pxList) > static_cast<UBaseType_t>(0)) {
    /* The walk starts after the item it remembers and ends on it: every task
       once, and the list's index ends one step further on. */
    listGET_OWNER_OF_NEXT_ENTRY(pxFirstTCB, pxList);
    do {
      listGET_OWNER_OF_NEXT_ENTRY(pxNextTCB, pxList);
      vTaskGetInfo(static_cast<TaskHandle_t>(pxNextTCB), &(pxTaskStatusArray[uxTask]), pdTRUE,
                   eState);
      uxTask++;
    } while (pxNextTCB != pxFirstTCB);
  }
  return uxTask;
}
#endif

#if ((configUSE_TRACE_FACILITY == 1) || (INCLUDE_uxTaskGetStackHighWaterMark == 1))
tskNO_SANITIZE_ADDRESS static uint16_t prvTaskCheckFreeStackSpace(const uint8_t *pucStackByte) {
  // Starts at the far end of the stack, which is reached last, and moves towards the used part
  // while the fill byte is still there. With a downward stack portSTACK_GROWTH is -1, so the
  // subtraction raises the address.
  uint32_t ulCount = 0U;
  while (*pucStackByte == static_cast<uint8_t>(tskSTACK_FILL_BYTE)) {
    pucStackByte -= portSTACK_GROWTH;
    ulCount++;
  }
  // Turns bytes into whole stack words: 203 untouched bytes with 4-byte words give 50.
  ulCount /= static_cast<uint32_t>(sizeof(StackType_t));
  return static_cast<uint16_t>(ulCount);
}
#endif

#if (INCLUDE_uxTaskGetStackHighWaterMark == 1)
// Returns the smallest free space the stack has had so far, in words. The value can only fall as
// the task goes deeper, and 0 means that the last word has been written.
UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask) {
  TCB_t *pxTCB = prvGetTCBFromHandle(xTask);
  uint8_t *pucEndOfStack;
#if portSTACK_GROWTH < 0
  pucEndOfStack = reinterpret_cast<uint8_t *>(pxTCB->pxStack);
#else
  pucEndOfStack = reinterpret_cast<uint8_t *>(pxTCB->pxEndOfStack);
#endif
  return static_cast<UBaseType_t>(prvTaskCheckFreeStackSpace(pucEndOfStack));
}
#endif

#if ((INCLUDE_xTaskGetCurrentTaskHandle == 1) || (configUSE_MUTEXES == 1))
TaskHandle_t xTaskGetCurrentTaskHandle(void) { return static_cast<TaskHandle_t>(pxCurrentTCB); }
#endif

#if ((INCLUDE_xTaskGetSchedulerState == 1) || (configUSE_TIMERS == 1))
BaseType_t xTaskGetSchedulerState(void) {
  BaseType_t xReturn;
  // The result is also taskSCHEDULER_NOT_STARTED after vTaskEndScheduler, which clears the same
  // flag.
  if (xSchedulerRunning == pdFALSE) {
    xReturn = taskSCHEDULER_NOT_STARTED;
  } else if (uxSchedulerSuspended == static_cast<UBaseType_t>(pdFALSE)) {
    xReturn = taskSCHEDULER_RUNNING;
  } else {
    xReturn = taskSCHEDULER_SUSPENDED;
  }
  return xReturn;
}
#endif

#if ((INCLUDE_eTaskGetState == 1) || (configUSE_TRACE_FACILITY == 1))
// Derives the state from the list that holds the task's state item, since the record stores no
// state of its own. The result is a snapshot and may be out of date as soon as it is returned.
eTaskState eTaskGetState(TaskHandle_t xTask) {
  eTaskState eReturn;
  List_t *pxStateList;
  const TCB_t *const pxTCB = static_cast<TCB_t *>(xTask);

  configASSERT(pxTCB);
  if (pxTCB == pxCurrentTCB) {
    eReturn = eRunning;
  } else {
    taskENTER_CRITICAL();
    { pxStateList = static_cast<List_t *>(listLIST_ITEM_CONTAINER(&(pxTCB->xStateListItem))); }
    taskEXIT_CRITICAL();

    if ((pxStateList == pxDelayedTaskList) || (pxStateList == pxOverflowDelayedTaskList)) {
      eReturn = eBlocked;
    }
#if (INCLUDE_vTaskSuspend == 1)
    else if (pxStateList == &xSuspendedTaskList) {
      /* Waiting on an object without time limit is blocked, not suspended. */
      if (listLIST_ITEM_CONTAINER(&(pxTCB->xEventListItem)) == NULL) {
        eReturn = eSuspended;
      } else {
        eReturn = eBlocked;
      }
    }
#endif
    else {
      /* A ready list (task deletion is not compiled in). */
      eReturn = eReady;
    }
  }
  return eReturn;
}
#endif

#if (configUSE_TRACE_FACILITY == 1)
UBaseType_t uxTaskGetTaskNumber(TaskHandle_t xTask) {
  UBaseType_t uxReturn;
  if (xTask != NULL) {
    uxReturn = static_cast<TCB_t *>(xTask)->uxTaskNumber;
  } else {
    uxReturn = 0U;
  }
  return uxReturn;
}

void vTaskSetTaskNumber(TaskHandle_t xTask, const UBaseType_t uxHandle) {
  if (xTask != NULL)
    static_cast<TCB_t *>(xTask)->uxTaskNumber = uxHandle;
}
#endif

#if ((configUSE_TRACE_FACILITY == 1) && (configUSE_STATS_FORMATTING_FUNCTIONS > 0))
// Returns the address of the terminator, so the next piece of text can be appended there without
// searching for the end.
static char *prvWriteNameToBuffer(char *pcBuffer, const char *pcTaskName) {
  size_t x;
  strcpy(pcBuffer, pcTaskName);
  /* Padded so that the columns line up. */
  for (x = strlen(pcBuffer); x < static_cast<size_t>(configMAX_TASK_NAME_LEN - 1); x++)
    pcBuffer[x] = ' ';
  pcBuffer[x] = 0x00;
  return &(pcBuffer[x]);
}

/* Writes "\t<n>" with n in unsigned decimal; small on the stack, unlike printf. */
static char *prvWriteTabAndNumber(char *pcBuffer, unsigned long ulValue) {
  char acDigits[12];
  int i = 0;
  *pcBuffer++ = '\t';
  // Digits come out lowest first and are then copied in reverse: 305 is stored as 5, 0, 3 and
  // written as "305". The loop runs at least once, so a value of 0 gives "0".
  do {
    acDigits[i++] = static_cast<char>('0' + (ulValue % 10UL));
    ulValue /= 10UL;
  } while (ulValue != 0UL);
  while (i > 0)
    *pcBuffer++ = acDigits[--i];
  *pcBuffer = 0x00;
  return pcBuffer;
}

// Writes one line per task with its padded name, state letter, priority, smallest free stack and
// creation number. No length is passed in, so the caller's buffer must have room for all tasks. If
// the heap cannot supply the temporary array, the buffer holds an empty string.
void vTaskList(char *pcWriteBuffer) {
  TaskStatus_t *pxTaskStatusArray;
  UBaseType_t uxArraySize, x;
  char cStatus;

  *pcWriteBuffer = 0x00;
  uxArraySize = uxCurrentNumberOfTasks;
  pxTaskStatusArray =
      static_cast<TaskStatus_t *>(pvPortMalloc(uxCurrentNumberOfTasks * sizeof(TaskStatus_t)));
  if (pxTaskStatusArray != NULL) {
    // If tasks were added after the array was sized, the call returns 0 and the text stays empty.
    uxArraySize = uxTaskGetSystemState(pxTaskStatusArray, uxArraySize, NULL);
    for (x = 0; x < uxArraySize; x++) {
      switch (pxTaskStatusArray[x].eCurrentState) {
      case eRunning:
        cStatus = tskRUNNING_CHAR;
        break;
      case eReady:
        cStatus = tskREADY_CHAR;
        break;
      case eBlocked:
        cStatus = tskBLOCKED_CHAR;
        break;
      case eSuspended:
        cStatus = tskSUSPENDED_CHAR;
        break;
      case eDeleted:
        cStatus = tskDELETED_CHAR;
        break;
      default:
        cStatus = 0x00;
        break;
      }
      pcWriteBuffer = prvWriteNameToBuffer(pcWriteBuffer, pxTaskStatusArray[x].pcTaskName);
      *pcWriteBuffer++ = '\t';
      *pcWriteBuffer++ = cStatus;
      pcWriteBuffer = prvWriteTabAndNumber(
          pcWriteBuffer, static_cast<unsigned long>(pxTaskStatusArray[x].uxCurrentPriority));
      pcWriteBuffer = prvWriteTabAndNumber(
          pcWriteBuffer, static_cast<unsigned long>(pxTaskStatusArray[x].usStackHighWaterMark));
      pcWriteBuffer = prvWriteTabAndNumber(
          pcWriteBuffer, static_cast<unsigned long>(pxTaskStatusArray[x].xTaskNumber));
      *pcWriteBuffer++ = '\r';
      *pcWriteBuffer++ = '\n';
      *pcWriteBuffer = 0x00;
    }
    vPortFree(pxTaskStatusArray);
  }
}
#endif

/* ------------------------------------------------------------------------- */
/* Tick and switching */

BaseType_t xTaskIncrementTick(void) {
  TCB_t *pxTCB;
  TickType_t xItemValue;
  BaseType_t xSwitchRequired = pdFALSE;

  traceTASK_INCREMENT_TICK(xTickCount);
  if (uxSchedulerSuspended == static_cast<UBaseType_t>(pdFALSE)) {
    // The count moves by exactly one per call. The equality test for zero below and the order of
    // wake-ups depend on that.
    const TickType_t xConstTickCount = xTickCount + static_cast<TickType_t>(1);
    xTickCount = xConstTickCount;
    // The swap comes before the comparison with xNextTaskUnblockTime because it recomputes that
    // value from the list that is now current. The old one still belongs to the previous round.
    if (xConstTickCount == static_cast<TickType_t>(0U)) {
      taskSWITCH_DELAYED_LISTS();
    }

    // On most ticks this comparison is the only work on the delayed list. When it holds, the loop
    // readies tasks until it meets one that is not due or the list is empty.
    if (xConstTickCount >= xNextTaskUnblockTime) {
      for (;;) {
        if (listLIST_IS_EMPTY(pxDelayedTaskList) != pdFALSE) {
          xNextTaskUnblockTime = portMAX_DELAY;
          break;
        }
        // The list is sorted by wake time, so the first task that is not due ends the search. With
        // wake times 50, 50 and 70 at count 50, two tasks are readied and 70 becomes the next
        // unblock time.
        pxTCB = static_cast<TCB_t *>(listGET_OWNER_OF_HEAD_ENTRY(pxDelayedTaskList));
        xItemValue = listGET_LIST_ITEM_VALUE(&(pxTCB->xStateListItem));
        if (xConstTickCount < xItemValue) {
          /* Not yet: this is the next wake time. */
          xNextTaskUnblockTime = xItemValue;
          break;
        }
        (void)uxListRemove(&(pxTCB->xStateListItem));
        // The wait has timed out, so the task must leave the object's list too. If it stayed
        // there, the object could later wake a task that no longer waits for it.
        if (listLIST_ITEM_CONTAINER(&(pxTCB->xEventListItem)) != NULL)
          (void)uxListRemove(&(pxTCB->xEventListItem));
        prvAddTaskToReadyList(pxTCB);
#if (configUSE_PREEMPTION == 1)
        // A woken task of equal priority also asks for a switch.
        if (pxTCB->uxPriority >= pxCurrentTCB->uxPriority)
          xSwitchRequired = pdTRUE;
#endif
      }
    }

#if ((configUSE_PREEMPTION == 1) && (configUSE_TIME_SLICING == 1))
    /* Equal-priority ready tasks share the processor tick by tick. */
    if (listCURRENT_LIST_LENGTH(&(pxReadyTasksLists[pxCurrentTCB->uxPriority])) >
        static_cast<UBaseType_t>(1)) {
      xSwitchRequired = pdTRUE;
    }
#endif

#if (configUSE_TICK_HOOK == 1)
    /* Not while xTaskResumeAll replays held-back ticks: the hook ran for them. */
    if (uxPendedTicks == static_cast<UBaseType_t>(0U))
      vApplicationTickHook();
#endif
  } else {
    // The count and the lists stay untouched, because the code that suspended the scheduler may be
    // working on them. The hook still runs, so it keeps its real timing.
    uxPendedTicks = uxPendedTicks + 1;
#if (configUSE_TICK_HOOK == 1)
    vApplicationTickHook();
#endif
  }

#if (configUSE_PREEMPTION == 1)
  // Checked in both branches, so that a switch requested earlier is passed on with the next tick.
  if (xYieldPending != pdFALSE)
    xSwitchRequired = pdTRUE;
#endif
  return xSwitchRequired;
}

void vTaskSwitchContext(void) {
  if (uxSchedulerSuspended != static_cast<UBaseType_t>(pdFALSE)) {
    /* Not now: the switch happens in xTaskResumeAll. */
    xYieldPending = pdTRUE;
  } else {
    // Cleared before the selection, since choosing the highest ready task satisfies whatever
    // request was pending.
    xYieldPending = pdFALSE;
    traceTASK_SWITCHED_OUT();
    // The check has to come before the selection, while pxCurrentTCB still points to the task that
    // is leaving.
    taskCHECK_FOR_STACK_OVERFLOW();
    taskSELECT_HIGHEST_PRIORITY_TASK();
    traceTASK_SWITCHED_IN();
  }
}

/* ------------------------------------------------------------------------- */
/* Event lists (used by the queue module) */

void vTaskPlaceOnEventList(List_t *const pxEventList, const TickType_t xTicksToWait) {
  configASSERT(pxEventList);
  /* Sorted by priority, highest first; the caller holds the scheduler
     suspended and the queue locked, so interrupts do not touch this list. */
  vListInsert(pxEventList, &(pxCurrentTCB->xEventListItem));
  // The task now stands in two lists, one for the object and one for the time limit. Whichever
  // event comes first takes it out of both. pdTRUE lets portMAX_DELAY mean a wait without a limit.
  prvAddCurrentTaskToDelayedList(xTicksToWait, pdTRUE);
}

// The item's value carries the caller's data instead of the priority, so the list is not sorted
// and the task is appended. Bits of the data must not overlap the top bit, which marks this use.
void vTaskPlaceOnUnorderedEventList(List_t *pxEventList, const TickType_t xItemValue,
                                    const TickType_t xTicksToWait) {
  configASSERT(pxEventList);
  configASSERT(uxSchedulerSuspended != 0);
  listSET_LIST_ITEM_VALUE(&(pxCurrentTCB->xEventListItem),
                          xItemValue | taskEVENT_LIST_ITEM_VALUE_IN_USE);
  vListInsertEnd(pxEventList, &(pxCurrentTCB->xEventListItem));
  prvAddCurrentTaskToDelayedList(xTicksToWait, pdTRUE);
}

BaseType_t xTaskRemoveFromEventList(const List_t *const pxEventList) {
  TCB_t *pxUnblockedTCB;
  BaseType_t xReturn;

  /* Called in a critical section or with the scheduler suspended. */
  pxUnblockedTCB = static_cast<TCB_t *>(listGET_OWNER_OF_HEAD_ENTRY(pxEventList));
  // The list must hold at least one waiter when this is called. Its head is the waiter with the
  // highest priority, since vTaskPlaceOnEventList inserts in that order.
  configASSERT(pxUnblockedTCB);
  (void)uxListRemove(&(pxUnblockedTCB->xEventListItem));

  if (uxSchedulerSuspended == static_cast<UBaseType_t>(pdFALSE)) {
    (void)uxListRemove(&(pxUnblockedTCB->xStateListItem));
    // Taking the task out of the delayed list may leave xNextTaskUnblockTime too early. The tick
    // then finds nothing due and corrects it.
    prvAddTaskToReadyList(pxUnblockedTCB);
  } else {
    /* The ready lists are off limits until the scheduler resumes. */
    vListInsertEnd(&(xPendingReadyList), &(pxUnblockedTCB->xEventListItem));
  }

  // Strictly higher: a waiter of equal priority becomes ready but does not interrupt the running
  // task.
  if (pxUnblockedTCB->uxPriority > pxCurrentTCB->uxPriority) {
    xReturn = pdTRUE;
    /* In case the caller does not pass the woken flag on. */
    xYieldPending = pdTRUE;
  } else {
    xReturn = pdFALSE;
  }
  return xReturn;
}

void vTaskRemoveFromUnorderedEventList(ListItem_t *pxEventListItem, const TickType_t xItemValue) {
  TCB_t *pxUnblockedTCB;

  configASSERT(uxSchedulerSuspended != pdFALSE);
  // Overwrites the value with the result meant for the waiting task, which fetches it with
  // uxTaskResetEventItemValue after it wakes.
  listSET_LIST_ITEM_VALUE(pxEventListItem, xItemValue | taskEVENT_LIST_ITEM_VALUE_IN_USE);
  pxUnblockedTCB = static_cast<TCB_t *>(listGET_LIST_ITEM_OWNER(pxEventListItem));
  configASSERT(pxUnblockedTCB);
  (void)uxListRemove(pxEventListItem);
  (void)uxListRemove(&(pxUnblockedTCB->xStateListItem));
  // The ready list is used directly although the scheduler is suspended. That works because
  // interrupts put their tasks in xPendingReadyList in that time and leave the ready lists alone.
  prvAddTaskToReadyList(pxUnblockedTCB);
  if (pxUnblockedTCB->uxPriority > pxCurrentTCB->uxPriority)
    xYieldPending = pdTRUE;
}

void vTaskSetTimeOutState(TimeOut_t *const pxTimeOut) {
  configASSERT(pxTimeOut);
  taskENTER_CRITICAL();
  {
    // Both values must belong to the same moment. A tick that wrapped the count between the two
    // reads would pair an old overflow count with a new time.
    pxTimeOut->xOverflowCount = xNumOfOverflows;
    pxTimeOut->xTimeOnEntering = xTickCount;
  }
  taskEXIT_CRITICAL();
}

void vTaskInternalSetTimeOutState(TimeOut_t *const pxTimeOut) {
  /* For kernel use: the caller already holds a critical section. */
  pxTimeOut->xOverflowCount = xNumOfOverflows;
  pxTimeOut->xTimeOnEntering = xTickCount;
}

// Returns pdTRUE when the wait is over. Otherwise it reduces the remaining ticks and restarts the
// measurement, so a caller that is woken without success can block again for just the rest of its
// time.
BaseType_t xTaskCheckForTimeOut(TimeOut_t *const pxTimeOut, TickType_t *const pxTicksToWait) {
  BaseType_t xReturn;

  configASSERT(pxTimeOut);
  configASSERT(pxTicksToWait);

  taskENTER_CRITICAL();
  {
    const TickType_t xConstTickCount = xTickCount;
    // Unsigned subtraction gives the right result across one wrap: with a 16-bit count, entering
    // at 65530 and checking at 4 gives 10 ticks.
    const TickType_t xElapsedTime = xConstTickCount - pxTimeOut->xTimeOnEntering;
#if (INCLUDE_xTaskAbortDelay == 1)
    if (pxCurrentTCB->ucDelayAborted != pdFALSE) {
      // The flag is used up by this one report, so a later wait of the same task starts without
      // it.
      pxCurrentTCB->ucDelayAborted = pdFALSE;
      xReturn = pdTRUE;
    } else
#endif
#if (INCLUDE_vTaskSuspend == 1)
        if (*pxTicksToWait == portMAX_DELAY) {
      xReturn = pdFALSE;
    } else
#endif
        if ((xNumOfOverflows != pxTimeOut->xOverflowCount) &&
            (xConstTickCount >= pxTimeOut->xTimeOnEntering)) {
      /* The count wrapped and passed the entry time again: a full period at least. */
      xReturn = pdTRUE;
    } else if (xElapsedTime < *pxTicksToWait) {
      *pxTicksToWait -= xElapsedTime;
      // The start moves together with the remaining time. With 100 ticks to wait and 30 gone, 70
      // remain from now on; keeping the old start would subtract the same 30 again at the next
      // check.
      vTaskInternalSetTimeOutState(pxTimeOut);
      xReturn = pdFALSE;
    } else {
      *pxTicksToWait = 0;
      xReturn = pdTRUE;
    }
  }
  taskEXIT_CRITICAL();
  return xReturn;
}

void vTaskMissedYield(void) { xYieldPending = pdTRUE; }

/* ------------------------------------------------------------------------- */
/* Idle task and list set-up */

static portTASK_FUNCTION(prvIdleTask, pvParameters) {
  (void)pvParameters;
  // The loop must not block, since the idle task is what runs when no other task can.
  for (;;) {
    prvCheckTasksWaitingTermination();
#if (configUSE_PREEMPTION == 0)
    taskYIELD();
#endif
#if ((configUSE_PREEMPTION == 1) && (configIDLE_SHOULD_YIELD == 1))
    // If another task shares the idle priority, the idle task gives up the rest of its time slice
    // instead of keeping it until the next tick.
    if (listCURRENT_LIST_LENGTH(&(pxReadyTasksLists[tskIDLE_PRIORITY])) >
        static_cast<UBaseType_t>(1))
      taskYIELD();
#endif
#ifdef portIDLE_WAIT
    /* Nothing to do until the next interrupt. */
    portIDLE_WAIT();
#endif
  }
}

// Runs once, inside the critical section of the first task creation, before any list is used.
static void prvInitialiseTaskLists(void) {
  UBaseType_t uxPriority;
  for (uxPriority = static_cast<UBaseType_t>(0U);
       uxPriority < static_cast<UBaseType_t>(configMAX_PRIORITIES); uxPriority++) {
    vListInitialise(&(pxReadyTasksLists[uxPriority]));
  }
  vListInitialise(&xDelayedTaskList1);
  vListInitialise(&xDelayedTaskList2);
  vListInitialise(&xPendingReadyList);
#if (INCLUDE_vTaskDelete == 1)
  vListInitialise(&xTasksWaitingTermination);
#endif
#if (INCLUDE_vTaskSuspend == 1)
  vListInitialise(&xSuspendedTaskList);
#endif
  pxDelayedTaskList = &xDelayedTaskList1;
  pxOverflowDelayedTaskList = &xDelayedTaskList2;
}

static void prvCheckTasksWaitingTermination(void) {
  /* Task deletion is not compiled in: nothing to clean up. */
}

// Needed after a task leaves the delayed list other than through the tick. Only the current list
// is consulted, because the times in the overflow list belong to the next round.
static void prvResetNextTaskUnblockTime(void) {
  TCB_t *pxTCB;
  if (listLIST_IS_EMPTY(pxDelayedTaskList) != pdFALSE) {
    xNextTaskUnblockTime = portMAX_DELAY;
  } else {
    pxTCB = static_cast<TCB_t *>(listGET_OWNER_OF_HEAD_ENTRY(pxDelayedTaskList));
    xNextTaskUnblockTime = listGET_LIST_ITEM_VALUE(&((pxTCB)->xStateListItem));
  }
}

/* ------------------------------------------------------------------------- */
/* Priority inheritance */

#if (configUSE_MUTEXES == 1)
BaseType_t xTaskPriorityInherit(TaskHandle_t const pxMutexHolder) {
  // Called for the running task when it is about to wait for a mutex. The holder is raised to the
  // waiter's priority, so that tasks between the two cannot delay the release. With a holder at 1
  // and a waiter at 3, a ready task at 2 no longer comes first.
  TCB_t *const pxMutexHolderTCB = static_cast<TCB_t *>(pxMutexHolder);
  BaseType_t xReturn = pdFALSE;

  if (pxMutexHolder != NULL) {
    if (pxMutexHolderTCB->uxPriority < pxCurrentTCB->uxPriority) {
      if ((listGET_LIST_ITEM_VALUE(&(pxMutexHolderTCB->xEventListItem)) &
           taskEVENT_LIST_ITEM_VALUE_IN_USE) == 0UL) {
        listSET_LIST_ITEM_VALUE(&(pxMutexHolderTCB->xEventListItem),
                                static_cast<TickType_t>(configMAX_PRIORITIES) -
                                    static_cast<TickType_t>(pxCurrentTCB->uxPriority));
      }
      // The holder must leave its old ready list before uxPriority changes, because that field is
      // the index used to find the list.
      if (listIS_CONTAINED_WITHIN(&(pxReadyTasksLists[pxMutexHolderTCB->uxPriority]),
                                  &(pxMutexHolderTCB->xStateListItem)) != pdFALSE) {
        if (uxListRemove(&(pxMutexHolderTCB->xStateListItem)) == static_cast<UBaseType_t>(0)) {
          taskRESET_READY_PRIORITY(pxMutexHolderTCB->uxPriority);
        }
        pxMutexHolderTCB->uxPriority = pxCurrentTCB->uxPriority;
        prvAddTaskToReadyList(pxMutexHolderTCB);
      } else {
        /* Not ready (blocked elsewhere): only the priority changes. */
        pxMutexHolderTCB->uxPriority = pxCurrentTCB->uxPriority;
      }
      traceTASK_PRIORITY_INHERIT(pxMutexHolderTCB, pxCurrentTCB->uxPriority);
      xReturn = pdTRUE;
    } else {
      /* Already raised to at least the caller's priority by inheritance. */
      if (pxMutexHolderTCB->uxBasePriority < pxCurrentTCB->uxPriority)
        xReturn = pdTRUE;
    }
  }
  return xReturn;
}

BaseType_t xTaskPriorityDisinherit(TaskHandle_t const pxMutexHolder) {
  TCB_t *const pxTCB = static_cast<TCB_t *>(pxMutexHolder);
  BaseType_t xReturn = pdFALSE;

  if (pxMutexHolder != NULL) {
    /* Only the holder gives a mutex, so only the running task disinherits. */
    configASSERT(pxTCB == pxCurrentTCB);
    // The count was raised when the mutex was taken, by pvTaskIncrementMutexHeldCount, so it must
    // be above zero here.
    configASSERT(pxTCB->uxMutexesHeld);
    (pxTCB->uxMutexesHeld)--;
    if (pxTCB->uxPriority != pxTCB->uxBasePriority) {
      /* The inherited priority stays while other mutexes are held. */
      if (pxTCB->uxMutexesHeld == static_cast<UBaseType_t>(0)) {
        // No membership test is needed: the running task is in a ready list.
        if (uxListRemove(&(pxTCB->xStateListItem)) == static_cast<UBaseType_t>(0)) {
          taskRESET_READY_PRIORITY(pxTCB->uxPriority);
        }
        traceTASK_PRIORITY_DISINHERIT(pxTCB, pxTCB->uxBasePriority);
        pxTCB->uxPriority = pxTCB->uxBasePriority;
        listSET_LIST_ITEM_VALUE(&(pxTCB->xEventListItem),
                                static_cast<TickType_t>(configMAX_PRIORITIES) -
                                    static_cast<TickType_t>(pxTCB->uxPriority));
        prvAddTaskToReadyList(pxTCB);
        // Tells the caller that a switch may be due, since a ready task may now have a higher
        // priority than the running one.
        xReturn = pdTRUE;
      }
    }
  }
  return xReturn;
}

// Called after a waiter has given up on the mutex, so the holder may no longer deserve its raised
// priority. The new one is the higher of its base and the best remaining waiter: with base 1, a
// raise to 5 and a remaining waiter at 3 it drops to 3, and with no better waiter it returns to 1.
void vTaskPriorityDisinheritAfterTimeout(TaskHandle_t const pxMutexHolder,
                                         UBaseType_t uxHighestPriorityWaitingTask) {
  TCB_t *const pxTCB = static_cast<TCB_t *>(pxMutexHolder);
  UBaseType_t uxPriorityUsedOnEntry, uxPriorityToUse;
  const UBaseType_t uxOnlyOneMutexHeld = static_cast<UBaseType_t>(1);

  if (pxMutexHolder != NULL) {
    configASSERT(pxTCB->uxMutexesHeld);
    if (pxTCB->uxBasePriority < uxHighestPriorityWaitingTask) {
      uxPriorityToUse = uxHighestPriorityWaitingTask;
    } else {
      uxPriorityToUse = pxTCB->uxBasePriority;
    }
    if (pxTCB->uxPriority != uxPriorityToUse) {
      /* With several mutexes held it is not known which waiter raised the
         holder, so nothing is lowered. */
      if (pxTCB->uxMutexesHeld == uxOnlyOneMutexHeld) {
        // The running task is the waiter that timed out, and it would not have waited for a mutex
        // that it held itself.
        configASSERT(pxTCB != pxCurrentTCB);
        traceTASK_PRIORITY_DISINHERIT(pxTCB, pxTCB->uxBasePriority);
        uxPriorityUsedOnEntry = pxTCB->uxPriority;
        pxTCB->uxPriority = uxPriorityToUse;
        if ((listGET_LIST_ITEM_VALUE(&(pxTCB->xEventListItem)) &
             taskEVENT_LIST_ITEM_VALUE_IN_USE) == 0UL) {
          listSET_LIST_ITEM_VALUE(&(pxTCB->xEventListItem),
                                  static_cast<TickType_t>(configMAX_PRIORITIES) -
                                      static_cast<TickType_t>(uxPriorityToUse));
        }
        // The old priority is used for the lookup, since uxPriority has already changed while the
        // task is still linked into its former list.
        if (listIS_CONTAINED_WITHIN(&(pxReadyTasksLists[uxPriorityUsedOnEntry]),
                                    &(pxTCB->xStateListItem)) != pdFALSE) {
          if (uxListRemove(&(pxTCB->xStateListItem)) == static_cast<UBaseType_t>(0)) {
            taskRESET_READY_PRIORITY(pxTCB->uxPriority);
          }
          prvAddTaskToReadyList(pxTCB);
        }
      }
    }
  }
}

// Counts the mutex for the running task and returns that task, which the caller can record as the
// holder.
void *pvTaskIncrementMutexHeldCount(void) {
  /* NULL when a mutex is taken before any task exists. */
  if (pxCurrentTCB != NULL)
    (pxCurrentTCB->uxMutexesHeld)++;
  return pxCurrentTCB;
}
#endif

// Reads the value left by vTaskRemoveFromUnorderedEventList. It must be read before the reset,
// which puts the priority value back and clears the top bit with it.
TickType_t uxTaskResetEventItemValue(void) {
  TickType_t uxReturn = listGET_LIST_ITEM_VALUE(&(pxCurrentTCB->xEventListItem));
  /* Back to its priority so the task can wait on queues again. */
  listSET_LIST_ITEM_VALUE(&(pxCurrentTCB->xEventListItem),
                          static_cast<TickType_t>(configMAX_PRIORITIES) -
                              static_cast<TickType_t>(pxCurrentTCB->uxPriority));
  return uxReturn;
}

/* ------------------------------------------------------------------------- */
/* Notifications */

#if (configUSE_TASK_NOTIFICATIONS == 1)
uint32_t ulTaskNotifyTake(BaseType_t xClearCountOnExit, TickType_t xTicksToWait) {
  uint32_t ulReturn;

  taskENTER_CRITICAL();
  {
    // A count that is already above zero is taken at once. Testing it and entering the waiting
    // list in one critical section leaves no gap in which a notification could arrive unnoticed.
    if (pxCurrentTCB->ulNotifiedValue == 0UL) {
      pxCurrentTCB->ucNotifyState = taskWAITING_NOTIFICATION;
      if (xTicksToWait > static_cast<TickType_t>(0)) {
        prvAddCurrentTaskToDelayedList(xTicksToWait, pdTRUE);
        traceTASK_NOTIFY_TAKE_BLOCK();
        /* Taken when the critical section ends. */
        portYIELD_WITHIN_API();
      }
    }
  }
  taskEXIT_CRITICAL();

  taskENTER_CRITICAL();
  {
    traceTASK_NOTIFY_TAKE();
    // This part runs after the wake-up or the timeout. The result is the count before it is
    // reduced: from 3 the call returns 3 and leaves 2, or 0 when clearing was requested. A result
    // of 0 means that the time ran out.
    ulReturn = pxCurrentTCB->ulNotifiedValue;
    if (ulReturn != 0UL) {
      if (xClearCountOnExit != pdFALSE) {
        pxCurrentTCB->ulNotifiedValue = 0UL;
      } else {
        pxCurrentTCB->ulNotifiedValue = ulReturn - static_cast<uint32_t>(1);
      }
    }
    // After a timeout the state would still say waiting, and the next notification would then try
    // to ready a task that already runs.
    pxCurrentTCB->ucNotifyState = taskNOT_WAITING_NOTIFICATION;
  }
  taskEXIT_CRITICAL();
  return ulReturn;
}

BaseType_t xTaskNotifyWait(uint32_t ulBitsToClearOnEntry, uint32_t ulBitsToClearOnExit,
                           uint32_t *pulNotificationValue, TickType_t xTicksToWait) {
  BaseType_t xReturn;

  taskENTER_CRITICAL();
  {
    // If a notification is already pending, the call neither blocks nor clears the entry bits, so
    // the value that came with it arrives whole.
    if (pxCurrentTCB->ucNotifyState != taskNOTIFICATION_RECEIVED) {
      pxCurrentTCB->ulNotifiedValue = pxCurrentTCB->ulNotifiedValue & ~ulBitsToClearOnEntry;
      pxCurrentTCB->ucNotifyState = taskWAITING_NOTIFICATION;
      if (xTicksToWait > static_cast<TickType_t>(0)) {
        prvAddCurrentTaskToDelayedList(xTicksToWait, pdTRUE);
        traceTASK_NOTIFY_WAIT_BLOCK();
        portYIELD_WITHIN_API();
      }
    }
  }
  taskEXIT_CRITICAL();

  taskENTER_CRITICAL();
  {
    traceTASK_NOTIFY_WAIT();
    if (pulNotificationValue != NULL)
      *pulNotificationValue = pxCurrentTCB->ulNotifiedValue;
    // The state decides about success, not the value, since a notification may carry 0 or leave
    // the value as it was. The exit bits are cleared after the value has been handed out, and only
    // on success.
    if (pxCurrentTCB->ucNotifyState != taskNOTIFICATION_RECEIVED) {
      xReturn = pdFALSE;
    } else {
      pxCurrentTCB->ulNotifiedValue = pxCurrentTCB->ulNotifiedValue & ~ulBitsToClearOnExit;
      xReturn = pdTRUE;
    }
    pxCurrentTCB->ucNotifyState = taskNOT_WAITING_NOTIFICATION;
  }
  taskEXIT_CRITICAL();
  return xReturn;
}

/* Applies a notification action; returns pdFAIL when a value may not be
   overwritten. */
static BaseType_t prvApplyNotifyAction(TCB_t *pxTCB, uint32_t ulValue, eNotifyAction eAction,
                                       uint8_t ucOriginalNotifyState) {
  BaseType_t xReturn = pdPASS;
  switch (eAction) {
  case eSetBits:
    pxTCB->ulNotifiedValue = pxTCB->ulNotifiedValue | ulValue;
    break;
  case eIncrement:
    pxTCB->ulNotifiedValue = pxTCB->ulNotifiedValue + 1;
    break;
  case eSetValueWithOverwrite:
    pxTCB->ulNotifiedValue = ulValue;
    break;
  case eSetValueWithoutOverwrite:
    // The caller has already set the record to received, so the earlier state must be passed in to
    // tell whether an older value is still unread.
    if (ucOriginalNotifyState != taskNOTIFICATION_RECEIVED) {
      pxTCB->ulNotifiedValue = ulValue;
    } else {
      xReturn = pdFAIL;
    }
    break;
  case eNoAction:
  default:
    break;
  }
  return xReturn;
}

BaseType_t xTaskGenericNotify(TaskHandle_t xTaskToNotify, uint32_t ulValue, eNotifyAction eAction,
                              uint32_t *pulPreviousNotificationValue) {
  TCB_t *pxTCB;
  BaseType_t xReturn;
  uint8_t ucOriginalNotifyState;

  configASSERT(xTaskToNotify);
  pxTCB = static_cast<TCB_t *>(xTaskToNotify);

  taskENTER_CRITICAL();
  {
    if (pulPreviousNotificationValue != NULL)
      *pulPreviousNotificationValue = pxTCB->ulNotifiedValue;
    ucOriginalNotifyState = pxTCB->ucNotifyState;
    // Set for any action and even when the value is refused, so the target sees that it has been
    // notified. The earlier state is saved first, as both the action and the wake-up depend on it.
    pxTCB->ucNotifyState = taskNOTIFICATION_RECEIVED;
    xReturn = prvApplyNotifyAction(pxTCB, ulValue, eAction, ucOriginalNotifyState);
    traceTASK_NOTIFY();

    // Only a task blocked in a notification wait has to be readied. In other states the record
    // simply keeps the notification until the task asks for it.
    if (ucOriginalNotifyState == taskWAITING_NOTIFICATION) {
      (void)uxListRemove(&(pxTCB->xStateListItem));
      prvAddTaskToReadyList(pxTCB);
      /* A notification wait uses no event list. */
      configASSERT(listLIST_ITEM_CONTAINER(&(pxTCB->xEventListItem)) == NULL);
      if (pxTCB->uxPriority > pxCurrentTCB->uxPriority)
        taskYIELD_IF_USING_PREEMPTION();
    }
  }
  taskEXIT_CRITICAL();
  return xReturn;
}

// Does the same as xTaskGenericNotify for interrupts. It masks interrupts in place of a critical
// section and leaves the switch to the handler.
BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t xTaskToNotify, uint32_t ulValue,
                                     eNotifyAction eAction, uint32_t *pulPreviousNotificationValue,
                                     BaseType_t *pxHigherPriorityTaskWoken) {
  TCB_t *pxTCB;
  uint8_t ucOriginalNotifyState;
  BaseType_t xReturn;
  UBaseType_t uxSavedInterruptStatus;

  configASSERT(xTaskToNotify);
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
  pxTCB = static_cast<TCB_t *>(xTaskToNotify);

  uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
  {
    if (pulPreviousNotificationValue != NULL)
      *pulPreviousNotificationValue = pxTCB->ulNotifiedValue;
    ucOriginalNotifyState = pxTCB->ucNotifyState;
    pxTCB->ucNotifyState = taskNOTIFICATION_RECEIVED;
    xReturn = prvApplyNotifyAction(pxTCB, ulValue, eAction, ucOriginalNotifyState);
    traceTASK_NOTIFY_FROM_ISR();

    if (ucOriginalNotifyState == taskWAITING_NOTIFICATION) {
      configASSERT(listLIST_ITEM_CONTAINER(&(pxTCB->xEventListItem)) == NULL);
      if (uxSchedulerSuspended == static_cast<UBaseType_t>(pdFALSE)) {
        (void)uxListRemove(&(pxTCB->xStateListItem));
        prvAddTaskToReadyList(pxTCB);
      } else {
        // The event item is free for this, because a notification wait does not use it. The state
        // item stays where it is until xTaskResumeAll moves the task.
        vListInsertEnd(&(xPendingReadyList), &(pxTCB->xEventListItem));
      }
      if (pxTCB->uxPriority > pxCurrentTCB->uxPriority) {
        /* The handler decides about the switch when it has the flag to pass
           on; without one the switch comes at the next tick or yield. */
        if (pxHigherPriorityTaskWoken != NULL)
          *pxHigherPriorityTaskWoken = pdTRUE;
        else
          xYieldPending = pdTRUE;
      }
    }
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
  return xReturn;
}

/* The give alone, the form a driver's interrupt uses to wake its task: no
   action to choose and no previous value to hand back, and the list moves
   inline, so the path from the interrupt to the ready list stays short. Same
   effect as the general form with eIncrement. */
void vTaskNotifyGiveFromISR(TaskHandle_t xTaskToNotify, BaseType_t *pxHigherPriorityTaskWoken) {
  TCB_t *pxTCB;
  uint8_t ucOriginalNotifyState;
  UBaseType_t uxSavedInterruptStatus;

  configASSERT(xTaskToNotify);
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
  pxTCB = static_cast<TCB_t *>(xTaskToNotify);

  uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
  {
    ucOriginalNotifyState = pxTCB->ucNotifyState;
    pxTCB->ucNotifyState = taskNOTIFICATION_RECEIVED;
    pxTCB->ulNotifiedValue = pxTCB->ulNotifiedValue + 1;
    traceTASK_NOTIFY_GIVE_FROM_ISR();

    if (ucOriginalNotifyState == taskWAITING_NOTIFICATION) {
      configASSERT(listLIST_ITEM_CONTAINER(&(pxTCB->xEventListItem)) == NULL);
      if (uxSchedulerSuspended == static_cast<UBaseType_t>(pdFALSE)) {
        /* The list operations inline. */
        (void)prvListRemove(&(pxTCB->xStateListItem));
        prvAddTaskToReadyListWith(prvListInsertEnd, pxTCB);
      } else {
        vListInsertEnd(&(xPendingReadyList), &(pxTCB->xEventListItem));
      }
      if (pxTCB->uxPriority > pxCurrentTCB->uxPriority) {
        if (pxHigherPriorityTaskWoken != NULL)
          *pxHigherPriorityTaskWoken = pdTRUE;
        else
          xYieldPending = pdTRUE;
      }
    }
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
}

BaseType_t xTaskNotifyStateClear(TaskHandle_t xTask) {
  TCB_t *pxTCB;
  BaseType_t xReturn;

  pxTCB = prvGetTCBFromHandle(xTask);
  taskENTER_CRITICAL();
  {
    // Discards a pending notification but keeps its value. A task that is waiting is not affected,
    // and pdFAIL says that nothing was pending.
    if (pxTCB->ucNotifyState == taskNOTIFICATION_RECEIVED) {
      pxTCB->ucNotifyState = taskNOT_WAITING_NOTIFICATION;
      xReturn = pdPASS;
    } else {
      xReturn = pdFAIL;
    }
  }
  taskEXIT_CRITICAL();
  return xReturn;
}
#endif

/* ------------------------------------------------------------------------- */
/* Unit tests reach the module's private state through this file. */
#ifdef FREERTOS_MODULE_TEST
#include "tasks_test_access_functions.h"
#endif

#if (configINCLUDE_FREERTOS_TASK_C_ADDITIONS_H == 1)
#include "freertos_tasks_c_additions.h"
#ifdef FREERTOS_TASKS_C_ADDITIONS_INIT
static void freertos_tasks_c_additions_init(void) { FREERTOS_TASKS_C_ADDITIONS_INIT(); }
#endif
#endif

} // extern "C"
