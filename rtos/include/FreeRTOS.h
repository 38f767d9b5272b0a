/* First kernel header every user includes: configuration, its defaults and
   consistency checks, the port, and the opaque mirrors of kernel objects. */
#ifndef INC_FREERTOS_H
#define INC_FREERTOS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#include "FreeRTOSConfig.h"
#include "projdefs.h"
#include "portable.h"

#ifndef configUSE_NEWLIB_REENTRANT
/* The defaults from here on follow the three includes, so a value set in FreeRTOSConfig.h or by
   the port wins and only a name still undefined gets the fallback. Moving a default above those
   includes would make the user's own setting a redefinition. */
#define configUSE_NEWLIB_REENTRANT 0
#endif

/* Required settings. */
#ifndef configMINIMAL_STACK_SIZE
#error Missing definition: configMINIMAL_STACK_SIZE must be defined in FreeRTOSConfig.h
#endif
#ifndef configMAX_PRIORITIES
#error Missing definition: configMAX_PRIORITIES must be defined in FreeRTOSConfig.h
#endif
#if configMAX_PRIORITIES < 1
#error configMAX_PRIORITIES must be defined to be greater than or equal to 1.
#endif
#ifndef configUSE_PREEMPTION
#error Missing definition: configUSE_PREEMPTION must be defined in FreeRTOSConfig.h
#endif
#ifndef configUSE_IDLE_HOOK
#error Missing definition: configUSE_IDLE_HOOK must be defined in FreeRTOSConfig.h
#endif
#ifndef configUSE_TICK_HOOK
#error Missing definition: configUSE_TICK_HOOK must be defined in FreeRTOSConfig.h
#endif
#ifndef configUSE_16_BIT_TICKS
#error Missing definition: configUSE_16_BIT_TICKS must be defined in FreeRTOSConfig.h
#endif

#ifndef configUSE_CO_ROUTINES
/* Has to stand before the co-routine check below: with 0 that check is skipped, with another value
   configMAX_CO_ROUTINE_PRIORITIES becomes mandatory. */
#define configUSE_CO_ROUTINES 0
#endif
#ifndef INCLUDE_vTaskPrioritySet
/* The INCLUDE_ switches decide which API functions the kernel compiles. With 0 the function is
   left out, so an application that calls it without setting the switch fails to build or link. */
#define INCLUDE_vTaskPrioritySet 0
#endif
#ifndef INCLUDE_uxTaskPriorityGet
#define INCLUDE_uxTaskPriorityGet 0
#endif
#ifndef INCLUDE_vTaskDelete
#define INCLUDE_vTaskDelete 0
#endif
#ifndef INCLUDE_vTaskSuspend
/* With 0, tickless idle is refused by a check further down, and a block time of portMAX_DELAY is a
   very long timeout instead of an endless wait. */
#define INCLUDE_vTaskSuspend 0
#endif
#ifndef INCLUDE_vTaskDelayUntil
#define INCLUDE_vTaskDelayUntil 0
#endif
#ifndef INCLUDE_vTaskDelay
#define INCLUDE_vTaskDelay 0
#endif
#ifndef INCLUDE_xTaskGetIdleTaskHandle
#define INCLUDE_xTaskGetIdleTaskHandle 0
#endif
#ifndef INCLUDE_xTaskAbortDelay
/* Setting this to 1 also adds a byte to StaticTask_t, so every source file must see the same
   value. */
#define INCLUDE_xTaskAbortDelay 0
#endif
#ifndef INCLUDE_xQueueGetMutexHolder
#define INCLUDE_xQueueGetMutexHolder 0
#endif
#ifndef INCLUDE_xSemaphoreGetMutexHolder
/* Follows the older queue switch: a project that sets only INCLUDE_xQueueGetMutexHolder to 1 gets
   1 here too, unless it defines this name itself. */
#define INCLUDE_xSemaphoreGetMutexHolder INCLUDE_xQueueGetMutexHolder
#endif
#ifndef INCLUDE_xTaskGetHandle
#define INCLUDE_xTaskGetHandle 0
#endif
#ifndef INCLUDE_uxTaskGetStackHighWaterMark
#define INCLUDE_uxTaskGetStackHighWaterMark 0
#endif
#ifndef INCLUDE_eTaskGetState
#define INCLUDE_eTaskGetState 0
#endif
#ifndef INCLUDE_xTaskResumeFromISR
/* The one switch of this group that is on by default. The kernel still needs INCLUDE_vTaskSuspend
   at 1 before it compiles the function, so this 1 alone adds nothing. */
