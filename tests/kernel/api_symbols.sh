#!/usr/bin/env bash
# Checks the kernel library's symbols: every function the configuration
# compiles in is defined, and what it leaves out stays undefined, so that an
# application calling it fails to link as with the upstream kernel.
set -euo pipefail
lib="$1"
defined=$(nm --defined-only -g "$lib" | awk '$2 ~ /[TDRB]/ {print $3}' | sort -u)
missing=0
for s in xTaskCreate vTaskStartScheduler vTaskEndScheduler vTaskDelay vTaskDelayUntil xTaskAbortDelay \
  uxTaskPriorityGet uxTaskPriorityGetFromISR vTaskPrioritySet vTaskSuspend vTaskResume xTaskResumeFromISR \
  vTaskSuspendAll xTaskResumeAll xTaskGetTickCount xTaskGetTickCountFromISR uxTaskGetNumberOfTasks pcTaskGetName \
  xTaskGetHandle uxTaskGetStackHighWaterMark eTaskGetState vTaskGetInfo uxTaskGetSystemState vTaskList \
  xTaskGetSchedulerState xTaskGetCurrentTaskHandle uxTaskGetTaskNumber vTaskSetTaskNumber xTaskGenericNotify \
  xTaskGenericNotifyFromISR vTaskNotifyGiveFromISR ulTaskNotifyTake xTaskNotifyWait xTaskNotifyStateClear \
  xTaskIncrementTick vTaskSwitchContext vTaskPlaceOnEventList vTaskPlaceOnUnorderedEventList \
  xTaskRemoveFromEventList vTaskRemoveFromUnorderedEventList vTaskSetTimeOutState vTaskInternalSetTimeOutState \
  xTaskCheckForTimeOut vTaskMissedYield xTaskPriorityInherit xTaskPriorityDisinherit \
  vTaskPriorityDisinheritAfterTimeout uxTaskResetEventItemValue pvTaskIncrementMutexHeldCount \
  xQueueGenericCreate xQueueGenericReset xQueueCreateMutex xQueueCreateCountingSemaphore xQueueGenericSend \
  xQueueGenericSendFromISR xQueueGiveFromISR xQueueReceive xQueueSemaphoreTake xQueuePeek xQueueReceiveFromISR \
  xQueuePeekFromISR xQueueTakeMutexRecursive xQueueGiveMutexRecursive xQueueGetMutexHolder \
  xQueueGetMutexHolderFromISR uxQueueMessagesWaiting uxQueueSpacesAvailable uxQueueMessagesWaitingFromISR \
  xQueueIsQueueEmptyFromISR xQueueIsQueueFullFromISR vQueueDelete uxQueueGetQueueNumber vQueueSetQueueNumber \
  ucQueueGetQueueType vListInitialise vListInitialiseItem vListInsert vListInsertEnd uxListRemove \
  pvPortMalloc vPortFree xPortGetFreeHeapSize vPortInitialiseBlocks pxPortInitialiseStack xPortStartScheduler \
  vPortEndScheduler vPortEnterCritical vPortExitCritical vPortSVCHandler vPortPendSVHandler vPortTickHandler \
  vPortInitTickTimer vPortStartTickTimer vPortStopTickTimer pxCurrentTCB xGetTaskHandles vTaskGetStackInfo \
  FreeRTOSDebugConfig; do
  if ! grep -qx "$s" <<<"$defined"; then echo "missing: $s"; missing=1; fi
done
for s in vTaskDelete xTaskGetIdleTaskHandle xTaskCreateStatic vTaskGetRunTimeStats vTaskSetApplicationTaskTag \
  xTaskGetApplicationTaskTag xTaskCallApplicationTaskHook vTaskSetThreadLocalStoragePointer \
  pvTaskGetThreadLocalStoragePointer vTaskStepTick eTaskConfirmSleepModeStatus xTimerCreate xTimerGenericCommand \
  xTimerCreateTimerTask xQueueCreateSet xQueueAddToSet xQueueRemoveFromSet xQueueSelectFromSet \
  xQueueGenericCreateStatic xQueueCreateMutexStatic xQueueCreateCountingSemaphoreStatic \
  xPortGetMinimumEverFreeHeapSize vTaskPlaceOnEventListRestricted vQueueWaitForMessageRestricted \
  vQueueAddToRegistry pcQueueGetName; do
  if grep -qx "$s" <<<"$defined"; then echo "defined but left out by the configuration: $s"; missing=1; fi
done
[ "$missing" = 0 ] && echo "kernel API symbols as configured"
exit "$missing"
