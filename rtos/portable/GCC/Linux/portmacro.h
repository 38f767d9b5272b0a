/* Host port (simulated Cortex-M4 core of the host board): types and macros.
   Same names and meanings as on the board; the interrupt masks are those of
   the simulated core. */
#ifndef PORTMACRO_H
#define PORTMACRO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define portCHAR       char
#define portFLOAT      float
#define portDOUBLE     double
#define portLONG       long
#define portSHORT      short
#define portSTACK_TYPE uint32_t
#define portBASE_TYPE  long

typedef portSTACK_TYPE StackType_t;
typedef long BaseType_t;
typedef unsigned long UBaseType_t;

#if (configUSE_16_BIT_TICKS == 1)
typedef uint16_t TickType_t;
#define portMAX_DELAY (TickType_t)0xffff
#else
typedef uint32_t TickType_t;
#define portMAX_DELAY           (TickType_t)0xffffffffUL
/* An aligned 32-bit read is a single access on the simulated core too. */
#define portTICK_TYPE_IS_ATOMIC 1
#endif

/* Addresses are kept whole in a 64-bit host build. */
#define portPOINTER_SIZE_TYPE uintptr_t

#define portSTACK_GROWTH   (-1)
#define portTICK_PERIOD_MS ((TickType_t)1000 / configTICK_RATE_HZ)
#define portBYTE_ALIGNMENT 8

/* Switch request: pends the PendSV line; taken at once unless masked. */
void vPortYield(void);
#define portYIELD() vPortYield()
#define portEND_SWITCHING_ISR(xSwitchRequired)                                                     \
  do {                                                                                             \
    if ((xSwitchRequired) != pdFALSE) {                                                            \
      portYIELD();                                                                                 \
    }                                                                                              \
  } while (0)
#define portYIELD_FROM_ISR(x) portEND_SWITCHING_ISR(x)

/* BASEPRI masking at configMAX_SYSCALL_INTERRUPT_PRIORITY. */
void vPortRaiseBASEPRI(void);
uint32_t ulPortRaiseBASEPRI(void);
void vPortSetBASEPRI(uint32_t ulNewMaskValue);
#define portDISABLE_INTERRUPTS()             vPortRaiseBASEPRI()
#define portENABLE_INTERRUPTS()              vPortSetBASEPRI(0)
#define portSET_INTERRUPT_MASK_FROM_ISR()    ulPortRaiseBASEPRI()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vPortSetBASEPRI(x)

void vPortEnterCritical(void);
void vPortExitCritical(void);
#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL()  vPortExitCritical()

#define portTASK_FUNCTION_PROTO(vFunction, pvParameters) void vFunction(void *pvParameters)
#define portTASK_FUNCTION(vFunction, pvParameters)       void vFunction(void *pvParameters)

#define portNOP()
#define portINLINE __inline
#ifndef portFORCE_INLINE
#define portFORCE_INLINE inline __attribute__((always_inline))
#endif

/* The idle task sleeps until the next interrupt instead of spinning a host core. */
void vPortIdleWait(void);
#define portIDLE_WAIT() vPortIdleWait()

#ifndef configUSE_PORT_OPTIMISED_TASK_SELECTION
#define configUSE_PORT_OPTIMISED_TASK_SELECTION 0
#endif

#ifdef configASSERT
void vPortValidateInterruptPriority(void);
#define portASSERT_IF_INTERRUPT_PRIORITY_INVALID() vPortValidateInterruptPriority()
#endif

/* pdTRUE while an interrupt handler runs. */
BaseType_t xPortIsInsideInterrupt(void);

/* Tick timer and exception handlers (names as the board's vector table uses). */
void vPortInitTickTimer(void);
void vPortStartTickTimer(void);
void vPortStopTickTimer(void);
void vPortSVCHandler(void);
void vPortPendSVHandler(void);
void vPortTickHandler(void);

/* Every switch checks the outgoing task's stack (host code must never run
   off it unnoticed): the port learns each task's low end here. */
void vPortSetupTCB(void *pxTCB, StackType_t *pxStackLow);
#define portSETUP_TCB(pxTCB) vPortSetupTCB((pxTCB), (pxTCB)->pxStack)

/* A sanitizer build of the simulated board (its build sets
   ORVANEL_SIM_STACK_SCALE) gives each task that many times the stack it asks
   for: the sanitizers' run-time reserves over 1 KB of stack in each C library
   call it intercepts. */
#ifdef ORVANEL_SIM_STACK_SCALE
#define portSTACK_DEPTH(ulStackDepth) ((ulStackDepth)*ORVANEL_SIM_STACK_SCALE)
#endif

/* Host-only: critical nesting count, and a fresh processor for the next
   kernel run (main context, scheduler not running). */
UBaseType_t uxPortGetCriticalNesting(void);
void vPortHostReset(void);

#ifdef __cplusplus
}
#endif

#endif /* PORTMACRO_H */