#define INCLUDE_xTaskResumeFromISR 1
#endif
#ifndef INCLUDE_xTimerPendFunctionCall
#define INCLUDE_xTimerPendFunctionCall 0
#endif
#ifndef INCLUDE_xTaskGetSchedulerState
#define INCLUDE_xTaskGetSchedulerState 0
#endif
#ifndef INCLUDE_xTaskGetCurrentTaskHandle
#define INCLUDE_xTaskGetCurrentTaskHandle 0
#endif

#if configUSE_CO_ROUTINES != 0
#ifndef configMAX_CO_ROUTINE_PRIORITIES
#error configMAX_CO_ROUTINE_PRIORITIES must be greater than or equal to 1.
#endif
#endif

#ifndef configUSE_DAEMON_TASK_STARTUP_HOOK
#define configUSE_DAEMON_TASK_STARTUP_HOOK 0
#endif
#ifndef configUSE_APPLICATION_TASK_TAG
#define configUSE_APPLICATION_TASK_TAG 0
#endif
#ifndef configNUM_THREAD_LOCAL_STORAGE_POINTERS
/* The number of pointers each task carries. At 0 the array is dropped from StaticTask_t
   altogether, since standard C and C++ have no arrays of length zero. */
#define configNUM_THREAD_LOCAL_STORAGE_POINTERS 0
#endif
#ifndef configUSE_RECURSIVE_MUTEXES
/* A value of 1 is accepted only together with configUSE_MUTEXES at 1, which is checked below once
   both defaults are in place. */
#define configUSE_RECURSIVE_MUTEXES 0
#endif
#ifndef configUSE_MUTEXES
#define configUSE_MUTEXES 0
#endif
#ifndef configUSE_TIMERS
/* At 1 the priority, queue length and stack depth of the timer task have no fallback, and the
   checks below stop the build if one is missing. */
#define configUSE_TIMERS 0
#endif
#ifndef configUSE_COUNTING_SEMAPHORES
#define configUSE_COUNTING_SEMAPHORES 0
#endif
#ifndef configUSE_ALTERNATIVE_API
#define configUSE_ALTERNATIVE_API 0
#endif
#ifndef portCRITICAL_NESTING_IN_TCB
/* Set to 1 by ports that keep the critical section depth per task instead of in one variable of
   their own. StaticTask_t then grows by one word. */
#define portCRITICAL_NESTING_IN_TCB 0
#endif
#ifndef configMAX_TASK_NAME_LEN
/* The length includes the terminating zero, so 16 leaves room for 15 characters. It also sizes the
   name array in StaticTask_t. */
#define configMAX_TASK_NAME_LEN 16
#endif
#ifndef configIDLE_SHOULD_YIELD
/* With preemption on, 1 lets the idle task give up the rest of its time slice as soon as another
   task of idle priority is ready. */
#define configIDLE_SHOULD_YIELD 1
#endif
#if configMAX_TASK_NAME_LEN < 1
#error configMAX_TASK_NAME_LEN must be set to a minimum of 1 in FreeRTOSConfig.h
#endif

#ifndef configASSERT
/* Expands to nothing, so the argument is not evaluated. An asserted expression must therefore have
   no side effect the program relies on. */
#define configASSERT(x)
/* After this block configASSERT exists in either case, so an #ifdef can no longer tell a real
   assertion from the empty one. This flag keeps that answer. */
#define configASSERT_DEFINED 0
#else
#define configASSERT_DEFINED 1
#endif

#if configUSE_TIMERS == 1
#ifndef configTIMER_TASK_PRIORITY
#error If configUSE_TIMERS is set to 1 then configTIMER_TASK_PRIORITY must also be defined.
#endif
#ifndef configTIMER_QUEUE_LENGTH
#error If configUSE_TIMERS is set to 1 then configTIMER_QUEUE_LENGTH must also be defined.
#endif
#ifndef configTIMER_TASK_STACK_DEPTH
#error If configUSE_TIMERS is set to 1 then configTIMER_TASK_STACK_DEPTH must also be defined.
#endif
#endif

