/* Queue API; semaphores and mutexes are queues too (semphr.h). */
#ifndef INC_FREERTOS_H
#error "include FreeRTOS.h" must appear in source files before "include queue.h"
#endif

#ifndef QUEUE_H
#define QUEUE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Handles are untyped pointers, so the compiler accepts a task handle, or any other object
   pointer, where a queue is expected. Passing the right kind is up to the caller. */
typedef void *QueueHandle_t;
typedef void *QueueSetHandle_t;
/* Stands for either a queue or a semaphore. Code that gets one back from a set finds out which by
   comparing it with the handles it added. */
typedef void *QueueSetMemberHandle_t;

/* These values go into xCopyPosition of the generic send functions. Sending to the back gives
   first in, first out order; an item sent to the front is the next one received. */
#define queueSEND_TO_BACK  ((BaseType_t)0)
#define queueSEND_TO_FRONT ((BaseType_t)1)
/* Replaces the item held when the queue is full, so it is meant for queues of length one, where
   there is no doubt about which item is replaced. */
#define queueOVERWRITE     ((BaseType_t)2)

/* A plain queue and a queue set share type 0, so the type number alone can't tell them apart. */
#define queueQUEUE_TYPE_BASE               ((uint8_t)0U)
#define queueQUEUE_TYPE_SET                ((uint8_t)0U)
#define queueQUEUE_TYPE_MUTEX              ((uint8_t)1U)
#define queueQUEUE_TYPE_COUNTING_SEMAPHORE ((uint8_t)2U)
#define queueQUEUE_TYPE_BINARY_SEMAPHORE   ((uint8_t)3U)
#define queueQUEUE_TYPE_RECURSIVE_MUTEX    ((uint8_t)4U)

/* Takes its memory from the kernel heap and gives NULL if there is not enough, so check the handle
   before use. */
#define xQueueCreate(uxQueueLength, uxItemSize)                                                    \
  xQueueGenericCreate((uxQueueLength), (uxItemSize), (queueQUEUE_TYPE_BASE))
/* The caller owns both buffers and must keep them alive as long as the queue. The storage needs
   length times item size bytes: 10 items of 4 bytes take 40. */
#define xQueueCreateStatic(uxQueueLength, uxItemSize, pucQueueStorage, pxQueueBuffer)              \
  xQueueGenericCreateStatic((uxQueueLength), (uxItemSize), (pucQueueStorage), (pxQueueBuffer),     \
                            (queueQUEUE_TYPE_BASE))
#define xQueueSendToFront(xQueue, pvItemToQueue, xTicksToWait)                                     \
  xQueueGenericSend((xQueue), (pvItemToQueue), (xTicksToWait), queueSEND_TO_FRONT)
#define xQueueSendToBack(xQueue, pvItemToQueue, xTicksToWait)                                      \
  xQueueGenericSend((xQueue), (pvItemToQueue), (xTicksToWait), queueSEND_TO_BACK)
/* Expands to exactly the same call as xQueueSendToBack. */
#define xQueueSend(xQueue, pvItemToQueue, xTicksToWait)                                            \
  xQueueGenericSend((xQueue), (pvItemToQueue), (xTicksToWait), queueSEND_TO_BACK)
/* Passes a wait of 0 because a full queue is overwritten, which leaves nothing to wait for. */
#define xQueueOverwrite(xQueue, pvItemToQueue)                                                     \
  xQueueGenericSend((xQueue), (pvItemToQueue), 0, queueOVERWRITE)
/* The interrupt forms have no wait time, as an interrupt handler can't block. Instead they report
   through pxHigherPriorityTaskWoken that a more urgent task became ready, and the handler then
   asks for a switch before it returns. */
#define xQueueSendToFrontFromISR(xQueue, pvItemToQueue, pxHigherPriorityTaskWoken)                 \
  xQueueGenericSendFromISR((xQueue), (pvItemToQueue), (pxHigherPriorityTaskWoken),                 \
                           queueSEND_TO_FRONT)
#define xQueueSendToBackFromISR(xQueue, pvItemToQueue, pxHigherPriorityTaskWoken)                  \
  xQueueGenericSendFromISR((xQueue), (pvItemToQueue), (pxHigherPriorityTaskWoken),                 \
                           queueSEND_TO_BACK)
