/* Additions compiled at the end of the kernel's task module, where the task
   records and the state lists are visible: the debugger's build record, the
   task enumeration and the stack query. Compiles as C and as C++. */
#ifndef FREERTOS_TASKS_C_ADDITIONS_H
#define FREERTOS_TASKS_C_ADDITIONS_H

#include <stddef.h>
#include <stdint.h>

#define FREERTOS_DEBUG_CONFIG_MAJOR_VERSION 1
#define FREERTOS_DEBUG_CONFIG_MINOR_VERSION 1

#ifdef __cplusplus
extern "C" {
#endif

/* 16 bytes describing this kernel build for a debugger that reads task records. */
extern const uint8_t FreeRTOSDebugConfig[];
UBaseType_t xGetTaskHandles(TaskHandle_t pxTaskHandleArray[], UBaseType_t xNofTaskHandlesInArray);
void vTaskGetStackInfo(TaskHandle_t xTask, StackType_t **ppxStart, StackType_t **ppxEnd,
                       StackType_t **ppxTopOfStack, uint8_t *pucStaticallyAllocated);

/* Nothing in the firmware reads it: its own section, which the boards' linker
   scripts keep, holds it in the image whatever the kernel port. */
__attribute__((used, section(".rodata.FreeRTOSDebugConfig")))
const uint8_t FreeRTOSDebugConfig[] = {
    FREERTOS_DEBUG_CONFIG_MAJOR_VERSION,
    FREERTOS_DEBUG_CONFIG_MINOR_VERSION,
    tskKERNEL_VERSION_MAJOR,
    tskKERNEL_VERSION_MINOR,
    tskKERNEL_VERSION_BUILD,
    configUSE_HEAP_SCHEME,
    (uint8_t)offsetof(TCB_t, pxTopOfStack),
    (uint8_t)offsetof(TCB_t, xStateListItem),
    (uint8_t)offsetof(TCB_t, xEventListItem),
    (uint8_t)offsetof(TCB_t, pxStack),
    (uint8_t)offsetof(TCB_t, pcTaskName),
    (uint8_t)offsetof(TCB_t, uxTCBNumber),
    (uint8_t)offsetof(TCB_t, uxTaskNumber),
    configMAX_TASK_NAME_LEN,
    configMAX_PRIORITIES,
    0 /* reserved */
};

/* The tick count's address by a stable C name, for a board program that
   reads the firmware's memory from outside (the virtual K60F's leds
   answer): the kernel's own variable is file-local. Kept as the record
   above is. */
extern const volatile TickType_t *const FRTOS1_TickCountAddress;
#if defined(__PIC__)
/* Position-independent code (the simulated board) relocates the pointer at
   load, so it cannot share the read-only record's section. */
__attribute__((used))
#else
__attribute__((used, section(".rodata.FreeRTOSDebugConfig")))
#endif
const volatile TickType_t *const FRTOS1_TickCountAddress = &xTickCount;

/* Collects the tasks of one list, starting after its walking index; counts
   every task, stores only those that fit. The walk moves the index one on. */
static void prvCollectTaskHandlesWithinSingleList(List_t *pxList, TaskHandle_t taskHandleArray[],
                                                  UBaseType_t noTaskHandlesInArray,
                                                  UBaseType_t *idxCounter) {
  TCB_t *pxNextTCB;
  TCB_t *pxFirstTCB;

  if (listCURRENT_LIST_LENGTH(pxList) == (UBaseType_t)0) {
    return;
  }
  listGET_OWNER_OF_NEXT_ENTRY(pxFirstTCB, pxList);
  do {
    listGET_OWNER_OF_NEXT_ENTRY(pxNextTCB, pxList);
    if (*idxCounter < noTaskHandlesInArray) {
      taskHandleArray[*idxCounter] = (TaskHandle_t)pxNextTCB;
    }
    (*idxCounter)++;
  } while (pxNextTCB != pxFirstTCB);
}

UBaseType_t xGetTaskHandles(TaskHandle_t pxTaskHandleArray[], UBaseType_t xNofTaskHandlesInArray) {
  UBaseType_t idxCounter = 0;
  UBaseType_t uxQueue = configMAX_PRIORITIES;

  /* No task changes state during the walk; interrupts keep running. */
  vTaskSuspendAll();
  {
    do {
      uxQueue--;
      prvCollectTaskHandlesWithinSingleList(&pxReadyTasksLists[uxQueue], pxTaskHandleArray,
                                            xNofTaskHandlesInArray, &idxCounter);
    } while (uxQueue > (UBaseType_t)tskIDLE_PRIORITY);
    prvCollectTaskHandlesWithinSingleList((List_t *)pxDelayedTaskList, pxTaskHandleArray,
                                          xNofTaskHandlesInArray, &idxCounter);
    prvCollectTaskHandlesWithinSingleList((List_t *)pxOverflowDelayedTaskList, pxTaskHandleArray,
                                          xNofTaskHandlesInArray, &idxCounter);
#if (INCLUDE_vTaskSuspend == 1)
    prvCollectTaskHandlesWithinSingleList(&xSuspendedTaskList, pxTaskHandleArray,
                                          xNofTaskHandlesInArray, &idxCounter);
#endif
  }
  (void)xTaskResumeAll();
  return idxCounter;
}

void vTaskGetStackInfo(TaskHandle_t xTask, StackType_t **ppxStart, StackType_t **ppxEnd,
                       StackType_t **ppxTopOfStack, uint8_t *pucStaticallyAllocated) {
  TCB_t *pxTCB;

  taskENTER_CRITICAL();
  {
    pxTCB = prvGetTCBFromHandle(xTask);
    *ppxStart = (StackType_t *)pxTCB->pxEndOfStack;
    *ppxEnd = (StackType_t *)pxTCB->pxStack;
    *ppxTopOfStack = (StackType_t *)pxTCB->pxTopOfStack;
#if (tskSTATIC_AND_DYNAMIC_ALLOCATION_POSSIBLE != 0)
    *pucStaticallyAllocated = pxTCB->ucStaticallyAllocated;
#elif (configSUPPORT_STATIC_ALLOCATION == 1)
    *pucStaticallyAllocated = tskSTATICALLY_ALLOCATED_STACK_AND_TCB;
#else
    *pucStaticallyAllocated = tskDYNAMICALLY_ALLOCATED_STACK_AND_TCB;
#endif
  }
  taskEXIT_CRITICAL();
}

#ifdef __cplusplus
}
#endif

#endif /* FREERTOS_TASKS_C_ADDITIONS_H */