/* Port hooks a port may leave out. */
#ifndef portSET_INTERRUPT_MASK_FROM_ISR
#define portSET_INTERRUPT_MASK_FROM_ISR() 0
#endif
#ifndef portCLEAR_INTERRUPT_MASK_FROM_ISR
/* Partner of the mask fallback above, which yields 0. The saved value is read and dropped, so the
   caller's variable counts as used and the interrupt state stays as it was. */
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedStatusValue) (void)uxSavedStatusValue
#endif
#ifndef portCLEAN_UP_TCB
#define portCLEAN_UP_TCB(pxTCB) (void)pxTCB
#endif
#ifndef portPRE_TASK_DELETE_HOOK
#define portPRE_TASK_DELETE_HOOK(pvTaskToDelete, pxYieldPending)
#endif
#ifndef portSETUP_TCB
#define portSETUP_TCB(pxTCB) (void)pxTCB
#endif
/* Stack words a task gets for the depth it asks for: that depth, unless the
   port needs more than the board (the simulated board's sanitizer build). */
#ifndef portSTACK_DEPTH
#define portSTACK_DEPTH(ulStackDepth) (ulStackDepth)
#endif
#ifndef configQUEUE_REGISTRY_SIZE
/* A size of 0 turns the queue registry off, and the three macros below then remove the registry
   calls from the application's source. */
#define configQUEUE_REGISTRY_SIZE 0U
#endif
#if (configQUEUE_REGISTRY_SIZE < 1)
#define vQueueAddToRegistry(xQueue, pcName)
#define vQueueUnregisterQueue(xQueue)
/* Expands to nothing rather than to a null pointer, so with the registry off an expression that
   uses the returned name does not compile. */
#define pcQueueGetName(xQueue)
#endif
#ifndef portPOINTER_SIZE_TYPE
/* The integer type for arithmetic on addresses, such as aligning a stack top. A port with 64-bit
   pointers must define its own, because a cast to 32 bits would cut off the upper half. */
#define portPOINTER_SIZE_TYPE uint32_t
#endif

/* Trace points: empty unless a trace recorder defines them. */
#ifndef traceSTART
#define traceSTART()
#endif
#ifndef traceEND
#define traceEND()
#endif
#ifndef traceTASK_SWITCHED_IN
/* A recorder has to define its macros before this point, typically from FreeRTOSConfig.h. Defined
   later, they would clash with the empty ones, and code already compiled would stay untraced. */
#define traceTASK_SWITCHED_IN()
#endif
#ifndef traceINCREASE_TICK_COUNT
#define traceINCREASE_TICK_COUNT(x)
#endif
#ifndef traceLOW_POWER_IDLE_BEGIN
#define traceLOW_POWER_IDLE_BEGIN()
#endif
#ifndef traceLOW_POWER_IDLE_END
#define traceLOW_POWER_IDLE_END()
#endif
#ifndef traceTASK_SWITCHED_OUT
#define traceTASK_SWITCHED_OUT()
#endif
#ifndef traceTASK_PRIORITY_INHERIT
#define traceTASK_PRIORITY_INHERIT(pxTCBOfMutexHolder, uxInheritedPriority)
#endif
#ifndef traceTASK_PRIORITY_DISINHERIT
#define traceTASK_PRIORITY_DISINHERIT(pxTCBOfMutexHolder, uxOriginalPriority)
#endif
#ifndef traceBLOCKING_ON_QUEUE_RECEIVE
#define traceBLOCKING_ON_QUEUE_RECEIVE(pxQueue)
#endif
#ifndef traceBLOCKING_ON_QUEUE_PEEK
#define traceBLOCKING_ON_QUEUE_PEEK(pxQueue)
#endif
#ifndef traceBLOCKING_ON_QUEUE_SEND
#define traceBLOCKING_ON_QUEUE_SEND(pxQueue)
#endif
#ifndef configCHECK_FOR_STACK_OVERFLOW
/* At 0 context switches do no stack check. With 1 or 2 the kernel checks the outgoing task's stack
   and calls an overflow hook that the application has to supply. */
#define configCHECK_FOR_STACK_OVERFLOW 0
#endif
#ifndef configRECORD_STACK_HIGH_ADDRESS
/* At 1 StaticTask_t carries one more pointer even where the stack grows downwards; a port with an
   upward growing stack has that pointer in any case. */