#define xQueueOverwriteFromISR(xQueue, pvItemToQueue, pxHigherPriorityTaskWoken)                   \
  xQueueGenericSendFromISR((xQueue), (pvItemToQueue), (pxHigherPriorityTaskWoken), queueOVERWRITE)
#define xQueueSendFromISR(xQueue, pvItemToQueue, pxHigherPriorityTaskWoken)                        \
  xQueueGenericSendFromISR((xQueue), (pvItemToQueue), (pxHigherPriorityTaskWoken),                 \
                           queueSEND_TO_BACK)
/* Passes pdFALSE to mark a queue already in use, which may have tasks waiting on it. pdTRUE is for
   a queue being set up for the first time. */
#define xQueueReset(xQueue) xQueueGenericReset(xQueue, pdFALSE)

QueueHandle_t xQueueGenericCreate(const UBaseType_t uxQueueLength, const UBaseType_t uxItemSize,
                                  const uint8_t ucQueueType) PRIVILEGED_FUNCTION;
QueueHandle_t xQueueGenericCreateStatic(const UBaseType_t uxQueueLength,
                                        const UBaseType_t uxItemSize, uint8_t *pucQueueStorage,
                                        StaticQueue_t *pxStaticQueue,
                                        const uint8_t ucQueueType) PRIVILEGED_FUNCTION;
BaseType_t xQueueGenericReset(QueueHandle_t xQueue, BaseType_t xNewQueue) PRIVILEGED_FUNCTION;
/* The item is copied into the queue by value, so the caller may reuse its buffer afterwards. With
   an item size of 0 nothing is copied, which is why xSemaphoreGive can pass NULL. */
BaseType_t xQueueGenericSend(QueueHandle_t xQueue, const void *const pvItemToQueue,
                             TickType_t xTicksToWait,
                             const BaseType_t xCopyPosition) PRIVILEGED_FUNCTION;
/* Copies the front item out but leaves it in the queue, so the next peek or receive gets the same
   one. */
BaseType_t xQueuePeek(QueueHandle_t xQueue, void *const pvBuffer,
                      TickType_t xTicksToWait) PRIVILEGED_FUNCTION;
/* Has no woken flag: a peek frees no space, so no waiting sender is released by it. */
BaseType_t xQueuePeekFromISR(QueueHandle_t xQueue, void *const pvBuffer) PRIVILEGED_FUNCTION;
/* pvBuffer must have room for one whole item, since its size is not passed and can't be checked. */
BaseType_t xQueueReceive(QueueHandle_t xQueue, void *const pvBuffer,
                         TickType_t xTicksToWait) PRIVILEGED_FUNCTION;
/* Has no buffer, as it serves queues whose item size is 0: taking a semaphore just lowers the item
   count. */
BaseType_t xQueueSemaphoreTake(QueueHandle_t xQueue, TickType_t xTicksToWait) PRIVILEGED_FUNCTION;
/* The count can change as soon as it is returned if other tasks or interrupts use the queue. Treat
   it as a hint, not as a promise that the next receive won't wait. */
UBaseType_t uxQueueMessagesWaiting(const QueueHandle_t xQueue) PRIVILEGED_FUNCTION;
UBaseType_t uxQueueSpacesAvailable(const QueueHandle_t xQueue) PRIVILEGED_FUNCTION;
/* No task may be waiting on the queue, and no handle to it may be used afterwards. */
void vQueueDelete(QueueHandle_t xQueue) PRIVILEGED_FUNCTION;
BaseType_t xQueueGenericSendFromISR(QueueHandle_t xQueue, const void *const pvItemToQueue,
                                    BaseType_t *const pxHigherPriorityTaskWoken,
                                    const BaseType_t xCopyPosition) PRIVILEGED_FUNCTION;
/* Takes no item and no copy position because it just raises the count, so it fits item size 0 and
   not queues that carry data. */
BaseType_t xQueueGiveFromISR(QueueHandle_t xQueue,
                             BaseType_t *const pxHigherPriorityTaskWoken) PRIVILEGED_FUNCTION;
