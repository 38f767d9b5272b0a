/* RTOS component FRTOS1: kernel start-up glue, the kernel API under the
   component's prefix, the kernel hooks, the kernel additions, and the RTOS
   command group of the shell. */
#pragma once

#include "PE_Types.h"
#include "PE_Error.h"
#include "FreeRTOS.h"
#include "task.h"
#include "queue.h"
#include "semphr.h"
#include "Upcalls.h" /* FRTOS1_Init */

/* The RTOS command group is part of the shell. */
#define FRTOS1_PARSE_COMMAND_ENABLED configUSE_SHELL

/* Start-up hooks called by the generated start-up code. */
#define PEX_RTOS_INIT()  FRTOS1_Init()
#define PEX_RTOS_START() FRTOS1_vTaskStartScheduler()

/* The kernel API with the component's prefix. */
#define FRTOS1_xTaskCreate                    xTaskCreate
#define FRTOS1_vTaskStartScheduler            vTaskStartScheduler
#define FRTOS1_vTaskEndScheduler              vTaskEndScheduler
#define FRTOS1_vTaskDelay                     vTaskDelay
#define FRTOS1_vTaskDelayUntil                vTaskDelayUntil
#define FRTOS1_xTaskAbortDelay                xTaskAbortDelay
#define FRTOS1_uxTaskPriorityGet              uxTaskPriorityGet
#define FRTOS1_uxTaskPriorityGetFromISR       uxTaskPriorityGetFromISR
#define FRTOS1_vTaskPrioritySet               vTaskPrioritySet
#define FRTOS1_vTaskSuspend                   vTaskSuspend
#define FRTOS1_vTaskResume                    vTaskResume
#define FRTOS1_xTaskResumeFromISR             xTaskResumeFromISR
#define FRTOS1_vTaskSuspendAll                vTaskSuspendAll
#define FRTOS1_xTaskResumeAll                 xTaskResumeAll
#define FRTOS1_xTaskGetTickCount              xTaskGetTickCount
#define FRTOS1_xTaskGetTickCountFromISR       xTaskGetTickCountFromISR
#define FRTOS1_uxTaskGetNumberOfTasks         uxTaskGetNumberOfTasks
#define FRTOS1_pcTaskGetName                  pcTaskGetName
#define FRTOS1_pcTaskGetTaskName              pcTaskGetName
#define FRTOS1_xTaskGetHandle                 xTaskGetHandle
#define FRTOS1_uxTaskGetStackHighWaterMark    uxTaskGetStackHighWaterMark
#define FRTOS1_eTaskGetState                  eTaskGetState
#define FRTOS1_vTaskGetInfo                   vTaskGetInfo
#define FRTOS1_uxTaskGetSystemState           uxTaskGetSystemState
#define FRTOS1_vTaskList                      vTaskList
#define FRTOS1_xTaskGetSchedulerState         xTaskGetSchedulerState
#define FRTOS1_xTaskGetCurrentTaskHandle      xTaskGetCurrentTaskHandle
#define FRTOS1_uxTaskGetTaskNumber            uxTaskGetTaskNumber
#define FRTOS1_vTaskSetTaskNumber             vTaskSetTaskNumber
#define FRTOS1_xTaskNotify                    xTaskNotify
#define FRTOS1_xTaskNotifyAndQuery            xTaskNotifyAndQuery
#define FRTOS1_xTaskNotifyFromISR             xTaskNotifyFromISR
#define FRTOS1_xTaskNotifyGive                xTaskNotifyGive
#define FRTOS1_vTaskNotifyGiveFromISR         vTaskNotifyGiveFromISR
#define FRTOS1_ulTaskNotifyTake               ulTaskNotifyTake
#define FRTOS1_xTaskNotifyWait                xTaskNotifyWait
#define FRTOS1_xTaskNotifyStateClear          xTaskNotifyStateClear
#define FRTOS1_taskYIELD                      taskYIELD
#define FRTOS1_taskENTER_CRITICAL             taskENTER_CRITICAL
#define FRTOS1_taskEXIT_CRITICAL              taskEXIT_CRITICAL
#define FRTOS1_taskDISABLE_INTERRUPTS         taskDISABLE_INTERRUPTS
#define FRTOS1_taskENABLE_INTERRUPTS          taskENABLE_INTERRUPTS
#define FRTOS1_xQueueCreate                   xQueueCreate
#define FRTOS1_xQueueSend                     xQueueSend
#define FRTOS1_xQueueSendToBack               xQueueSendToBack
#define FRTOS1_xQueueSendToFront              xQueueSendToFront
#define FRTOS1_xQueueOverwrite                xQueueOverwrite
#define FRTOS1_xQueueReceive                  xQueueReceive
#define FRTOS1_xQueuePeek                     xQueuePeek
#define FRTOS1_xQueueSendFromISR              xQueueSendFromISR
#define FRTOS1_xQueueSendToBackFromISR        xQueueSendToBackFromISR
#define FRTOS1_xQueueSendToFrontFromISR       xQueueSendToFrontFromISR
#define FRTOS1_xQueueOverwriteFromISR         xQueueOverwriteFromISR
#define FRTOS1_xQueueReceiveFromISR           xQueueReceiveFromISR
#define FRTOS1_xQueuePeekFromISR              xQueuePeekFromISR
#define FRTOS1_xQueueReset                    xQueueReset
#define FRTOS1_uxQueueMessagesWaiting         uxQueueMessagesWaiting
#define FRTOS1_uxQueueMessagesWaitingFromISR  uxQueueMessagesWaitingFromISR
#define FRTOS1_uxQueueSpacesAvailable         uxQueueSpacesAvailable
#define FRTOS1_xQueueIsQueueEmptyFromISR      xQueueIsQueueEmptyFromISR
#define FRTOS1_xQueueIsQueueFullFromISR       xQueueIsQueueFullFromISR
#define FRTOS1_vQueueDelete                   vQueueDelete
#define FRTOS1_xSemaphoreCreateBinary         xSemaphoreCreateBinary
#define FRTOS1_vSemaphoreCreateBinary         vSemaphoreCreateBinary
#define FRTOS1_xSemaphoreCreateCounting       xSemaphoreCreateCounting
#define FRTOS1_xSemaphoreCreateMutex          xSemaphoreCreateMutex
#define FRTOS1_xSemaphoreCreateRecursiveMutex xSemaphoreCreateRecursiveMutex
#define FRTOS1_xSemaphoreTake                 xSemaphoreTake
#define FRTOS1_xSemaphoreGive                 xSemaphoreGive
#define FRTOS1_xSemaphoreTakeRecursive        xSemaphoreTakeRecursive
#define FRTOS1_xSemaphoreGiveRecursive        xSemaphoreGiveRecursive
#define FRTOS1_xSemaphoreTakeFromISR          xSemaphoreTakeFromISR
#define FRTOS1_xSemaphoreGiveFromISR          xSemaphoreGiveFromISR
#define FRTOS1_xSemaphoreGetMutexHolder       xSemaphoreGetMutexHolder
#define FRTOS1_uxSemaphoreGetCount            uxSemaphoreGetCount
#define FRTOS1_vSemaphoreDelete               vSemaphoreDelete
#define FRTOS1_pvPortMalloc                   pvPortMalloc
#define FRTOS1_vPortFree                      vPortFree
#define FRTOS1_xPortGetFreeHeapSize           xPortGetFreeHeapSize
#define FRTOS1_vPortInitialiseBlocks          vPortInitialiseBlocks
#define FRTOS1_vPortEnterCritical             vPortEnterCritical
#define FRTOS1_vPortExitCritical              vPortExitCritical