#define configRECORD_STACK_HIGH_ADDRESS 0
#endif
#ifndef configINCLUDE_FREERTOS_TASK_C_ADDITIONS_H
#define configINCLUDE_FREERTOS_TASK_C_ADDITIONS_H 0
#endif
#ifndef traceMOVED_TASK_TO_READY_STATE
#define traceMOVED_TASK_TO_READY_STATE(pxTCB)
#endif
#ifndef tracePOST_MOVED_TASK_TO_READY_STATE
#define tracePOST_MOVED_TASK_TO_READY_STATE(pxTCB)
#endif
#ifndef traceQUEUE_CREATE
#define traceQUEUE_CREATE(pxNewQueue)
#endif
#ifndef traceQUEUE_CREATE_FAILED
/* Takes the queue type instead of a queue, because after a failed creation there is no object to
   pass. */
#define traceQUEUE_CREATE_FAILED(ucQueueType)
#endif
#ifndef traceCREATE_MUTEX
#define traceCREATE_MUTEX(pxNewQueue)
#endif
#ifndef traceCREATE_MUTEX_FAILED
#define traceCREATE_MUTEX_FAILED()
#endif
#ifndef traceGIVE_MUTEX_RECURSIVE
#define traceGIVE_MUTEX_RECURSIVE(pxMutex)
#endif
#ifndef traceGIVE_MUTEX_RECURSIVE_FAILED
#define traceGIVE_MUTEX_RECURSIVE_FAILED(pxMutex)
#endif
#ifndef traceTAKE_MUTEX_RECURSIVE
#define traceTAKE_MUTEX_RECURSIVE(pxMutex)
#endif
#ifndef traceTAKE_MUTEX_RECURSIVE_FAILED
#define traceTAKE_MUTEX_RECURSIVE_FAILED(pxMutex)
#endif
#ifndef traceCREATE_COUNTING_SEMAPHORE
#define traceCREATE_COUNTING_SEMAPHORE()
#endif
#ifndef traceCREATE_COUNTING_SEMAPHORE_FAILED
#define traceCREATE_COUNTING_SEMAPHORE_FAILED()
#endif
#ifndef traceQUEUE_SEND
#define traceQUEUE_SEND(pxQueue)
#endif
#ifndef traceQUEUE_SEND_FAILED
#define traceQUEUE_SEND_FAILED(pxQueue)
#endif
#ifndef traceQUEUE_RECEIVE
#define traceQUEUE_RECEIVE(pxQueue)
#endif
#ifndef traceQUEUE_PEEK
#define traceQUEUE_PEEK(pxQueue)
#endif
#ifndef traceQUEUE_PEEK_FAILED
#define traceQUEUE_PEEK_FAILED(pxQueue)
#endif
#ifndef traceQUEUE_PEEK_FROM_ISR
#define traceQUEUE_PEEK_FROM_ISR(pxQueue)
#endif
#ifndef traceQUEUE_RECEIVE_FAILED
#define traceQUEUE_RECEIVE_FAILED(pxQueue)
#endif
#ifndef traceQUEUE_SEND_FROM_ISR
#define traceQUEUE_SEND_FROM_ISR(pxQueue)
#endif
#ifndef traceQUEUE_SEND_FROM_ISR_FAILED
#define traceQUEUE_SEND_FROM_ISR_FAILED(pxQueue)
#endif
#ifndef traceQUEUE_RECEIVE_FROM_ISR
#define traceQUEUE_RECEIVE_FROM_ISR(pxQueue)
#endif
#ifndef traceQUEUE_RECEIVE_FROM_ISR_FAILED
#define traceQUEUE_RECEIVE_FROM_ISR_FAILED(pxQueue)
#endif
#ifndef traceQUEUE_PEEK_FROM_ISR_FAILED
#define traceQUEUE_PEEK_FROM_ISR_FAILED(pxQueue)
#endif
#ifndef traceQUEUE_DELETE
#define traceQUEUE_DELETE(pxQueue)
#endif
#ifndef traceTASK_CREATE
#define traceTASK_CREATE(pxNewTCB)
#endif
#ifndef traceTASK_CREATE_FAILED
#define traceTASK_CREATE_FAILED()
#endif
#ifndef traceTASK_DELETE
#define traceTASK_DELETE(pxTaskToDelete)
#endif
#ifndef traceTASK_DELAY_UNTIL
#define traceTASK_DELAY_UNTIL(x)
#endif
#ifndef traceTASK_DELAY
#define traceTASK_DELAY()
#endif
#ifndef traceTASK_PRIORITY_SET
#define traceTASK_PRIORITY_SET(pxTask, uxNewPriority)
#endif
#ifndef traceTASK_SUSPEND
#define traceTASK_SUSPEND(pxTaskToSuspend)
#endif
#ifndef traceTASK_RESUME
#define traceTASK_RESUME(pxTaskToResume)
#endif
#ifndef traceTASK_RESUME_FROM_ISR
#define traceTASK_RESUME_FROM_ISR(pxTaskToResume)
#endif
#ifndef traceTASK_INCREMENT_TICK
#define traceTASK_INCREMENT_TICK(xTickCount)
#endif
#ifndef traceMALLOC
#define traceMALLOC(pvAddress, uiSize)
#endif
#ifndef traceFREE
#define traceFREE(pvAddress, uiSize)
#endif
#ifndef traceTASK_NOTIFY_TAKE_BLOCK
#define traceTASK_NOTIFY_TAKE_BLOCK()
#endif
#ifndef traceTASK_NOTIFY_TAKE
#define traceTASK_NOTIFY_TAKE()
#endif
#ifndef traceTASK_NOTIFY_WAIT_BLOCK
#define traceTASK_NOTIFY_WAIT_BLOCK()
#endif
#ifndef traceTASK_NOTIFY_WAIT
#define traceTASK_NOTIFY_WAIT()
#endif
#ifndef traceTASK_NOTIFY
#define traceTASK_NOTIFY()
#endif
#ifndef traceTASK_NOTIFY_FROM_ISR
#define traceTASK_NOTIFY_FROM_ISR()
#endif
#ifndef traceTASK_NOTIFY_GIVE_FROM_ISR
#define traceTASK_NOTIFY_GIVE_FROM_ISR()
#endif

