/* The kernel additions compiled as C inside a stand-in for a C task module
   with the kernel's own names and layout, as it would be with a kernel whose
   task module is C. The stand-in holds a fixed set of tasks in its lists. */
#include <stddef.h>
#include <string.h>

#include "FreeRTOS.h"
#include "task.h"
#include "timers.h"

#define tskSTATIC_AND_DYNAMIC_ALLOCATION_POSSIBLE 0
#define tskDYNAMICALLY_ALLOCATED_STACK_AND_TCB    ((uint8_t)0)
#define tskSTATICALLY_ALLOCATED_STACK_ONLY        ((uint8_t)1)
#define tskSTATICALLY_ALLOCATED_STACK_AND_TCB     ((uint8_t)2)

typedef struct tskTaskControlBlock {
  volatile StackType_t *pxTopOfStack;
  ListItem_t xStateListItem;
  ListItem_t xEventListItem;
  UBaseType_t uxPriority;
  StackType_t *pxStack;
  char pcTaskName[configMAX_TASK_NAME_LEN];
  StackType_t *pxEndOfStack;
  UBaseType_t uxTCBNumber;
  UBaseType_t uxTaskNumber;
  UBaseType_t uxBasePriority;
  UBaseType_t uxMutexesHeld;
  volatile uint32_t ulNotifiedValue;
  volatile uint8_t ucNotifyState;
  uint8_t ucDelayAborted;
} tskTCB;
typedef tskTCB TCB_t;

TCB_t *volatile pxCurrentTCB = NULL;
static List_t pxReadyTasksLists[configMAX_PRIORITIES];
static List_t xDelayedTaskList1;
static List_t xDelayedTaskList2;
static List_t *volatile pxDelayedTaskList;
static List_t *volatile pxOverflowDelayedTaskList;
static List_t xSuspendedTaskList;
static volatile UBaseType_t uxSchedulerSuspended;
static volatile TickType_t xTickCount;

#define prvGetTCBFromHandle(pxHandle)                                                              \
  (((pxHandle) == NULL) ? (TCB_t *)pxCurrentTCB : (TCB_t *)(pxHandle))

/* What the additions need from the rest of the kernel, counted so the test
   sees that they balance. */
int c_suspend_calls, c_resume_calls, c_critical_depth, c_critical_max;
void vTaskSuspendAll(void) {
  c_suspend_calls++;
  uxSchedulerSuspended++;
}
BaseType_t xTaskResumeAll(void) {
  c_resume_calls++;
  uxSchedulerSuspended--;
  return pdFALSE;
}
void vPortEnterCritical(void) {
  if (++c_critical_depth > c_critical_max)
    c_critical_max = c_critical_depth;
}
void vPortExitCritical(void) { c_critical_depth--; }

#include "freertos_tasks_c_additions.h"

/* Task records and their stacks. */
static TCB_t tcbs[5];
static StackType_t stacks[5][32];

static void add(List_t *list, int i, UBaseType_t prio, const char *name) {
  TCB_t *t = &tcbs[i];
  memset(t, 0, sizeof *t);
  t->uxPriority = prio;
  t->pxStack = stacks[i];
  t->pxEndOfStack = &stacks[i][30];
  t->pxTopOfStack = &stacks[i][20];
  strncpy(t->pcTaskName, name, configMAX_TASK_NAME_LEN - 1);
  vListInitialiseItem(&t->xStateListItem);
  vListInitialiseItem(&t->xEventListItem);
  listSET_LIST_ITEM_OWNER(&t->xStateListItem, t);
  vListInsertEnd(list, &t->xStateListItem);
}

/* Sets up: ready A(2), B(1), C(1); delayed D; suspended E; A runs. */
void c_setup(void) {
  int p;
  for (p = 0; p < configMAX_PRIORITIES; p++)
    vListInitialise(&pxReadyTasksLists[p]);
  vListInitialise(&xDelayedTaskList1);
  vListInitialise(&xDelayedTaskList2);
  vListInitialise(&xSuspendedTaskList);
  pxDelayedTaskList = &xDelayedTaskList1;
  pxOverflowDelayedTaskList = &xDelayedTaskList2;
  add(&pxReadyTasksLists[2], 0, 2, "A");
  add(&pxReadyTasksLists[1], 1, 1, "B");
  add(&pxReadyTasksLists[1], 2, 1, "C");
  add(&xDelayedTaskList1, 3, 0, "D");
  add(&xSuspendedTaskList, 4, 0, "E");
  pxCurrentTCB = &tcbs[0];
}

/* Index of a handle in the stand-in's records, or -1. */
int c_index_of(TaskHandle_t h) {
  int i;
  for (i = 0; i < 5; i++)
    if (h == (TaskHandle_t)&tcbs[i])
      return i;
  return -1;
}

/* The task the ready list of priority 1 would give next. */
int c_next_of_priority_1(void) {
  TCB_t *t;
  listGET_OWNER_OF_NEXT_ENTRY(t, &pxReadyTasksLists[1]);
  return c_index_of(t);
}

TaskHandle_t c_handle(int i) { return (TaskHandle_t)&tcbs[i]; }
const uint8_t *c_debug_config(void) { return FreeRTOSDebugConfig; }
size_t c_offsets[7] = {offsetof(TCB_t, pxTopOfStack),   offsetof(TCB_t, xStateListItem),
                       offsetof(TCB_t, xEventListItem), offsetof(TCB_t, pxStack),
                       offsetof(TCB_t, pcTaskName),     offsetof(TCB_t, uxTCBNumber),
                       offsetof(TCB_t, uxTaskNumber)};
