/* Kernel configuration of the Orvanel firmware (RTOS component FRTOS1).
   Read by the kernel through the include path; compiles as C and as C++. */
#ifndef FREERTOS_CONFIG_H
#define FREERTOS_CONFIG_H

/* ---- scheduler and tasks ---- */
#define configUSE_PREEMPTION                    1
#define configUSE_TIME_SLICING                  1
#define configUSE_PORT_OPTIMISED_TASK_SELECTION 0
#define configMAX_PRIORITIES                    3
#define configMAX_TASK_NAME_LEN                 6
#define configMINIMAL_STACK_SIZE                200 /* words */
#define configSTACK_DEPTH_TYPE                  uint16_t
#define configTICK_RATE_HZ                      ((TickType_t)100)
#define configUSE_16_BIT_TICKS                  0
#define configINITIAL_TICK_COUNT                0
#define configIDLE_SHOULD_YIELD                 0
#define configUSE_TICKLESS_IDLE                 0
#define configTASK_RETURN_ADDRESS               0 /* task functions never return */
#define configUSE_TRACE_FACILITY                1
#define configRECORD_STACK_HIGH_ADDRESS         1
#define configGENERATE_RUN_TIME_STATS           0
#define configUSE_STATS_FORMATTING_FUNCTIONS    (configUSE_TRACE_FACILITY)

/* ---- kernel objects and services ---- */
#define configUSE_MUTEXES                       1
#define configUSE_RECURSIVE_MUTEXES             1
#define configUSE_COUNTING_SEMAPHORES           1
#define configUSE_TASK_NOTIFICATIONS            1
#define configUSE_QUEUE_SETS                    0
#define configQUEUE_REGISTRY_SIZE               0
#define configUSE_TIMERS                        0
#define configUSE_CO_ROUTINES                   0
#define configMAX_CO_ROUTINE_PRIORITIES         2
#define configUSE_APPLICATION_TASK_TAG          0
#define configNUM_THREAD_LOCAL_STORAGE_POINTERS 0
#define configUSE_NEWLIB_REENTRANT              0
#define configENABLE_BACKWARD_COMPATIBILITY     1

/* ---- API functions compiled in ---- */
#define INCLUDE_vTaskPrioritySet            1
#define INCLUDE_uxTaskPriorityGet           1
#define INCLUDE_vTaskDelete                 0
#define INCLUDE_vTaskCleanUpResources       0
#define INCLUDE_vTaskSuspend                1
#define INCLUDE_vTaskDelayUntil             1
#define INCLUDE_vTaskDelay                  1
#define INCLUDE_uxTaskGetStackHighWaterMark 1
#define INCLUDE_xTaskGetSchedulerState      1
#define INCLUDE_xQueueGetMutexHolder        1
#define INCLUDE_xTaskGetHandle              1
#define INCLUDE_xTaskAbortDelay             1
#define INCLUDE_xTaskResumeFromISR          1
#define INCLUDE_eTaskGetState               0
#define INCLUDE_pcTaskGetTaskName           0
#define INCLUDE_xTaskGetCurrentTaskHandle   0
#define INCLUDE_xTaskGetIdleTaskHandle      0
#define INCLUDE_vTaskEndScheduler           0
#define INCLUDE_xEventGroupSetBitFromISR    0
#define INCLUDE_xTimerPendFunctionCall      0

/* ---- memory ---- */
#define configSUPPORT_DYNAMIC_ALLOCATION 1
#define configSUPPORT_STATIC_ALLOCATION  0
#define configUSE_HEAP_SCHEME            2 /* best fit, no merging */
#define configTOTAL_HEAP_SIZE            ((size_t)32000)
#define configAPPLICATION_ALLOCATED_HEAP 0

/* ---- hooks and checks ---- */
#define configUSE_TICK_HOOK                1
#define configCHECK_FOR_STACK_OVERFLOW     1
#define configUSE_MALLOC_FAILED_HOOK       1
#define configUSE_IDLE_HOOK                0
#define configUSE_DAEMON_TASK_STARTUP_HOOK 0

/* The kernel calls its hooks by their usual names; the application provides
   them with the component's prefix. */
#define vApplicationTickHook          FRTOS1_vApplicationTickHook
#define vApplicationStackOverflowHook FRTOS1_vApplicationStackOverflowHook
#define vApplicationMallocFailedHook  FRTOS1_vApplicationMallocFailedHook

/* A failed kernel assertion: masks interrupts up to the system-call level and
   stops in an endless loop (FRTOS1_vOnAssertFailed). */
#ifdef __cplusplus
extern "C" {
#endif
void FRTOS1_vOnAssertFailed(const char *file, int line);
#ifdef __cplusplus
}
#endif
#define configASSERT(x)                                                                            \
  do {                                                                                             \
    if ((x) == 0) {                                                                                \
      FRTOS1_vOnAssertFailed(__FILE__, __LINE__);                                                  \
    }                                                                                              \
  } while (0)

/* ---- processor, clock and interrupt priorities ---- */
#define configCPU_FAMILY_ARM_M4F 4
#define configCPU_FAMILY         configCPU_FAMILY_ARM_M4F
#define configCPU_CLOCK_HZ       120000000UL /* CPU_CORE_CLK_HZ */
#define configBUS_CLOCK_HZ       60000000UL  /* CPU_BUS_CLK_HZ */
/* SysTick counts the processor clock; configSYSTICK_CLOCK_HZ stays undefined,
   since kernel ports take a defined one as a clock other than the core's. */
#define configSYSTICK_USE_CORE_CLOCK      1
#define configSYSTICK_CLOCK_DIVIDER       1
#define configSYSTICK_USE_LOW_POWER_TIMER 0
#define configUSE_TASK_FPU_SUPPORT        1
#define configUSE_MPU_SUPPORT             0
/* Priority bits the board's interrupt controller implements (CpuConfig.h of
   the board: 4 on the K60F and the simulated core, 8 on QEMU's mps2-an386).
   Priorities are 8-bit fields whose upper bits count, and the board gives its
   levels in sixteenths (level 15 = 0xF0, 8 = 0x80), so the kernel's masks
   below mean the same levels whatever the bit count. */
#include "CpuConfig.h"
#define configPRIO_BITS                              CPU_NVIC_PRIO_BITS
#define configLIBRARY_LOWEST_INTERRUPT_PRIORITY      15
#define configLIBRARY_MAX_SYSCALL_INTERRUPT_PRIORITY 5
#define configKERNEL_INTERRUPT_PRIORITY              (configLIBRARY_LOWEST_INTERRUPT_PRIORITY << 4) /* 0xF0 */
#define configMAX_SYSCALL_INTERRUPT_PRIORITY                                                       \
  (configLIBRARY_MAX_SYSCALL_INTERRUPT_PRIORITY << 4) /* 0x50 */

/* ---- additions compiled at the end of the task module ---- */
#define configINCLUDE_FREERTOS_TASK_C_ADDITIONS_H 1

/* ---- shell ---- */
#define configUSE_SHELL 1

#endif /* FREERTOS_CONFIG_H */
