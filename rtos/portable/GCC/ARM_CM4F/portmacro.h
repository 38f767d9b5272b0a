/* Port definitions for the Cortex-M4F (ARMv7E-M with single-precision FPU),
   GCC. Interrupt masking by BASEPRI, context switches in PendSV. */
#ifndef PORTMACRO_H
#define PORTMACRO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Maps the kernel's portable names onto the processor: its integer types, the interrupt mask, the
   context switch request and the ready-priority bitmap. Task code masks through the counted
   vPortEnterCritical and vPortExitCritical, while interrupt code saves the old mask and puts it
   back. A yield only sets a pending bit, so a switch requested under a raised mask waits until the
   mask drops. */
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
/* Must stay the largest TickType_t value: the kernel lists give it to their end marker, which
   stops sorted insertion. */
#define portMAX_DELAY           (TickType_t)0xffffffffUL
/* A 32-bit tick is read in one instruction. */
#define portTICK_TYPE_IS_ATOMIC 1
#endif

#define portSTACK_GROWTH   (-1)
/* Integer division: a 100 Hz tick gives 10 ms, but a rate above 1000 Hz gives 0. */
#define portTICK_PERIOD_MS ((TickType_t)1000 / configTICK_RATE_HZ)
#define portBYTE_ALIGNMENT 8

#define portINLINE __inline
#ifndef portFORCE_INLINE
#define portFORCE_INLINE inline __attribute__((always_inline))
#endif

/* Context switch: pend PendSV, which runs once no other exception is active. */
#define portNVIC_INT_CTRL_REG  (*((volatile uint32_t *)0xe000ed04))
/* Written with a plain store, not OR-ed in, because zero bits written to this register change
   nothing. */
#define portNVIC_PENDSVSET_BIT (1UL << 28UL)
/* The barriers complete the store before later instructions run, so an unmasked switch happens
   here and not some instructions further on. */
#define portYIELD()                                                                                \
  do {                                                                                             \
    portNVIC_INT_CTRL_REG = portNVIC_PENDSVSET_BIT;                                                \
    __asm volatile("dsb" ::: "memory");                                                            \
    __asm volatile("isb");                                                                         \
  } while (0)

#define portEND_SWITCHING_ISR(xSwitchRequired)                                                     \
  do {                                                                                             \
    if ((xSwitchRequired) != pdFALSE) {                                                            \
      portYIELD();                                                                                 \
    }                                                                                              \
  } while (0)
#define portYIELD_FROM_ISR(x) portEND_SWITCHING_ISR(x)

/* Critical sections. */
extern void vPortEnterCritical(void);
extern void vPortExitCritical(void);

/* Masks interrupts whose priority number is at or above the configured one; more urgent ones keep
   running and must not call the kernel. The old mask is lost, so nesting needs the counter in
   vPortEnterCritical. */
portFORCE_INLINE static void vPortRaiseBASEPRI(void) {
  uint32_t ulNewBASEPRI = configMAX_SYSCALL_INTERRUPT_PRIORITY;
  __asm volatile("msr basepri, %0 \n"
                 "isb             \n"
                 "dsb             \n" ::"r"(ulNewBASEPRI)
                 : "memory");
}

portFORCE_INLINE static uint32_t ulPortRaiseBASEPRI(void) {
  uint32_t ulOriginalBASEPRI, ulNewBASEPRI = configMAX_SYSCALL_INTERRUPT_PRIORITY;
  /* The early-clobber mark keeps the two operands in different registers; sharing one would let
     the first instruction overwrite the new mask before it is used. */
  __asm volatile("mrs %0, basepri \n"
                 "msr basepri, %1 \n"
                 "isb             \n"
                 "dsb             \n"
                 : "=&r"(ulOriginalBASEPRI)
                 : "r"(ulNewBASEPRI)
                 : "memory");
  return ulOriginalBASEPRI;
}

portFORCE_INLINE static void vPortSetBASEPRI(uint32_t ulNewMaskValue) {
  __asm volatile("msr basepri, %0" ::"r"(ulNewMaskValue) : "memory");
}