#ifndef configGENERATE_RUN_TIME_STATS
/* At 1 each task record gains a 32-bit run time counter, so this setting changes the size of
   StaticTask_t. */
#define configGENERATE_RUN_TIME_STATS 0
#endif
#ifndef portCONFIGURE_TIMER_FOR_RUN_TIME_STATS
#define portCONFIGURE_TIMER_FOR_RUN_TIME_STATS()
#endif
#ifndef configUSE_MALLOC_FAILED_HOOK
#define configUSE_MALLOC_FAILED_HOOK 0
#endif
#ifndef portPRIVILEGE_BIT
/* The bit is combined with a task's priority to mark it as privileged. On ports without memory
   protection the value 0 leaves the priority unchanged. */
#define portPRIVILEGE_BIT ((UBaseType_t)0x00)
#endif
#ifndef portYIELD_WITHIN_API
/* The name is resolved where the macro is used, so a port that defines only portYIELD gets the
   same yield inside API functions. */
#define portYIELD_WITHIN_API portYIELD
#endif
#ifndef portSUPPRESS_TICKS_AND_SLEEP
#define portSUPPRESS_TICKS_AND_SLEEP(xExpectedIdleTime)
#endif
#ifndef configEXPECTED_IDLE_TIME_BEFORE_SLEEP
/* The idle task tries to suppress ticks only when at least this many are expected to pass idle.
   With 2, an expected idle time of 1 tick keeps the normal tick running. */
#define configEXPECTED_IDLE_TIME_BEFORE_SLEEP 2
#endif
#if configEXPECTED_IDLE_TIME_BEFORE_SLEEP < 2
#error configEXPECTED_IDLE_TIME_BEFORE_SLEEP must not be less than 2
#endif
#ifndef configUSE_TICKLESS_IDLE
#define configUSE_TICKLESS_IDLE 0
#endif
#ifndef configPRE_SUPPRESS_TICKS_AND_SLEEP_PROCESSING
#define configPRE_SUPPRESS_TICKS_AND_SLEEP_PROCESSING(x)
#endif
#ifndef configPRE_SLEEP_PROCESSING
/* Stock ports pass a variable here which the macro may set to 0 to say that the application has
   already slept. The empty form leaves it alone, so the port executes its own sleep instruction. */
