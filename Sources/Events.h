/* Events of the components and hooks of the kernel, handled by the application. */
#ifndef EVENTS_H_
#define EVENTS_H_

#include "FreeRTOS.h"
#include "task.h"
#include "Upcalls.h" /* Cpu_OnNMIINT0 */

#ifdef __cplusplus
extern "C" {
#endif

/* Kernel tick hook, in the tick interrupt: advances the timeout counters, then the clock. */
void FRTOS1_vApplicationTickHook(void);
/* A task's stack went past its end: masks the kernel's interrupts and halts. */
void FRTOS1_vApplicationStackOverflowHook(TaskHandle_t pxTask, char *pcTaskName);
/* The kernel heap could not satisfy a request: masks the kernel's interrupts and halts. */
void FRTOS1_vApplicationMallocFailedHook(void);

#ifdef __cplusplus
}
#endif

#endif /* EVENTS_H_ */