#ifdef __cplusplus
extern "C" {
#endif

/* Kernel hooks, written by the application (Events). */
void FRTOS1_vApplicationTickHook(void);
void FRTOS1_vApplicationStackOverflowHook(TaskHandle_t pxTask, char *pcTaskName);
void FRTOS1_vApplicationMallocFailedHook(void);

/* Failed kernel assertion: masks interrupts up to the system-call level and
   stops in an endless loop. */
void FRTOS1_vOnAssertFailed(const char *file, int line);

/* Kernel additions (compiled into the task module). */
/* Stores up to xNofTaskHandlesInArray task handles; returns the number of tasks. */
UBaseType_t xGetTaskHandles(TaskHandle_t pxTaskHandleArray[], UBaseType_t xNofTaskHandlesInArray);
/* Stack of a task (NULL: the caller): high end, low end, saved stack pointer, allocation kind. */
void vTaskGetStackInfo(TaskHandle_t xTask, StackType_t **ppxStart, StackType_t **ppxEnd,
                       StackType_t **ppxTopOfStack, uint8_t *pucStaticallyAllocated);
/* The debugger's 16-byte record of this kernel build. */
extern const uint8_t FreeRTOSDebugConfig[];

#ifdef __cplusplus
}
#endif

/* --- FRTOS1 shell command group --- */
#include "CLS1.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The RTOS group's parser: "help", "status", "FRTOS1 help", "FRTOS1 status",
   "FRTOS1 tasklist". */
uint8_t FRTOS1_ParseCommand(const unsigned char *cmd, bool *handled, const CLS1_StdIOType *io);

#ifdef __cplusplus
}
#endif
