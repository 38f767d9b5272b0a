/* Semaphores and mutexes: macros over the queue module. */
#ifndef SEMAPHORE_H
#define SEMAPHORE_H

#ifndef INC_FREERTOS_H
#error "include FreeRTOS.h" must appear in source files before "include semphr.h"
#endif

#include "queue.h"

/* The same type as a queue handle, so queue functions accept semaphores without a cast. */
typedef QueueHandle_t SemaphoreHandle_t;

/* One slot of zero bytes: no data is stored, and the item count is the whole state, 0 for taken
   and 1 for available. */
#define semBINARY_SEMAPHORE_QUEUE_LENGTH ((uint8_t)1U)
#define semSEMAPHORE_QUEUE_ITEM_LENGTH   ((uint8_t)0U)
/* A give doesn't wait. A full queue means that the semaphore is already at its maximum, so the
   give fails at once. */
#define semGIVE_BLOCK_TIME               ((TickType_t)0U)

/* Old form: created already given. */
#define vSemaphoreCreateBinary(xSemaphore)                                                         \
  do {                                                                                             \
    (xSemaphore) = xQueueGenericCreate((UBaseType_t)1, semSEMAPHORE_QUEUE_ITEM_LENGTH,             \
                                       queueQUEUE_TYPE_BINARY_SEMAPHORE);                          \
    if ((xSemaphore) != NULL) {                                                                    \
      (void)xSemaphoreGive((xSemaphore));                                                          \
    }                                                                                              \
  } while (0)
/* Created empty, unlike vSemaphoreCreateBinary, so a take blocks or fails until something gives it
   once. */
#define xSemaphoreCreateBinary()                                                                   \
  xQueueGenericCreate((UBaseType_t)1, semSEMAPHORE_QUEUE_ITEM_LENGTH,                              \
                      queueQUEUE_TYPE_BINARY_SEMAPHORE)
#define xSemaphoreTake(xSemaphore, xBlockTime)      xQueueSemaphoreTake((xSemaphore), (xBlockTime))
#define xSemaphoreTakeRecursive(xMutex, xBlockTime) xQueueTakeMutexRecursive((xMutex), (xBlockTime))
/* Sends a NULL item, which suits the item size of 0, so the send comes down to raising the count. */
#define xSemaphoreGive(xSemaphore)                                                                 \
  xQueueGenericSend((QueueHandle_t)(xSemaphore), NULL, semGIVE_BLOCK_TIME, queueSEND_TO_BACK)
#define xSemaphoreGiveRecursive(xMutex) xQueueGiveMutexRecursive((xMutex))
/* Not for mutexes: their priority inheritance belongs to a holding task, and an interrupt handler
   is not one. */
#define xSemaphoreGiveFromISR(xSemaphore, pxHigherPriorityTaskWoken)                               \
  xQueueGiveFromISR((QueueHandle_t)(xSemaphore), (pxHigherPriorityTaskWoken))
#define xSemaphoreTakeFromISR(xSemaphore, pxHigherPriorityTaskWoken)                               \
  xQueueReceiveFromISR((QueueHandle_t)(xSemaphore), NULL, (pxHigherPriorityTaskWoken))
/* A mutex starts out available, and the task that took it must be the one to give it. */
#define xSemaphoreCreateMutex() xQueueCreateMutex(queueQUEUE_TYPE_MUTEX)
#define xSemaphoreCreateMutexStatic(pxMutexBuffer)                                                 \
  xQueueCreateMutexStatic(queueQUEUE_TYPE_MUTEX, (pxMutexBuffer))
/* Use this kind with the Recursive take and give macros and not with the plain ones, which don't
   keep the nesting count. */
#define xSemaphoreCreateRecursiveMutex() xQueueCreateMutex(queueQUEUE_TYPE_RECURSIVE_MUTEX)
#define xSemaphoreCreateRecursiveMutexStatic(pxStaticSemaphore)                                    \
  xQueueCreateMutexStatic(queueQUEUE_TYPE_RECURSIVE_MUTEX, pxStaticSemaphore)
/* With a maximum of 5 and a start of 2, two takes succeed without waiting, or three gives fit
   before the next one fails. */
#define xSemaphoreCreateCounting(uxMaxCount, uxInitialCount)                                       \
  xQueueCreateCountingSemaphore((uxMaxCount), (uxInitialCount))
/* The caller supplies just the control structure: with items of size 0 there is no storage area to
   pass. */
#define xSemaphoreCreateCountingStatic(uxMaxCount, uxInitialCount, pxSemaphoreBuffer)              \
  xQueueCreateCountingSemaphoreStatic((uxMaxCount), (uxInitialCount), (pxSemaphoreBuffer))
#define vSemaphoreDelete(xSemaphore)                vQueueDelete((QueueHandle_t)(xSemaphore))
#define xSemaphoreGetMutexHolder(xSemaphore)        xQueueGetMutexHolder((xSemaphore))
#define xSemaphoreGetMutexHolderFromISR(xSemaphore) xQueueGetMutexHolderFromISR((xSemaphore))
/* For a mutex or binary semaphore this gives 1 when available and 0 when taken. */
#define uxSemaphoreGetCount(xSemaphore)             uxQueueMessagesWaiting((QueueHandle_t)(xSemaphore))

#endif /* SEMAPHORE_H */