BaseType_t xQueueReceiveFromISR(QueueHandle_t xQueue, void *const pvBuffer,
                                BaseType_t *const pxHigherPriorityTaskWoken) PRIVILEGED_FUNCTION;
BaseType_t xQueueIsQueueEmptyFromISR(const QueueHandle_t xQueue) PRIVILEGED_FUNCTION;
BaseType_t xQueueIsQueueFullFromISR(const QueueHandle_t xQueue) PRIVILEGED_FUNCTION;
UBaseType_t uxQueueMessagesWaitingFromISR(const QueueHandle_t xQueue) PRIVILEGED_FUNCTION;

/* Expects the plain or the recursive mutex type; the macros in semphr.h choose which. */
QueueHandle_t xQueueCreateMutex(const uint8_t ucQueueType) PRIVILEGED_FUNCTION;
QueueHandle_t xQueueCreateMutexStatic(const uint8_t ucQueueType,
                                      StaticQueue_t *pxStaticQueue) PRIVILEGED_FUNCTION;
/* The maximum count becomes the queue length and the count is the number of items, so
   uxInitialCount must not exceed uxMaxCount. */
QueueHandle_t xQueueCreateCountingSemaphore(const UBaseType_t uxMaxCount,
                                            const UBaseType_t uxInitialCount) PRIVILEGED_FUNCTION;
QueueHandle_t xQueueCreateCountingSemaphoreStatic(const UBaseType_t uxMaxCount,
                                                  const UBaseType_t uxInitialCount,
                                                  StaticQueue_t *pxStaticQueue) PRIVILEGED_FUNCTION;
/* The holder can change right after the call. The answer is dependable for asking "is it the
   calling task?", since no other task can give that mutex back. */
void *xQueueGetMutexHolder(QueueHandle_t xSemaphore) PRIVILEGED_FUNCTION;
void *xQueueGetMutexHolderFromISR(QueueHandle_t xSemaphore) PRIVILEGED_FUNCTION;
/* The holder may take it again without blocking and must give it back as often: after three takes,
   the third give frees it for others. */
BaseType_t xQueueTakeMutexRecursive(QueueHandle_t xMutex,
                                    TickType_t xTicksToWait) PRIVILEGED_FUNCTION;
BaseType_t xQueueGiveMutexRecursive(QueueHandle_t pxMutex) PRIVILEGED_FUNCTION;

/* Queue sets (not compiled in this configuration). */
QueueSetHandle_t xQueueCreateSet(const UBaseType_t uxEventQueueLength) PRIVILEGED_FUNCTION;
/* The member must be empty when it joins, or the set's record of events would not match the items
   held. The same goes for removal. */
BaseType_t xQueueAddToSet(QueueSetMemberHandle_t xQueueOrSemaphore,
                          QueueSetHandle_t xQueueSet) PRIVILEGED_FUNCTION;
BaseType_t xQueueRemoveFromSet(QueueSetMemberHandle_t xQueueOrSemaphore,
                               QueueSetHandle_t xQueueSet) PRIVILEGED_FUNCTION;
/* Returns the member that is ready, or NULL on timeout. The caller then reads that member itself,
   and should do so once for each handle returned. */
QueueSetMemberHandle_t xQueueSelectFromSet(QueueSetHandle_t xQueueSet,
                                           const TickType_t xTicksToWait) PRIVILEGED_FUNCTION;
QueueSetMemberHandle_t xQueueSelectFromSetFromISR(QueueSetHandle_t xQueueSet) PRIVILEGED_FUNCTION;

/* Trace support. */
void vQueueWaitForMessageRestricted(QueueHandle_t xQueue, TickType_t xTicksToWait,
                                    const BaseType_t xWaitIndefinitely) PRIVILEGED_FUNCTION;
void vQueueSetQueueNumber(QueueHandle_t xQueue, UBaseType_t uxQueueNumber) PRIVILEGED_FUNCTION;
UBaseType_t uxQueueGetQueueNumber(QueueHandle_t xQueue) PRIVILEGED_FUNCTION;
uint8_t ucQueueGetQueueType(QueueHandle_t xQueue) PRIVILEGED_FUNCTION;

#ifdef __cplusplus
}
#endif

#endif /* QUEUE_H */