#define portDISABLE_INTERRUPTS()             vPortRaiseBASEPRI()
/* Opens the mask fully whatever it was before, so inside a nested section it would end the outer
   one too. */
#define portENABLE_INTERRUPTS()              vPortSetBASEPRI(0)
#define portSET_INTERRUPT_MASK_FROM_ISR()    ulPortRaiseBASEPRI()
/* Takes the value returned by portSET_INTERRUPT_MASK_FROM_ISR: a saved 0 unmasks, while a saved
   nonzero mask stays in force for the outer holder. */
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vPortSetBASEPRI(x)
#define portENTER_CRITICAL()                 vPortEnterCritical()
#define portEXIT_CRITICAL()                  vPortExitCritical()

/* Nonzero while an exception handler runs. */
portFORCE_INLINE static BaseType_t xPortIsInsideInterrupt(void) {
  uint32_t ulCurrentInterrupt;
  __asm volatile("mrs %0, ipsr" : "=r"(ulCurrentInterrupt)::"memory");
  return (ulCurrentInterrupt == 0) ? 0 : 1;
}

#define portTASK_FUNCTION_PROTO(vFunction, pvParameters) void vFunction(void *pvParameters)
#define portTASK_FUNCTION(vFunction, pvParameters)       void vFunction(void *pvParameters)

#define portNOP()

/* A board whose clock follows the host's while its core sleeps (an emulator
   that keeps emulated time with wall time only across idle time) gives the
   idle task a wait of its own (Cpu_IdleWait: until the next interrupt). */
#if defined(CPU_IDLE_WAITS_FOR_INTERRUPT) && (CPU_IDLE_WAITS_FOR_INTERRUPT != 0)
#ifdef __cplusplus
extern "C" void Cpu_IdleWait(void);
#else
void Cpu_IdleWait(void);
#endif
#define portIDLE_WAIT() Cpu_IdleWait()
#endif

#ifndef portSUPPRESS_TICKS_AND_SLEEP
extern void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime);
#define portSUPPRESS_TICKS_AND_SLEEP(xExpectedIdleTime)                                            \
  vPortSuppressTicksAndSleep(xExpectedIdleTime)
#endif

/* Optimised task selection by counting leading zeros of a ready bitmap. */
#ifndef configUSE_PORT_OPTIMISED_TASK_SELECTION
#define configUSE_PORT_OPTIMISED_TASK_SELECTION 1
#endif
#if configUSE_PORT_OPTIMISED_TASK_SELECTION == 1
#if (configMAX_PRIORITIES > 32)
#error configUSE_PORT_OPTIMISED_TASK_SELECTION needs configMAX_PRIORITIES <= 32
#endif
#define portRECORD_READY_PRIORITY(uxPriority, uxReadyPriorities)                                   \
  (uxReadyPriorities) |= (1UL << (uxPriority))
#define portRESET_READY_PRIORITY(uxPriority, uxReadyPriorities)                                    \
  (uxReadyPriorities) &= ~(1UL << (uxPriority))
#define portGET_HIGHEST_PRIORITY(uxTopPriority, uxReadyPriorities)                                 \
  uxTopPriority = (31UL - (uint32_t)__builtin_clz(uxReadyPriorities))
#endif

#ifdef configASSERT
void vPortValidateInterruptPriority(void);
#define portASSERT_IF_INTERRUPT_PRIORITY_INVALID() vPortValidateInterruptPriority()
#endif

/* Exception handlers of the port, installed at SVCall, PendSV and SysTick. */
void vPortSVCHandler(void);
/* Must be entered straight from the vector table: it reads the EXC_RETURN value in r14, which a
   wrapper's call would overwrite. */
void xPortPendSVHandler(void);
void xPortSysTickHandler(void);
/* Programmes and starts the tick timer at scheduler start; the board's
   tick-timer code (beside the port) provides it. */
void vPortSetupTimerInterrupt(void);

#ifdef __cplusplus
}
#endif

#endif /* PORTMACRO_H */