#define configPRE_SLEEP_PROCESSING(x)
#endif
#ifndef configPOST_SLEEP_PROCESSING
#define configPOST_SLEEP_PROCESSING(x)
#endif
#ifndef configUSE_QUEUE_SETS
#define configUSE_QUEUE_SETS 0
#endif
#ifndef portTASK_USES_FLOATING_POINT
#define portTASK_USES_FLOATING_POINT()
#endif
#ifndef portTASK_CALLS_SECURE_FUNCTIONS
#define portTASK_CALLS_SECURE_FUNCTIONS()
#endif
#ifndef configUSE_TIME_SLICING
/* With preemption on, ready tasks of equal priority take turns at each tick. At 0 a tick alone no
   longer switches between them. */
#define configUSE_TIME_SLICING 1
#endif
#ifndef configINCLUDE_APPLICATION_DEFINED_PRIVILEGED_FUNCTIONS
#define configINCLUDE_APPLICATION_DEFINED_PRIVILEGED_FUNCTIONS 0
#endif
#ifndef configUSE_STATS_FORMATTING_FUNCTIONS
#define configUSE_STATS_FORMATTING_FUNCTIONS 0
#endif
#ifndef portASSERT_IF_INTERRUPT_PRIORITY_INVALID
#define portASSERT_IF_INTERRUPT_PRIORITY_INVALID()
#endif
#ifndef configUSE_TRACE_FACILITY
/* At 1 both mirrors grow: StaticTask_t by two words, StaticQueue_t by one word and a byte. */
#define configUSE_TRACE_FACILITY 0
#endif
#ifndef mtCOVERAGE_TEST_MARKER
#define mtCOVERAGE_TEST_MARKER()
#endif
#ifndef mtCOVERAGE_TEST_DELAY
#define mtCOVERAGE_TEST_DELAY()
#endif
#ifndef portASSERT_IF_IN_ISR
#define portASSERT_IF_IN_ISR()
#endif
#ifndef configUSE_PORT_OPTIMISED_TASK_SELECTION
/* 0 selects the generic search for the highest ready priority, written in C. Port-specific
   versions usually keep the priorities in one bitmap word, which limits how many there can be. */
#define configUSE_PORT_OPTIMISED_TASK_SELECTION 0
#endif
#ifndef configAPPLICATION_ALLOCATED_HEAP
#define configAPPLICATION_ALLOCATED_HEAP 0
#endif
#ifndef configUSE_TASK_NOTIFICATIONS
/* On by default, which costs each task a 32-bit value and a state byte in StaticTask_t. */
#define configUSE_TASK_NOTIFICATIONS 1
#endif
#ifndef portTICK_TYPE_IS_ATOMIC
/* May be 1 only where the processor reads a whole TickType_t in one access. Otherwise a tick
   interrupt between two partial reads could produce a mixed value, so 0 selects the guarded macros
   below. */
#define portTICK_TYPE_IS_ATOMIC 0
#endif
#ifndef configSUPPORT_STATIC_ALLOCATION
#define configSUPPORT_STATIC_ALLOCATION 0
#endif
#ifndef configSUPPORT_DYNAMIC_ALLOCATION
/* Dynamic allocation is the default, and the check below refuses a build with both kinds off. With
   both on, task and queue records each gain a byte that tells how their memory was obtained, so
   deletion frees only what came from the heap. */
#define configSUPPORT_DYNAMIC_ALLOCATION 1
#endif
#ifndef configSTACK_DEPTH_TYPE
/* Stack depth is counted in stack words, not bytes, and this type caps it at 65535. A larger stack
   needs a wider type. */
#define configSTACK_DEPTH_TYPE uint16_t
#endif
#ifndef configINITIAL_TICK_COUNT
/* A start value just below the maximum makes the tick counter wrap soon after start, which helps
   to test code that compares tick values. */
#define configINITIAL_TICK_COUNT 0
#endif
#ifndef configENABLE_BACKWARD_COMPATIBILITY
#define configENABLE_BACKWARD_COMPATIBILITY 1
#endif
#ifndef configPRINTF
/* Takes exactly one parameter, so a call needs double parentheses, as in configPRINTF(("n=%d",
   n)), to pass its whole argument list as one. */
#define configPRINTF(X)
#endif
#ifndef configMAX
/* The chosen argument is evaluated twice. With i at 5, configMAX(i++, 3) yields 6 and leaves i at
   7, so pass only expressions without side effects. */
