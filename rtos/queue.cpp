/* Queue module: queues, and the semaphores and mutexes built on them. */
#include <stdlib.h>
#include <string.h>

#include "FreeRTOS.h"
#include "task.h"
#include "queue.h"

extern "C" {

/* Lock states: while a queue is locked, interrupts may still add or remove
   items but leave the event lists alone and count what they did instead. */
#define queueUNLOCKED          ((int8_t)-1)
// While a queue is locked, the lock value doubles as a counter. It goes from -1 to 0 on locking
// and then up by one per interrupt operation, so 2 means two items moved whose waiters have not
// been woken yet.
#define queueLOCKED_UNMODIFIED ((int8_t)0)

/* A mutex has no storage: the head pointer marks it, the tail holds the holder. */
#define pxMutexHolder       pcTail
// Sharing the head pointer works as a type flag because every other queue has a non-null head,
// even one without storage.
#define uxQueueType         pcHead
#define queueQUEUE_IS_MUTEX NULL

// Semaphores carry no data. With an item size of zero, uxMessagesWaiting alone is the semaphore
// count.
#define queueSEMAPHORE_QUEUE_ITEM_LENGTH ((UBaseType_t)0)
// Giving a mutex never has to wait: while it is held its count is 0 and its length is 1, so there
// is room.
#define queueMUTEX_GIVE_BLOCK_TIME       ((TickType_t)0U)

#if (configUSE_PREEMPTION == 0)
// Without preemption a woken task only becomes ready. It runs when the current task next blocks or
// yields.
#define queueYIELD_IF_USING_PREEMPTION()
#else
// Used inside critical sections: the switch request stays pending while interrupts are masked and
// is taken once the section ends.
#define queueYIELD_IF_USING_PREEMPTION() portYIELD_WITHIN_API()
#endif

// Control record shared by queues, semaphores and mutexes. For a queue with data, the storage is a
// ring: pcWriteTo is the place the next item sent to the back goes, while pcReadFrom lies one item
// behind the next one to be read. The two pointers cannot tell a full ring from an empty one, so
// uxMessagesWaiting decides that and must change in the same critical section as the pointers.
typedef struct QueueDefinition {
  int8_t *pcHead;    /* start of the storage area */
  int8_t *pcTail;    /* byte after the storage area */
  int8_t *pcWriteTo; /* next free place */
  // The two uses never meet: a mutex has no storage to read from, and only a mutex has a recursion
  // depth.
  union {
    int8_t *pcReadFrom;               /* last item read */
    UBaseType_t uxRecursiveCallCount; /* recursive mutex depth */
  } u;
  // Tasks blocked because the queue is full. The list is ordered by priority, so removing its head
  // wakes the most urgent waiter.
  List_t xTasksWaitingToSend;
  // Tasks blocked because the queue is empty. Receivers, peekers and semaphore takers all share
  // this list.
  List_t xTasksWaitingToReceive;
  // Items stored, or the semaphore count. For a mutex, 1 means available and 0 means held.
  volatile UBaseType_t uxMessagesWaiting;
  UBaseType_t uxLength;
  UBaseType_t uxItemSize;
  volatile int8_t cRxLock; /* items taken by interrupts while locked */
  volatile int8_t cTxLock; /* items added by interrupts while locked */
#if ((configSUPPORT_STATIC_ALLOCATION == 1) && (configSUPPORT_DYNAMIC_ALLOCATION == 1))
  uint8_t ucStaticallyAllocated;
#endif
#if (configUSE_QUEUE_SETS == 1)
  struct QueueDefinition *pxQueueSetContainer;
#endif
#if (configUSE_TRACE_FACILITY == 1)
  // A label for tracing, set and read through the accessors below. No queue operation depends on
  // it.
  UBaseType_t uxQueueNumber;
  uint8_t ucQueueType;
#endif
} xQUEUE;

typedef xQUEUE Queue_t;

// Only the sizes are compared. A field added to or removed from this record needs a matching
// change in StaticQueue_t, under the same configuration conditions, or the build stops here.
static_assert(sizeof(Queue_t) == sizeof(StaticQueue_t),
              "StaticQueue_t must mirror the queue record");

static void prvUnlockQueue(Queue_t *const pxQueue) PRIVILEGED_FUNCTION;
static BaseType_t prvIsQueueEmpty(const Queue_t *pxQueue) PRIVILEGED_FUNCTION;
static BaseType_t prvIsQueueFull(const Queue_t *pxQueue) PRIVILEGED_FUNCTION;
static BaseType_t prvCopyDataToQueue(Queue_t *const pxQueue, const void *pvItemToQueue,
                                     const BaseType_t xPosition) PRIVILEGED_FUNCTION;
static void prvCopyDataFromQueue(Queue_t *const pxQueue, void *const pvBuffer) PRIVILEGED_FUNCTION;
static void prvInitialiseNewQueue(const UBaseType_t uxQueueLength, const UBaseType_t uxItemSize,
                                  uint8_t *pucQueueStorage, const uint8_t ucQueueType,
                                  Queue_t *pxNewQueue) PRIVILEGED_FUNCTION;
#if (configUSE_MUTEXES == 1)
static void prvInitialiseMutex(Queue_t *pxNewQueue) PRIVILEGED_FUNCTION;
static UBaseType_t
prvGetDisinheritPriorityAfterTimeout(const Queue_t *const pxQueue) PRIVILEGED_FUNCTION;
#endif

// Used with the scheduler suspended, and undone by prvUnlockQueue. Only an unlocked side is set to
// zero, so a count that interrupts have already built up is not lost. The critical section keeps
// an interrupt from changing a lock between its test and its write.
#define prvLockQueue(pxQueue)                                                                      \
  do {                                                                                             \
    taskENTER_CRITICAL();                                                                          \
    if ((pxQueue)->cRxLock == queueUNLOCKED)                                                       \
      (pxQueue)->cRxLock = queueLOCKED_UNMODIFIED;                                                 \
    if ((pxQueue)->cTxLock == queueUNLOCKED)                                                       \
      (pxQueue)->cTxLock = queueLOCKED_UNMODIFIED;                                                 \
    taskEXIT_CRITICAL();                                                                           \
  } while (0)

// A handle is simply the address of the record. The cast checks nothing, so callers test for NULL
// themselves.
static Queue_t *prvQueue(QueueHandle_t xQueue) { return static_cast<Queue_t *>(xQueue); }

/* ------------------------------------------------------------------------- */

BaseType_t xQueueGenericReset(QueueHandle_t xQueue, BaseType_t xNewQueue) {
  Queue_t *const pxQueue = prvQueue(xQueue);
  configASSERT(pxQueue);

  // Pointers, count and locks must change as one step, or an interrupt could use the queue half
  // reset.
  taskENTER_CRITICAL();
  {
    // With 4 items of 8 bytes and the head at offset 0, the tail is at 32, the write position at 0
    // and the read position at 24. The first receive advances 24 to 32, reaches the tail, wraps to
    // 0 and so finds the first item written.
    pxQueue->pcTail = pxQueue->pcHead + (pxQueue->uxLength * pxQueue->uxItemSize);
    pxQueue->uxMessagesWaiting = static_cast<UBaseType_t>(0U);
    pxQueue->pcWriteTo = pxQueue->pcHead;
    pxQueue->u.pcReadFrom = pxQueue->pcHead + ((pxQueue->uxLength - static_cast<UBaseType_t>(1U)) *
                                               pxQueue->uxItemSize);
    pxQueue->cRxLock = queueUNLOCKED;
    pxQueue->cTxLock = queueUNLOCKED;
    // Readers stay blocked because the queue is empty after a reset, which is just what they are
    // waiting on.
    if (xNewQueue == pdFALSE) {
      /* A writer waiting for room may go on now; readers keep waiting. */
      if (listLIST_IS_EMPTY(&(pxQueue->xTasksWaitingToSend)) == pdFALSE) {
        if (xTaskRemoveFromEventList(&(pxQueue->xTasksWaitingToSend)) != pdFALSE)
          queueYIELD_IF_USING_PREEMPTION();
      }
    } else {
      // A new record holds whatever was in its memory, so the lists must be initialised before
      // anything tests or walks them. Doing this to a queue in use would lose its blocked tasks.
      vListInitialise(&(pxQueue->xTasksWaitingToSend));
      vListInitialise(&(pxQueue->xTasksWaitingToReceive));
    }
  }
  taskEXIT_CRITICAL();
  return pdPASS;
}

#if (configSUPPORT_DYNAMIC_ALLOCATION == 1)
QueueHandle_t xQueueGenericCreate(const UBaseType_t uxQueueLength, const UBaseType_t uxItemSize,
                                  const uint8_t ucQueueType) {
  Queue_t *pxNewQueue;
  size_t xQueueSizeInBytes;
  uint8_t *pucQueueStorage;

  configASSERT(uxQueueLength > static_cast<UBaseType_t>(0));
  if (uxItemSize == static_cast<UBaseType_t>(0)) {
    xQueueSizeInBytes = static_cast<size_t>(0);
  } else {
    // Storage for all items together: 10 items of 4 bytes need 40 bytes on top of the record.
    xQueueSizeInBytes = static_cast<size_t>(uxQueueLength * uxItemSize);
  }
  // Record and storage come from one allocation, so they cannot be half created and a single free
  // in vQueueDelete releases both.
  pxNewQueue = static_cast<Queue_t *>(pvPortMalloc(sizeof(Queue_t) + xQueueSizeInBytes));
  if (pxNewQueue != NULL) {
    pucQueueStorage = reinterpret_cast<uint8_t *>(pxNewQueue) + sizeof(Queue_t);
    prvInitialiseNewQueue(uxQueueLength, uxItemSize, pucQueueStorage, ucQueueType, pxNewQueue);
  } else {
    traceQUEUE_CREATE_FAILED(ucQueueType);
  }
  // NULL when the heap could not supply the block. Creators built on this function pass that on to
  // their callers.
  return pxNewQueue;
}
#endif

static void prvInitialiseNewQueue(const UBaseType_t uxQueueLength, const UBaseType_t uxItemSize,
                                  uint8_t *pucQueueStorage, const uint8_t ucQueueType,
                                  Queue_t *pxNewQueue) {
  (void)ucQueueType;
  if (uxItemSize == static_cast<UBaseType_t>(0)) {
    /* No storage; the head points at the queue itself because NULL marks a mutex. */
    pxNewQueue->pcHead = reinterpret_cast<int8_t *>(pxNewQueue);
  } else {
    pxNewQueue->pcHead = reinterpret_cast<int8_t *>(pucQueueStorage);
  }
  // Length and item size must be set before the reset below, which computes the tail and the read
  // position from them.
  pxNewQueue->uxLength = uxQueueLength;
  pxNewQueue->uxItemSize = uxItemSize;
  (void)xQueueGenericReset(pxNewQueue, pdTRUE);
#if (configUSE_TRACE_FACILITY == 1)
  pxNewQueue->uxQueueNumber = 0;
  pxNewQueue->ucQueueType = ucQueueType;
#endif
#if (configUSE_QUEUE_SETS == 1)
  pxNewQueue->pxQueueSetContainer = NULL;
#endif
  traceQUEUE_CREATE(pxNewQueue);
}

#if (configUSE_MUTEXES == 1)
static void prvInitialiseMutex(Queue_t *pxNewQueue) {
  // A failed allocation arrives here as NULL, so the creator can call this without testing first.
  if (pxNewQueue != NULL) {
    // Generic creation left the tail pointing into the record. It must be cleared before the send
    // below, which hands this field to the priority code as the task giving the mutex.
    pxNewQueue->pxMutexHolder = NULL;
    // From here on the record is treated as a mutex. The send below relies on this to take the
    // mutex branch in prvCopyDataToQueue.
    pxNewQueue->uxQueueType = queueQUEUE_IS_MUTEX;
    // The reset stored a read pointer in this union, so the depth would otherwise start as part of
    // an address.
    pxNewQueue->u.uxRecursiveCallCount = 0;
    traceCREATE_MUTEX(pxNewQueue);
    /* A new mutex is available. */
    (void)xQueueGenericSend(pxNewQueue, NULL, static_cast<TickType_t>(0U), queueSEND_TO_BACK);
  } else {
    traceCREATE_MUTEX_FAILED();
  }
}

QueueHandle_t xQueueCreateMutex(const uint8_t ucQueueType) {
  const UBaseType_t uxMutexLength = static_cast<UBaseType_t>(1),
                    uxMutexSize = static_cast<UBaseType_t>(0);
  // Created as a queue of one item of size zero, thus empty, then turned into a mutex and given
  // once so that the first take succeeds.
  Queue_t *pxNewQueue = prvQueue(xQueueGenericCreate(uxMutexLength, uxMutexSize, ucQueueType));
  prvInitialiseMutex(pxNewQueue);
  return pxNewQueue;
}
#endif

#if ((configUSE_MUTEXES == 1) && (INCLUDE_xSemaphoreGetMutexHolder == 1))
void *xQueueGetMutexHolder(QueueHandle_t xSemaphore) {
  void *pxReturn;
  Queue_t *const pxSemaphore = prvQueue(xSemaphore);
  // Keeps the type test and the read of the holder together. The answer can be out of date as soon
  // as the section ends, unless the caller asks whether it is the holder itself.
  taskENTER_CRITICAL();
  {
    if (pxSemaphore->uxQueueType == queueQUEUE_IS_MUTEX) {
      pxReturn = static_cast<void *>(pxSemaphore->pxMutexHolder);
    } else {
      // A plain semaphore has no holder, and its tail field must not be returned as if it were a
      // task.
      pxReturn = NULL;
    }
  }
  taskEXIT_CRITICAL();
  return pxReturn;
}

void *xQueueGetMutexHolderFromISR(QueueHandle_t xSemaphore) {
  void *pxReturn;
  configASSERT(xSemaphore);
  // No critical section is needed here: tasks do not run during a handler, so no take can change
  // the holder between the test and the read.
  if (prvQueue(xSemaphore)->uxQueueType == queueQUEUE_IS_MUTEX) {
    pxReturn = static_cast<void *>(prvQueue(xSemaphore)->pxMutexHolder);
  } else {
    pxReturn = NULL;
  }
  return pxReturn;
}
#endif

#if (configUSE_RECURSIVE_MUTEXES == 1)
BaseType_t xQueueGiveMutexRecursive(QueueHandle_t xMutex) {
  BaseType_t xReturn;
  Queue_t *const pxMutex = prvQueue(xMutex);

  configASSERT(pxMutex);
  /* Only the holder changes the depth, so no critical section is needed. */
  if (pxMutex->pxMutexHolder == static_cast<int8_t *>(xTaskGetCurrentTaskHandle())) {
    traceGIVE_MUTEX_RECURSIVE(pxMutex);
    (pxMutex->u.uxRecursiveCallCount)--;
    // Only the outermost give releases the mutex. Two takes and two gives move the depth through
    // 1, 2, 1, 0, and the real send happens at 0.
    if (pxMutex->u.uxRecursiveCallCount == static_cast<UBaseType_t>(0)) {
      (void)xQueueGenericSend(pxMutex, NULL, queueMUTEX_GIVE_BLOCK_TIME, queueSEND_TO_BACK);
    }
    xReturn = pdPASS;
  } else {
    // The caller does not hold the mutex. Depth and holder are left untouched.
    xReturn = pdFAIL;
    traceGIVE_MUTEX_RECURSIVE_FAILED(pxMutex);
  }
  return xReturn;
}

BaseType_t xQueueTakeMutexRecursive(QueueHandle_t xMutex, TickType_t xTicksToWait) {
  BaseType_t xReturn;
  Queue_t *const pxMutex = prvQueue(xMutex);

  configASSERT(pxMutex);
  traceTAKE_MUTEX_RECURSIVE(pxMutex);
  // A task that already holds the mutex only goes one level deeper. Taking it the normal way would
  // make the task wait for itself.
  if (pxMutex->pxMutexHolder == static_cast<int8_t *>(xTaskGetCurrentTaskHandle())) {
    (pxMutex->u.uxRecursiveCallCount)++;
    xReturn = pdPASS;
  } else {
    // On success this call records the current task as holder, and the depth then goes from 0 to
    // 1. On failure the depth belongs to another task and must not be touched.
    xReturn = xQueueSemaphoreTake(pxMutex, xTicksToWait);
    if (xReturn != pdFAIL) {
      (pxMutex->u.uxRecursiveCallCount)++;
    } else {
      traceTAKE_MUTEX_RECURSIVE_FAILED(pxMutex);
    }
  }
  return xReturn;
}
#endif

#if ((configUSE_COUNTING_SEMAPHORES == 1) && (configSUPPORT_DYNAMIC_ALLOCATION == 1))
QueueHandle_t xQueueCreateCountingSemaphore(const UBaseType_t uxMaxCount,
                                            const UBaseType_t uxInitialCount) {
  QueueHandle_t xHandle;
  configASSERT(uxMaxCount != 0);
  configASSERT(uxInitialCount <= uxMaxCount);
  // The maximum count becomes the queue length, so the ordinary test for a full queue also stops a
  // give beyond the maximum.
  xHandle = xQueueGenericCreate(uxMaxCount, queueSEMAPHORE_QUEUE_ITEM_LENGTH,
                                queueQUEUE_TYPE_COUNTING_SEMAPHORE);
  if (xHandle != NULL) {
    // Creation leaves the count at 0. The handle has not been returned yet, so no other task can
    // use it and a plain write is enough.
    prvQueue(xHandle)->uxMessagesWaiting = uxInitialCount;
    traceCREATE_COUNTING_SEMAPHORE();
  } else {
    traceCREATE_COUNTING_SEMAPHORE_FAILED();
  }
  return xHandle;
}
#endif

/* ------------------------------------------------------------------------- */

BaseType_t xQueueGenericSend(QueueHandle_t xQueue, const void *const pvItemToQueue,
                             TickType_t xTicksToWait, const BaseType_t xCopyPosition) {
  BaseType_t xEntryTimeSet = pdFALSE, xYieldRequired;
  TimeOut_t xTimeOut;
  Queue_t *const pxQueue = prvQueue(xQueue);

  configASSERT(pxQueue);
  // A missing item is accepted only when there is nothing to copy, as when giving a semaphore or
  // mutex.
  configASSERT(!((pvItemToQueue == NULL) && (pxQueue->uxItemSize != static_cast<UBaseType_t>(0U))));
  // Overwriting is defined only for a queue of one item, where the item to replace is unambiguous.
  configASSERT(!((xCopyPosition == queueOVERWRITE) && (pxQueue->uxLength != 1)));
  // A task cannot block while the scheduler is suspended, since nothing could switch away from it.
  configASSERT(!((xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED) && (xTicksToWait != 0)));

  // Each pass first tries to send in a critical section. If the queue is full, the task suspends
  // the scheduler, locks the queue, checks again and blocks. Being woken does not reserve the free
  // place: another task may fill it first, so the loop starts over and waits only for the time
  // left.
  for (;;) {
    taskENTER_CRITICAL();
    {
      /* Room, or overwriting the single item. */
      if ((pxQueue->uxMessagesWaiting < pxQueue->uxLength) || (xCopyPosition == queueOVERWRITE)) {
        traceQUEUE_SEND(pxQueue);
        xYieldRequired = prvCopyDataToQueue(pxQueue, pvItemToQueue, xCopyPosition);
        // A waiting reader is made ready but is not handed the item. It takes it from the queue
        // when it runs, in its own loop.
        if (listLIST_IS_EMPTY(&(pxQueue->xTasksWaitingToReceive)) == pdFALSE) {
          if (xTaskRemoveFromEventList(&(pxQueue->xTasksWaitingToReceive)) != pdFALSE) {
            queueYIELD_IF_USING_PREEMPTION();
          }
        } else if (xYieldRequired != pdFALSE) {
          /* Giving a mutex dropped an inherited priority. */
          queueYIELD_IF_USING_PREEMPTION();
        }
        taskEXIT_CRITICAL();
        return pdPASS;
      } else {
        // Also the way to poll: a zero wait fails at once without suspending the scheduler.
        if (xTicksToWait == static_cast<TickType_t>(0)) {
          taskEXIT_CRITICAL();
          traceQUEUE_SEND_FAILED(pxQueue);
          return errQUEUE_FULL;
        } else if (xEntryTimeSet == pdFALSE) {
          // The start time is taken once, on the first pass, so that repeated wake-ups count
          // against one total wait and do not restart it.
          vTaskInternalSetTimeOutState(&xTimeOut);
          xEntryTimeSet = pdTRUE;
        }
      }
    }
    taskEXIT_CRITICAL();

    /* Interrupts may use the queue while this task decides to wait. */
    vTaskSuspendAll();
    // Suspending the scheduler keeps other tasks out but not interrupts. The lock makes those
    // leave the event lists alone while this task is adding itself to one.
    prvLockQueue(pxQueue);
    // Also reduces xTicksToWait to what is left. With a wait of 100 ticks, a task woken after 30
    // that finds the queue full again blocks for at most 70 more.
    if (xTaskCheckForTimeOut(&xTimeOut, &xTicksToWait) == pdFALSE) {
      // An interrupt may have removed an item since the critical section ended. Blocking without
      // this second look could mean sleeping while there is room.
      if (prvIsQueueFull(pxQueue) != pdFALSE) {
        traceBLOCKING_ON_QUEUE_SEND(pxQueue);
        // The task must be on the list before the queue is unlocked. If an interrupt takes an item
        // in between, prvUnlockQueue then finds this task and wakes it, and the event is not lost.
        vTaskPlaceOnEventList(&(pxQueue->xTasksWaitingToSend), xTicksToWait);
        prvUnlockQueue(pxQueue);
        // pdFALSE means that resuming did not switch tasks, so this blocked task has to give up
        // the processor itself.
        if (xTaskResumeAll() == pdFALSE)
          portYIELD_WITHIN_API();
      } else {
        // Room has appeared, so go round again and try to send without blocking.
        prvUnlockQueue(pxQueue);
        (void)xTaskResumeAll();
      }
    } else {
      // The lock and the suspended scheduler must be undone on every way out. A send that timed
      // out fails without looking for room again, unlike the receive functions.
      prvUnlockQueue(pxQueue);
      (void)xTaskResumeAll();
      traceQUEUE_SEND_FAILED(pxQueue);
      return errQUEUE_FULL;
    }
  }
}

BaseType_t xQueueGenericSendFromISR(QueueHandle_t xQueue, const void *const pvItemToQueue,
                                    BaseType_t *const pxHigherPriorityTaskWoken,
                                    const BaseType_t xCopyPosition) {
  // Interrupt form of the send. It cannot block, so it makes one attempt under the interrupt mask,
  // and reports through the flag that a switch is wanted instead of switching itself.
  BaseType_t xReturn;
  UBaseType_t uxSavedInterruptStatus;
  Queue_t *const pxQueue = prvQueue(xQueue);

  configASSERT(pxQueue);
  configASSERT(!((pvItemToQueue == NULL) && (pxQueue->uxItemSize != static_cast<UBaseType_t>(0U))));
  configASSERT(!((xCopyPosition == queueOVERWRITE) && (pxQueue->uxLength != 1)));
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();

  // The previous mask is kept and restored at the end, not simply cleared, so that a call made
  // with interrupts already masked leaves them masked.
  uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
  {
    if ((pxQueue->uxMessagesWaiting < pxQueue->uxLength) || (xCopyPosition == queueOVERWRITE)) {
      const int8_t cTxLock = pxQueue->cTxLock;
      traceQUEUE_SEND_FROM_ISR(pxQueue);
      (void)prvCopyDataToQueue(pxQueue, pvItemToQueue, xCopyPosition);
      // Unlocked means that no task is in the middle of changing the event lists, so a waiter can
      // be woken directly.
      if (cTxLock == queueUNLOCKED) {
        if (listLIST_IS_EMPTY(&(pxQueue->xTasksWaitingToReceive)) == pdFALSE) {
          if (xTaskRemoveFromEventList(&(pxQueue->xTasksWaitingToReceive)) != pdFALSE) {
            // The flag is only ever set, never cleared, so the caller starts it at pdFALSE and can
            // share it between several calls. NULL is accepted when the caller does not want to
            // know.
            if (pxHigherPriorityTaskWoken != NULL)
              *pxHigherPriorityTaskWoken = pdTRUE;
          }
        }
      } else {
        /* The task that holds the lock wakes the waiters when it unlocks. */
        pxQueue->cTxLock = static_cast<int8_t>(cTxLock + 1);
      }
      xReturn = pdPASS;
    } else {
      traceQUEUE_SEND_FROM_ISR_FAILED(pxQueue);
      xReturn = errQUEUE_FULL;
    }
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
  return xReturn;
}

BaseType_t xQueueGiveFromISR(QueueHandle_t xQueue, BaseType_t *const pxHigherPriorityTaskWoken) {
  BaseType_t xReturn;
  UBaseType_t uxSavedInterruptStatus;
  Queue_t *const pxQueue = prvQueue(xQueue);

  configASSERT(pxQueue);
  // Nothing is copied here, so the function serves semaphores only. A queue with data needs
  // xQueueGenericSendFromISR.
  configASSERT(pxQueue->uxItemSize == 0);
  /* A held mutex can only be given by its holder, never by an interrupt. */
  configASSERT(
      !((pxQueue->uxQueueType == queueQUEUE_IS_MUTEX) && (pxQueue->pxMutexHolder != NULL)));
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();

  uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
  {
    const UBaseType_t uxMessagesWaiting = pxQueue->uxMessagesWaiting;
    if (uxMessagesWaiting < pxQueue->uxLength) {
      const int8_t cTxLock = pxQueue->cTxLock;
      traceQUEUE_SEND_FROM_ISR(pxQueue);
      // Adding to the count is the whole give. There is no item to store and no inherited priority
      // to drop, so prvCopyDataToQueue is not needed.
      pxQueue->uxMessagesWaiting = uxMessagesWaiting + static_cast<UBaseType_t>(1);
      if (cTxLock == queueUNLOCKED) {
        if (listLIST_IS_EMPTY(&(pxQueue->xTasksWaitingToReceive)) == pdFALSE) {
          if (xTaskRemoveFromEventList(&(pxQueue->xTasksWaitingToReceive)) != pdFALSE) {
            if (pxHigherPriorityTaskWoken != NULL)
              *pxHigherPriorityTaskWoken = pdTRUE;
          }
        }
      } else {
        // Recorded for prvUnlockQueue, which wakes the waiter in place of this interrupt.
        pxQueue->cTxLock = static_cast<int8_t>(cTxLock + 1);
      }
      xReturn = pdPASS;
    } else {
      traceQUEUE_SEND_FROM_ISR_FAILED(pxQueue);
      // The count is already at its maximum; a binary semaphore given twice without a take ends up
      // here, and the count stays 1.
      xReturn = errQUEUE_FULL;
    }
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
  return xReturn;
}

BaseType_t xQueueReceive(QueueHandle_t xQueue, void *const pvBuffer, TickType_t xTicksToWait) {
  BaseType_t xEntryTimeSet = pdFALSE;
  TimeOut_t xTimeOut;
  Queue_t *const pxQueue = prvQueue(xQueue);

  configASSERT(pxQueue);
  configASSERT(!((pvBuffer == NULL) && (pxQueue->uxItemSize != static_cast<UBaseType_t>(0U))));
  configASSERT(!((xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED) && (xTicksToWait != 0)));

  // Same scheme as xQueueGenericSend with the roles reversed: take an item if there is one,
  // otherwise check again with the queue locked and block on the reader list.
  for (;;) {
    taskENTER_CRITICAL();
    {
      const UBaseType_t uxMessagesWaiting = pxQueue->uxMessagesWaiting;
      if (uxMessagesWaiting > static_cast<UBaseType_t>(0)) {
        prvCopyDataFromQueue(pxQueue, pvBuffer);
        traceQUEUE_RECEIVE(pxQueue);
        // The count drops in the same critical section as the copy, so no other reader can get the
        // same item.
        pxQueue->uxMessagesWaiting = uxMessagesWaiting - static_cast<UBaseType_t>(1);
        // One place has become free, so one blocked writer is woken.
        if (listLIST_IS_EMPTY(&(pxQueue->xTasksWaitingToSend)) == pdFALSE) {
          if (xTaskRemoveFromEventList(&(pxQueue->xTasksWaitingToSend)) != pdFALSE)
            queueYIELD_IF_USING_PREEMPTION();
        }
        taskEXIT_CRITICAL();
        return pdPASS;
      } else {
        if (xTicksToWait == static_cast<TickType_t>(0)) {
          taskEXIT_CRITICAL();
          traceQUEUE_RECEIVE_FAILED(pxQueue);
          return errQUEUE_EMPTY;
        } else if (xEntryTimeSet == pdFALSE) {
          vTaskInternalSetTimeOutState(&xTimeOut);
          xEntryTimeSet = pdTRUE;
        }
      }
    }
    taskEXIT_CRITICAL();

    vTaskSuspendAll();
    prvLockQueue(pxQueue);
    if (xTaskCheckForTimeOut(&xTimeOut, &xTicksToWait) == pdFALSE) {
      // An interrupt may have added an item just before the lock. In that case the task retries
      // instead of sleeping.
      if (prvIsQueueEmpty(pxQueue) != pdFALSE) {
        traceBLOCKING_ON_QUEUE_RECEIVE(pxQueue);
        vTaskPlaceOnEventList(&(pxQueue->xTasksWaitingToReceive), xTicksToWait);
        prvUnlockQueue(pxQueue);
        if (xTaskResumeAll() == pdFALSE)
          portYIELD_WITHIN_API();
      } else {
        prvUnlockQueue(pxQueue);
        (void)xTaskResumeAll();
      }
    } else {
      prvUnlockQueue(pxQueue);
      (void)xTaskResumeAll();
      // An item may have arrived just as the wait ran out. The call fails only if the queue is
      // still empty; otherwise the loop goes round once more to fetch the item.
      if (prvIsQueueEmpty(pxQueue) != pdFALSE) {
        traceQUEUE_RECEIVE_FAILED(pxQueue);
        return errQUEUE_EMPTY;
      }
    }
  }
}

BaseType_t xQueueSemaphoreTake(QueueHandle_t xQueue, TickType_t xTicksToWait) {
  BaseType_t xEntryTimeSet = pdFALSE;
  TimeOut_t xTimeOut;
  Queue_t *const pxQueue = prvQueue(xQueue);
#if (configUSE_MUTEXES == 1)
  // Remembers that this wait raised the holder's priority, so that giving up can lower it again. A
  // successful take leaves the flag alone, because the holder dropped the inheritance when it gave
  // the mutex.
  BaseType_t xInheritanceOccurred = pdFALSE;
#endif

  configASSERT(pxQueue);
  configASSERT(pxQueue->uxItemSize == 0);
  configASSERT(!((xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED) && (xTicksToWait != 0)));

  for (;;) {
    taskENTER_CRITICAL();
    {
      const UBaseType_t uxSemaphoreCount = pxQueue->uxMessagesWaiting;
      if (uxSemaphoreCount > static_cast<UBaseType_t>(0)) {
        traceQUEUE_RECEIVE(pxQueue);
        pxQueue->uxMessagesWaiting = uxSemaphoreCount - static_cast<UBaseType_t>(1);
#if (configUSE_MUTEXES == 1)
        if (pxQueue->uxQueueType == queueQUEUE_IS_MUTEX) {
          // Returns the current task and counts one more mutex as held by it. The priority code
          // needs that number to decide when an inherited priority may be dropped.
          pxQueue->pxMutexHolder = static_cast<int8_t *>(pvTaskIncrementMutexHeldCount());
        }
#endif
        // A give with a wait time can block when the count is at its maximum. This take has made
        // room for it.
        if (listLIST_IS_EMPTY(&(pxQueue->xTasksWaitingToSend)) == pdFALSE) {
          if (xTaskRemoveFromEventList(&(pxQueue->xTasksWaitingToSend)) != pdFALSE)
            queueYIELD_IF_USING_PREEMPTION();
        }
        taskEXIT_CRITICAL();
        return pdPASS;
      } else {
        if (xTicksToWait == static_cast<TickType_t>(0)) {
#if (configUSE_MUTEXES == 1)
          /* Reached after a time-out when another task took the mutex that
             was given at the last moment: undo the inheritance as for any
             time-out instead of stopping. */
          if (xInheritanceOccurred != pdFALSE) {
            // The mutex has a new holder here, so the priority is worked out for the task recorded
            // now, from the waiters still on the list.
            vTaskPriorityDisinheritAfterTimeout(static_cast<void *>(pxQueue->pxMutexHolder),
                                                prvGetDisinheritPriorityAfterTimeout(pxQueue));
          }
#endif
          taskEXIT_CRITICAL();
          traceQUEUE_RECEIVE_FAILED(pxQueue);
          return errQUEUE_EMPTY;
        } else if (xEntryTimeSet == pdFALSE) {
          vTaskInternalSetTimeOutState(&xTimeOut);
          xEntryTimeSet = pdTRUE;
        }
      }
    }
    taskEXIT_CRITICAL();

    vTaskSuspendAll();
    prvLockQueue(pxQueue);
    if (xTaskCheckForTimeOut(&xTimeOut, &xTicksToWait) == pdFALSE) {
      if (prvIsQueueEmpty(pxQueue) != pdFALSE) {
        traceBLOCKING_ON_QUEUE_RECEIVE(pxQueue);
#if (configUSE_MUTEXES == 1)
        if (pxQueue->uxQueueType == queueQUEUE_IS_MUTEX) {
          // The suspended scheduler does not stop interrupts, so changing the holder's priority
          // needs its own critical section.
          taskENTER_CRITICAL();
          {
            // If the holder has priority 1 and this task 3, the holder runs at 3 until it gives
            // the mutex, so tasks of priority 2 cannot keep this one waiting. The result tells
            // whether the holder is running on inherited priority.
            xInheritanceOccurred =
                xTaskPriorityInherit(static_cast<void *>(pxQueue->pxMutexHolder));
          }
          taskEXIT_CRITICAL();
        }
#endif
        vTaskPlaceOnEventList(&(pxQueue->xTasksWaitingToReceive), xTicksToWait);
        prvUnlockQueue(pxQueue);
        if (xTaskResumeAll() == pdFALSE)
          portYIELD_WITHIN_API();
      } else {
        prvUnlockQueue(pxQueue);
        (void)xTaskResumeAll();
      }
    } else {
      prvUnlockQueue(pxQueue);
      (void)xTaskResumeAll();
      // A count given at the last moment is still taken on another pass. Only a semaphore that is
      // still unavailable ends the call.
      if (prvIsQueueEmpty(pxQueue) != pdFALSE) {
#if (configUSE_MUTEXES == 1)
        /* The waiter gave up: the holder keeps only what the remaining
           waiters justify. */
        if (xInheritanceOccurred != pdFALSE) {
          taskENTER_CRITICAL();
          {
            // This task has already left the waiting list, so it no longer counts. If it had
            // priority 4 and a waiter of priority 2 remains, the result is 2.
            UBaseType_t uxHighestWaitingPriority = prvGetDisinheritPriorityAfterTimeout(pxQueue);
            vTaskPriorityDisinheritAfterTimeout(static_cast<void *>(pxQueue->pxMutexHolder),
                                                uxHighestWaitingPriority);
          }
          taskEXIT_CRITICAL();
        }
#endif
        traceQUEUE_RECEIVE_FAILED(pxQueue);
        return errQUEUE_EMPTY;
      }
    }
  }
}

BaseType_t xQueuePeek(QueueHandle_t xQueue, void *const pvBuffer, TickType_t xTicksToWait) {
  BaseType_t xEntryTimeSet = pdFALSE;
  TimeOut_t xTimeOut;
  int8_t *pcOriginalReadPosition;
  Queue_t *const pxQueue = prvQueue(xQueue);

  configASSERT(pxQueue);
  configASSERT(!((pvBuffer == NULL) && (pxQueue->uxItemSize != static_cast<UBaseType_t>(0U))));
  configASSERT(!((xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED) && (xTicksToWait != 0)));

  // Same loop as xQueueReceive, except that the count is not reduced and no writer is woken, since
  // no place becomes free.
  for (;;) {
    taskENTER_CRITICAL();
    {
      const UBaseType_t uxMessagesWaiting = pxQueue->uxMessagesWaiting;
      if (uxMessagesWaiting > static_cast<UBaseType_t>(0)) {
        /* The item stays: read it and put the read position back. */
        pcOriginalReadPosition = pxQueue->u.pcReadFrom;
        prvCopyDataFromQueue(pxQueue, pvBuffer);
        traceQUEUE_PEEK(pxQueue);
        // The copy moved the read position forward. Putting it back makes the next receive or peek
        // return the same item.
        pxQueue->u.pcReadFrom = pcOriginalReadPosition;
        /* Another reader may take it. */
        if (listLIST_IS_EMPTY(&(pxQueue->xTasksWaitingToReceive)) == pdFALSE) {
          // Peekers and receivers wait on the same list, and the arrival of an item wakes just one
          // of them. As this call leaves the item in place, the wake-up is passed on to the next.
          if (xTaskRemoveFromEventList(&(pxQueue->xTasksWaitingToReceive)) != pdFALSE)
            queueYIELD_IF_USING_PREEMPTION();
        }
        taskEXIT_CRITICAL();
        return pdPASS;
      } else {
        if (xTicksToWait == static_cast<TickType_t>(0)) {
          taskEXIT_CRITICAL();
          traceQUEUE_PEEK_FAILED(pxQueue);
          return errQUEUE_EMPTY;
        } else if (xEntryTimeSet == pdFALSE) {
          vTaskInternalSetTimeOutState(&xTimeOut);
          xEntryTimeSet = pdTRUE;
        }
      }
    }
    taskEXIT_CRITICAL();

    vTaskSuspendAll();
    prvLockQueue(pxQueue);
    if (xTaskCheckForTimeOut(&xTimeOut, &xTicksToWait) == pdFALSE) {
      if (prvIsQueueEmpty(pxQueue) != pdFALSE) {
        traceBLOCKING_ON_QUEUE_PEEK(pxQueue);
        vTaskPlaceOnEventList(&(pxQueue->xTasksWaitingToReceive), xTicksToWait);
        prvUnlockQueue(pxQueue);
        if (xTaskResumeAll() == pdFALSE)
          portYIELD_WITHIN_API();
      } else {
        prvUnlockQueue(pxQueue);
        (void)xTaskResumeAll();
      }
    } else {
      prvUnlockQueue(pxQueue);
      (void)xTaskResumeAll();
      // As in a receive, an item that arrived at the end of the wait is still read on another
      // pass.
      if (prvIsQueueEmpty(pxQueue) != pdFALSE) {
        traceQUEUE_PEEK_FAILED(pxQueue);
        return errQUEUE_EMPTY;
      }
    }
  }
}

BaseType_t xQueueReceiveFromISR(QueueHandle_t xQueue, void *const pvBuffer,
                                BaseType_t *const pxHigherPriorityTaskWoken) {
  BaseType_t xReturn;
  UBaseType_t uxSavedInterruptStatus;
  Queue_t *const pxQueue = prvQueue(xQueue);

  configASSERT(pxQueue);
  configASSERT(!((pvBuffer == NULL) && (pxQueue->uxItemSize != static_cast<UBaseType_t>(0U))));
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();

  // Data, read position and count change under one mask, so an interrupt that nests and also uses
  // this queue never sees them out of step.
  uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
  {
    const UBaseType_t uxMessagesWaiting = pxQueue->uxMessagesWaiting;
    if (uxMessagesWaiting > static_cast<UBaseType_t>(0)) {
      const int8_t cRxLock = pxQueue->cRxLock;
      traceQUEUE_RECEIVE_FROM_ISR(pxQueue);
      prvCopyDataFromQueue(pxQueue, pvBuffer);
      pxQueue->uxMessagesWaiting = uxMessagesWaiting - static_cast<UBaseType_t>(1);
      // While the queue is locked, the removal is only counted, and prvUnlockQueue wakes a writer
      // for it later.
      if (cRxLock == queueUNLOCKED) {
        if (listLIST_IS_EMPTY(&(pxQueue->xTasksWaitingToSend)) == pdFALSE) {
          if (xTaskRemoveFromEventList(&(pxQueue->xTasksWaitingToSend)) != pdFALSE) {
            if (pxHigherPriorityTaskWoken != NULL)
              *pxHigherPriorityTaskWoken = pdTRUE;
          }
        }
      } else {
        pxQueue->cRxLock = static_cast<int8_t>(cRxLock + 1);
      }
      xReturn = pdPASS;
    } else {
      xReturn = pdFAIL;
      traceQUEUE_RECEIVE_FROM_ISR_FAILED(pxQueue);
    }
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
  return xReturn;
}

BaseType_t xQueuePeekFromISR(QueueHandle_t xQueue, void *const pvBuffer) {
  // Nothing is removed and nobody is woken, so there is no flag for a task switch and the lock
  // counts stay as they are.
  BaseType_t xReturn;
  UBaseType_t uxSavedInterruptStatus;
  int8_t *pcOriginalReadPosition;
  Queue_t *const pxQueue = prvQueue(xQueue);

  configASSERT(pxQueue);
  configASSERT(!((pvBuffer == NULL) && (pxQueue->uxItemSize != static_cast<UBaseType_t>(0U))));
  configASSERT(pxQueue->uxItemSize != 0); /* a semaphore cannot be peeked */
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();

  uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
  {
    if (pxQueue->uxMessagesWaiting > static_cast<UBaseType_t>(0)) {
      traceQUEUE_PEEK_FROM_ISR(pxQueue);
      pcOriginalReadPosition = pxQueue->u.pcReadFrom;
      prvCopyDataFromQueue(pxQueue, pvBuffer);
      // Without this the item just peeked would be skipped by the next receive.
      pxQueue->u.pcReadFrom = pcOriginalReadPosition;
      xReturn = pdPASS;
    } else {
      xReturn = pdFAIL;
      traceQUEUE_PEEK_FROM_ISR_FAILED(pxQueue);
    }
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
  return xReturn;
}

UBaseType_t uxQueueMessagesWaiting(const QueueHandle_t xQueue) {
  UBaseType_t uxReturn;
  configASSERT(xQueue);
  // The result is a snapshot: other tasks and interrupts may change the count as soon as the
  // section ends.
  taskENTER_CRITICAL();
  { uxReturn = prvQueue(xQueue)->uxMessagesWaiting; }
  taskEXIT_CRITICAL();
  return uxReturn;
}

// Length minus items, so a queue of 5 holding 2 returns 3. For a semaphore this is how many more
// gives it accepts.
UBaseType_t uxQueueSpacesAvailable(const QueueHandle_t xQueue) {
  UBaseType_t uxReturn;
  Queue_t *const pxQueue = prvQueue(xQueue);
  configASSERT(pxQueue);
  taskENTER_CRITICAL();
  { uxReturn = pxQueue->uxLength - pxQueue->uxMessagesWaiting; }
  taskEXIT_CRITICAL();
  return uxReturn;
}

UBaseType_t uxQueueMessagesWaitingFromISR(const QueueHandle_t xQueue) {
  configASSERT(xQueue);
  // A single read needs no mask. An interrupt of higher priority may still change the count right
  // afterwards.
  return prvQueue(xQueue)->uxMessagesWaiting;
}

void vQueueDelete(QueueHandle_t xQueue) {
  Queue_t *const pxQueue = prvQueue(xQueue);
  configASSERT(pxQueue);
  traceQUEUE_DELETE(pxQueue);
  // Frees the record with its storage. The event lists are not examined, so no task may still be
  // blocked on the queue and the handle must not be used again.
  vPortFree(pxQueue);
}

#if (configUSE_TRACE_FACILITY == 1)
UBaseType_t uxQueueGetQueueNumber(QueueHandle_t xQueue) { return prvQueue(xQueue)->uxQueueNumber; }
void vQueueSetQueueNumber(QueueHandle_t xQueue, UBaseType_t uxQueueNumber) {
  prvQueue(xQueue)->uxQueueNumber = uxQueueNumber;
}
uint8_t ucQueueGetQueueType(QueueHandle_t xQueue) { return prvQueue(xQueue)->ucQueueType; }
#endif

#if (configUSE_MUTEXES == 1)
// Gives the priority a mutex holder may still inherit once a waiter has given up. Must be called
// in a critical section, since it reads the event list.
static UBaseType_t prvGetDisinheritPriorityAfterTimeout(const Queue_t *const pxQueue) {
  UBaseType_t uxHighestPriorityOfWaitingTasks;
  /* Event lists are sorted by (max priority - priority): the head is the
     highest waiting priority. */
  if (listCURRENT_LIST_LENGTH(&(pxQueue->xTasksWaitingToReceive)) > 0U) {
    // Turns the list value back into a priority: with 5 priorities, a waiter of priority 3 is
    // stored as 2, and 5 - 2 gives 3.
    uxHighestPriorityOfWaitingTasks = static_cast<UBaseType_t>(configMAX_PRIORITIES) -
                                      static_cast<UBaseType_t>(listGET_ITEM_VALUE_OF_HEAD_ENTRY(
                                          &(pxQueue->xTasksWaitingToReceive)));
  } else {
    // With no waiter left there is nothing to inherit. The lowest priority lets the holder's own
    // base priority win.
    uxHighestPriorityOfWaitingTasks = tskIDLE_PRIORITY;
  }
  return uxHighestPriorityOfWaitingTasks;
}
#endif

static BaseType_t prvCopyDataToQueue(Queue_t *const pxQueue, const void *pvItemToQueue,
                                     const BaseType_t xPosition) {
  // Becomes pdTRUE only when giving a mutex lowers the caller's priority so that a switch is
  // needed.
  BaseType_t xReturn = pdFALSE;
  UBaseType_t uxMessagesWaiting = pxQueue->uxMessagesWaiting;

  /* Called in a critical section. */
  if (pxQueue->uxItemSize == static_cast<UBaseType_t>(0)) {
#if (configUSE_MUTEXES == 1)
    // Any other semaphore falls straight through to the count at the end.
    if (pxQueue->uxQueueType == queueQUEUE_IS_MUTEX) {
      /* Giving a mutex back. */
      xReturn = xTaskPriorityDisinherit(static_cast<void *>(pxQueue->pxMutexHolder));
      // Cleared only after the priority code has used it. From here on no task counts as the
      // holder.
      pxQueue->pxMutexHolder = NULL;
    }
#endif
  } else if (xPosition == queueSEND_TO_BACK) {
    (void)memcpy(static_cast<void *>(pxQueue->pcWriteTo), pvItemToQueue,
                 static_cast<size_t>(pxQueue->uxItemSize));
    // The write position advances after the copy and wraps at the tail, so it always points to a
    // place inside the storage.
    pxQueue->pcWriteTo += pxQueue->uxItemSize;
    if (pxQueue->pcWriteTo >= pxQueue->pcTail)
      pxQueue->pcWriteTo = pxQueue->pcHead;
  } else {
    (void)memcpy(static_cast<void *>(pxQueue->u.pcReadFrom), pvItemToQueue,
                 static_cast<size_t>(pxQueue->uxItemSize));
    // Sending to the front writes at the read position and then steps back, so the next read steps
    // forward onto this item. With 4 items of 8 bytes, an item written at 24 moves the position to
    // 16, and the next receive reads 24 again.
    pxQueue->u.pcReadFrom -= pxQueue->uxItemSize;
    if (pxQueue->u.pcReadFrom < pxQueue->pcHead)
      pxQueue->u.pcReadFrom = (pxQueue->pcTail - pxQueue->uxItemSize);
    // Taking one off here cancels the one added below, so replacing the single item leaves the
    // count at 1. An empty queue goes from 0 to 1 as usual.
    if (xPosition == queueOVERWRITE) {
      /* Overwriting keeps the count. */
      if (uxMessagesWaiting > static_cast<UBaseType_t>(0))
        --uxMessagesWaiting;
    }
  }
  // The caller has made sure that there is room, or that this is an overwrite, so the count cannot
  // pass the length.
  pxQueue->uxMessagesWaiting = uxMessagesWaiting + static_cast<UBaseType_t>(1);
  return xReturn;
}

static void prvCopyDataFromQueue(Queue_t *const pxQueue, void *const pvBuffer) {
  if (pxQueue->uxItemSize != static_cast<UBaseType_t>(0)) {
    // The position moves first and is read second, because it rests on the last item read. The
    // count is left to the caller, which is what lets the peek functions use this too.
    pxQueue->u.pcReadFrom += pxQueue->uxItemSize;
    if (pxQueue->u.pcReadFrom >= pxQueue->pcTail)
      pxQueue->u.pcReadFrom = pxQueue->pcHead;
    (void)memcpy(pvBuffer, static_cast<void *>(pxQueue->u.pcReadFrom),
                 static_cast<size_t>(pxQueue->uxItemSize));
  }
}

static void prvUnlockQueue(Queue_t *const pxQueue) {
  /* Called with the scheduler suspended: wake one waiter for each item that
     interrupts added or removed while the queue was locked. */
  taskENTER_CRITICAL();
  {
    // Interrupts are masked, so a local copy of the count is enough. The field itself is written
    // once, at the end.
    int8_t cTxLock = pxQueue->cTxLock;
    while (cTxLock > queueLOCKED_UNMODIFIED) {
      if (listLIST_IS_EMPTY(&(pxQueue->xTasksWaitingToReceive)) == pdFALSE) {
        // The scheduler is suspended, so a switch cannot happen here. It is noted and made by the
        // xTaskResumeAll that follows in the caller.
        if (xTaskRemoveFromEventList(&(pxQueue->xTasksWaitingToReceive)) != pdFALSE)
          vTaskMissedYield();
      } else {
        // More items than waiters: with 3 items added and 1 reader blocked, the second pass finds
        // the list empty and stops. The other items simply stay in the queue.
        break;
      }
      --cTxLock;
    }
    // Must be in the same critical section as the loop. An interrupt in between would add to a
    // count that is then thrown away, and its waiter would not be woken.
    pxQueue->cTxLock = queueUNLOCKED;
  }
  taskEXIT_CRITICAL();

  // A separate section gives pending interrupts a chance to run between the two halves. They
  // already find the sending side unlocked and wake readers directly.
  taskENTER_CRITICAL();
  {
    int8_t cRxLock = pxQueue->cRxLock;
    while (cRxLock > queueLOCKED_UNMODIFIED) {
      if (listLIST_IS_EMPTY(&(pxQueue->xTasksWaitingToSend)) == pdFALSE) {
        // Each removal counted under the lock freed one place, so it wakes one writer.
        if (xTaskRemoveFromEventList(&(pxQueue->xTasksWaitingToSend)) != pdFALSE)
          vTaskMissedYield();
        --cRxLock;
      } else {
        break;
      }
    }
    pxQueue->cRxLock = queueUNLOCKED;
  }
  taskEXIT_CRITICAL();
}

// Has its own critical section because it is called with only the scheduler suspended, when
// interrupts can still change the count.
static BaseType_t prvIsQueueEmpty(const Queue_t *pxQueue) {
  BaseType_t xReturn;
  taskENTER_CRITICAL();
  { xReturn = (pxQueue->uxMessagesWaiting == static_cast<UBaseType_t>(0)) ? pdTRUE : pdFALSE; }
  taskEXIT_CRITICAL();
  return xReturn;
}

// For a semaphore, full means that the count has reached its maximum.
static BaseType_t prvIsQueueFull(const Queue_t *pxQueue) {
  BaseType_t xReturn;
  taskENTER_CRITICAL();
  { xReturn = (pxQueue->uxMessagesWaiting == pxQueue->uxLength) ? pdTRUE : pdFALSE; }
  taskEXIT_CRITICAL();
  return xReturn;
}

BaseType_t xQueueIsQueueEmptyFromISR(const QueueHandle_t xQueue) {
  configASSERT(xQueue);
  // Reads the count once without masking, so the answer holds only until a higher-priority
  // interrupt uses the queue.
  return (prvQueue(xQueue)->uxMessagesWaiting == static_cast<UBaseType_t>(0)) ? pdTRUE : pdFALSE;
}

BaseType_t xQueueIsQueueFullFromISR(const QueueHandle_t xQueue) {
  configASSERT(xQueue);
  // The length does not change after creation, so only the count can vary during the comparison.
  return (prvQueue(xQueue)->uxMessagesWaiting == prvQueue(xQueue)->uxLength) ? pdTRUE : pdFALSE;
}

} // extern "C"
