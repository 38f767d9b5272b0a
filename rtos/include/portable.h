/* Port layer interface: what every port provides to the kernel, and the heap. */
#ifndef PORTABLE_H
#define PORTABLE_H

#include "deprecated_definitions.h"

#ifndef portENTER_CRITICAL
#include "portmacro.h"
#endif

#if portBYTE_ALIGNMENT == 32
#define portBYTE_ALIGNMENT_MASK (0x001f)
#endif
#if portBYTE_ALIGNMENT == 16
#define portBYTE_ALIGNMENT_MASK (0x000f)
#endif
#if portBYTE_ALIGNMENT == 8
#define portBYTE_ALIGNMENT_MASK (0x0007)
#endif
#if portBYTE_ALIGNMENT == 4
#define portBYTE_ALIGNMENT_MASK (0x0003)
#endif
#if portBYTE_ALIGNMENT == 2
#define portBYTE_ALIGNMENT_MASK (0x0001)
#endif
#if portBYTE_ALIGNMENT == 1
#define portBYTE_ALIGNMENT_MASK (0x0000)
#endif
#ifndef portBYTE_ALIGNMENT_MASK
#error "Invalid portBYTE_ALIGNMENT definition"
#endif

#ifndef portNUM_CONFIGURABLE_REGIONS
#define portNUM_CONFIGURABLE_REGIONS 1
#endif

#include "mpu_wrappers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Builds the initial frame of a new task below pxTopOfStack; returns the new top. */
StackType_t *pxPortInitialiseStack(StackType_t *pxTopOfStack, TaskFunction_t pxCode,
                                   void *pvParameters) PRIVILEGED_FUNCTION;

/* One region of a heap made of several blocks (heap scheme 5 only). */
typedef struct HeapRegion {
  uint8_t *pucStartAddress;
  size_t xSizeInBytes;
} HeapRegion_t;

void vPortDefineHeapRegions(const HeapRegion_t *const pxHeapRegions) PRIVILEGED_FUNCTION;

/* Kernel heap. */
void *pvPortMalloc(size_t xSize) PRIVILEGED_FUNCTION;
void vPortFree(void *pv) PRIVILEGED_FUNCTION;
void vPortInitialiseBlocks(void) PRIVILEGED_FUNCTION;
size_t xPortGetFreeHeapSize(void) PRIVILEGED_FUNCTION;
size_t xPortGetMinimumEverFreeHeapSize(void) PRIVILEGED_FUNCTION;

/* Sets up the tick and switch interrupts and starts the first task. */
BaseType_t xPortStartScheduler(void) PRIVILEGED_FUNCTION;
/* Undoes what xPortStartScheduler did, where the port can. */
void vPortEndScheduler(void) PRIVILEGED_FUNCTION;

#ifdef __cplusplus
}
#endif

#endif /* PORTABLE_H */