#define configMAX(a, b) (((a) > (b)) ? (a) : (b))
#endif
#ifndef configMIN
#define configMIN(a, b) (((a) < (b)) ? (a) : (b))
#endif

#if (configUSE_ALTERNATIVE_API != 0)
#error The alternative API was deprecated some time ago, and was removed in FreeRTOS V9.0.0
#endif
#if ((configSUPPORT_STATIC_ALLOCATION == 0) && (configSUPPORT_DYNAMIC_ALLOCATION == 0))
#error configSUPPORT_STATIC_ALLOCATION and configSUPPORT_DYNAMIC_ALLOCATION cannot both be 0
#endif
#if (configUSE_RECURSIVE_MUTEXES == 1) && (configUSE_MUTEXES != 1)
#error configUSE_MUTEXES must be set to 1 to use recursive mutexes
#endif
#if (configUSE_TICKLESS_IDLE != 0) && (INCLUDE_vTaskSuspend != 1)
#error INCLUDE_vTaskSuspend must be set to 1 if configUSE_TICKLESS_IDLE is not set to 0
#endif

#if (portTICK_TYPE_IS_ATOMIC == 0)
/* Tick reads go through these four macros, so the choice between guarded and plain access is made
   here once. In this branch they map to the port's real critical section and interrupt mask. */
#define portTICK_TYPE_ENTER_CRITICAL()                 portENTER_CRITICAL()
#define portTICK_TYPE_EXIT_CRITICAL()                  portEXIT_CRITICAL()
#define portTICK_TYPE_SET_INTERRUPT_MASK_FROM_ISR()    portSET_INTERRUPT_MASK_FROM_ISR()
#define portTICK_TYPE_CLEAR_INTERRUPT_MASK_FROM_ISR(x) portCLEAR_INTERRUPT_MASK_FROM_ISR((x))
#else
#define portTICK_TYPE_ENTER_CRITICAL()
#define portTICK_TYPE_EXIT_CRITICAL()
/* Still yields a value, because callers store the result and hand it to the matching clear macro,
   which discards it. */
#define portTICK_TYPE_SET_INTERRUPT_MASK_FROM_ISR()    0
#define portTICK_TYPE_CLEAR_INTERRUPT_MASK_FROM_ISR(x) (void)x
#endif

#if configENABLE_BACKWARD_COMPATIBILITY == 1
/* The aliases are plain text replacements, not typedefs, and they affect any later use of the
   word. A variable named xList, for example, turns into List_t and no longer compiles; setting
   configENABLE_BACKWARD_COMPATIBILITY to 0 removes them. */
#define eTaskStateGet         eTaskGetState
#define portTickType          TickType_t
#define xTaskHandle           TaskHandle_t
#define xQueueHandle          QueueHandle_t
#define xSemaphoreHandle      SemaphoreHandle_t
#define xQueueSetHandle       QueueSetHandle_t
#define xQueueSetMemberHandle QueueSetMemberHandle_t
#define xTimeOutType          TimeOut_t
#define xMemoryRegion         MemoryRegion_t
#define xTaskParameters       TaskParameters_t
#define xTaskStatusType       TaskStatus_t
#define xTimerHandle          TimerHandle_t
#define xCoRoutineHandle      CoRoutineHandle_t
#define pdTASK_HOOK_CODE      TaskHookFunction_t
#define portTICK_RATE_MS      portTICK_PERIOD_MS
#define pcTaskGetTaskName     pcTaskGetName
#define pcTimerGetTimerName   pcTimerGetName
#define pcQueueGetQueueName   pcQueueGetName
#define vTaskGetTaskInfo      vTaskGetInfo
#define tmrTIMER_CALLBACK     TimerCallbackFunction_t
#define pdTASK_CODE           TaskFunction_t
#define xListItem             ListItem_t
#define xList                 List_t
#endif

#if (configUSE_TASK_FPU_SUPPORT != 0) || !defined(configUSE_TASK_FPU_SUPPORT)
#ifndef configUSE_TASK_FPU_SUPPORT
/* Reached only when the name is undefined. An explicit 0 fails the outer condition, and any other
   value is kept by the inner guard. */
#define configUSE_TASK_FPU_SUPPORT 1
#endif
#endif

/* Opaque mirrors with the size and alignment of the kernel's own records, so
   that statically allocated objects can be declared without seeing them. */
struct xSTATIC_LIST_ITEM {
  TickType_t xDummy1;
  /* Room for the next and previous links, the owner and the containing list. With 32-bit ticks and
     pointers the item takes 4 + 16 = 20 bytes. */
  void *pvDummy2[4];
};
typedef struct xSTATIC_LIST_ITEM StaticListItem_t;

/* A shortened item for the end marker of a list, which needs a sort value and two links but no
   owner or container: 12 bytes on the same 32-bit target. */
struct xSTATIC_MINI_LIST_ITEM {
  TickType_t xDummy1;
  void *pvDummy2[2];
};
typedef struct xSTATIC_MINI_LIST_ITEM StaticMiniListItem_t;

typedef struct xSTATIC_LIST {
  UBaseType_t uxDummy1;
  void *pvDummy2;
  StaticMiniListItem_t xDummy3;
} StaticList_t;

/* Reserves storage only; the application must not touch the fields. Each #if has to match the
   condition in the kernel's task record, and the application and kernel must be built with the
   same configuration, or the kernel would write past the end. With the defaults here, 32-bit words
   and a downward growing stack, the fields add up to 73 bytes, padded to 76. */
typedef struct xSTATIC_TCB {
  void *pxDummy1;
  /* Two list items, because a task can be in a state list, such as the delayed one, and in an
     event list of the object it waits for at the same time. */
  StaticListItem_t xDummy3[2];
  UBaseType_t uxDummy5;
  void *pxDummy6;
  uint8_t ucDummy7[configMAX_TASK_NAME_LEN];
#if ((portSTACK_GROWTH > 0) || (configRECORD_STACK_HIGH_ADDRESS == 1))
  void *pxDummy8;
#endif
#if (portCRITICAL_NESTING_IN_TCB == 1)
  UBaseType_t uxDummy9;
#endif
#if (configUSE_TRACE_FACILITY == 1)
  UBaseType_t uxDummy10[2];
#endif
#if (configUSE_MUTEXES == 1)
  /* Needed for priority inheritance: the base priority to return to, and the number of mutexes
     held. */
  UBaseType_t uxDummy12[2];
#endif
#if (configUSE_APPLICATION_TASK_TAG == 1)
  void *pxDummy14;
#endif
#if (configNUM_THREAD_LOCAL_STORAGE_POINTERS > 0)
  void *pvDummy15[configNUM_THREAD_LOCAL_STORAGE_POINTERS];
#endif
#if (configGENERATE_RUN_TIME_STATS == 1)
  uint32_t ulDummy16;
#endif
#if (configUSE_TASK_NOTIFICATIONS == 1)
  uint32_t ulDummy18;
  uint8_t ucDummy19;
#endif
#if ((configSUPPORT_STATIC_ALLOCATION == 1) && (configSUPPORT_DYNAMIC_ALLOCATION == 1))
  uint8_t uxDummy20;
#endif
#if (INCLUDE_xTaskAbortDelay == 1)
  uint8_t ucDummy21;
#endif
} StaticTask_t;

/* Storage for one queue record without the items, whose buffer is supplied separately. With the
   defaults here and 32-bit words the fields take 12 + 4 + 40 + 12 + 2 = 70 bytes, padded to 72. */
typedef struct xSTATIC_QUEUE {
  void *pvDummy1[3];
  /* A union, since the kernel uses this place either for a pointer into a queue's storage or for a
     mutex's recursion count. Its size is that of the larger member. */
  union {
    void *pvDummy2;
    UBaseType_t uxDummy2;
  } u;
  /* One list for tasks waiting to send and one for tasks waiting to receive. */
  StaticList_t xDummy3[2];
  UBaseType_t uxDummy4[3];
  uint8_t ucDummy5[2];
#if ((configSUPPORT_STATIC_ALLOCATION == 1) && (configSUPPORT_DYNAMIC_ALLOCATION == 1))
  uint8_t ucDummy6;
#endif
#if (configUSE_QUEUE_SETS == 1)
  void *pvDummy7;
#endif
#if (configUSE_TRACE_FACILITY == 1)
  UBaseType_t uxDummy8;
  uint8_t ucDummy9;
#endif
} StaticQueue_t;
/* A semaphore is a queue whose items have no size, so it needs the same record and no item buffer. */
typedef StaticQueue_t StaticSemaphore_t;

#ifdef __cplusplus
}
#endif

#endif /* INC_FREERTOS_H */
