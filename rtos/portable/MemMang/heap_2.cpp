/* Kernel heap, scheme 2: one static array, free blocks kept in a list sorted
   by size, best fit, blocks split when the rest is worth keeping, freed blocks
   never merged. Cheap and deterministic for a system that allocates at start-up
   and frees only blocks of the same sizes again. */
#include <stdlib.h>
#include <string.h>

#include "FreeRTOS.h"
#include "task.h"

#if (configSUPPORT_DYNAMIC_ALLOCATION == 0)
#error This file must not be used if configSUPPORT_DYNAMIC_ALLOCATION is 0
#endif

/* One byte of slack for aligning the start of the array. */
#define configADJUSTED_HEAP_SIZE (configTOTAL_HEAP_SIZE - portBYTE_ALIGNMENT)

extern "C" {
#if (configAPPLICATION_ALLOCATED_HEAP == 1)
extern uint8_t ucHeap[configTOTAL_HEAP_SIZE];
#endif
#if (configUSE_MALLOC_FAILED_HOOK == 1)
void vApplicationMallocFailedHook(void);
#endif
}
#if (configAPPLICATION_ALLOCATED_HEAP == 0)
static uint8_t ucHeap[configTOTAL_HEAP_SIZE];
#endif

namespace {

struct BlockLink_t {
  BlockLink_t *pxNextFreeBlock;
  size_t xBlockSize;
};

/* Header size rounded up to the alignment: 8 on the board. */
constexpr size_t heapSTRUCT_SIZE = (sizeof(BlockLink_t) + (portBYTE_ALIGNMENT - 1)) &
                                   ~static_cast<size_t>(portBYTE_ALIGNMENT_MASK);
/* A split leaves a free block only if it can hold more than a header. */
constexpr size_t heapMINIMUM_BLOCK_SIZE = heapSTRUCT_SIZE * 2;

BlockLink_t xStart, xEnd;
size_t xFreeBytesRemaining = configADJUSTED_HEAP_SIZE;
bool xHeapHasBeenInitialised = false;

/* Inserts a block before the first block at least as large (so the newest of
   equal-size blocks is reused first). */
void prvInsertBlockIntoFreeList(BlockLink_t *pxBlockToInsert) {
  const size_t xBlockSize = pxBlockToInsert->xBlockSize;
  BlockLink_t *pxIterator = &xStart;
  while (pxIterator->pxNextFreeBlock->xBlockSize < xBlockSize)
    pxIterator = pxIterator->pxNextFreeBlock;
  pxBlockToInsert->pxNextFreeBlock = pxIterator->pxNextFreeBlock;
  pxIterator->pxNextFreeBlock = pxBlockToInsert;
}

void prvHeapInit() {
  auto *pucAlignedHeap = reinterpret_cast<uint8_t *>(
      reinterpret_cast<portPOINTER_SIZE_TYPE>(&ucHeap[portBYTE_ALIGNMENT]) &
      ~static_cast<portPOINTER_SIZE_TYPE>(portBYTE_ALIGNMENT_MASK));
  xStart.pxNextFreeBlock = reinterpret_cast<BlockLink_t *>(pucAlignedHeap);
  xStart.xBlockSize = 0;
  xEnd.xBlockSize = configADJUSTED_HEAP_SIZE;
  xEnd.pxNextFreeBlock = nullptr;
  auto *pxFirstFreeBlock = reinterpret_cast<BlockLink_t *>(pucAlignedHeap);
  pxFirstFreeBlock->xBlockSize = configADJUSTED_HEAP_SIZE;
  pxFirstFreeBlock->pxNextFreeBlock = &xEnd;
}

} // namespace

extern "C" {

void *pvPortMalloc(size_t xWantedSize) {
  void *pvReturn = nullptr;
  vTaskSuspendAll();
  {
    if (!xHeapHasBeenInitialised) {
      prvHeapInit();
      xHeapHasBeenInitialised = true;
    }
    /* A request so large that adding the header would wrap around fails
       like any request larger than the heap. */
    if (xWantedSize > configADJUSTED_HEAP_SIZE)
      xWantedSize = configADJUSTED_HEAP_SIZE;
    if (xWantedSize > 0) {
      xWantedSize += heapSTRUCT_SIZE;
      if ((xWantedSize & portBYTE_ALIGNMENT_MASK) != 0)
        xWantedSize += portBYTE_ALIGNMENT - (xWantedSize & portBYTE_ALIGNMENT_MASK);
    }
    if (xWantedSize > 0 && xWantedSize < configADJUSTED_HEAP_SIZE) {
      /* Best fit: the list is sorted by size, the first that fits is it. */
      BlockLink_t *pxPreviousBlock = &xStart;
      BlockLink_t *pxBlock = xStart.pxNextFreeBlock;
      while (pxBlock->xBlockSize < xWantedSize && pxBlock->pxNextFreeBlock != nullptr) {
        pxPreviousBlock = pxBlock;
        pxBlock = pxBlock->pxNextFreeBlock;
      }
      if (pxBlock != &xEnd) {
        pvReturn = reinterpret_cast<uint8_t *>(pxPreviousBlock->pxNextFreeBlock) + heapSTRUCT_SIZE;
        pxPreviousBlock->pxNextFreeBlock = pxBlock->pxNextFreeBlock;
        if (pxBlock->xBlockSize - xWantedSize > heapMINIMUM_BLOCK_SIZE) {
          auto *pxNewBlockLink =
              reinterpret_cast<BlockLink_t *>(reinterpret_cast<uint8_t *>(pxBlock) + xWantedSize);
          pxNewBlockLink->xBlockSize = pxBlock->xBlockSize - xWantedSize;
          pxBlock->xBlockSize = xWantedSize;
          prvInsertBlockIntoFreeList(pxNewBlockLink);
        }
        xFreeBytesRemaining -= pxBlock->xBlockSize;
      }
    }
    traceMALLOC(pvReturn, xWantedSize);
  }
  (void)xTaskResumeAll();
#if (configUSE_MALLOC_FAILED_HOOK == 1)
  if (pvReturn == nullptr) {
    vApplicationMallocFailedHook();
  }
#endif
  return pvReturn;
}

void vPortFree(void *pv) {
  if (pv == nullptr)
    return;
  auto *pxLink = reinterpret_cast<BlockLink_t *>(static_cast<uint8_t *>(pv) - heapSTRUCT_SIZE);
  vTaskSuspendAll();
  {
    prvInsertBlockIntoFreeList(pxLink);
    xFreeBytesRemaining += pxLink->xBlockSize;
    traceFREE(pv, pxLink->xBlockSize);
  }
  (void)xTaskResumeAll();
}

size_t xPortGetFreeHeapSize(void) { return xFreeBytesRemaining; }

void vPortInitialiseBlocks(void) {
  /* Nothing to do: the heap is set up by the first allocation. */
}

} // extern "C"

/* Unit tests reach the heap's private state through this file. */
#ifdef FREERTOS_MODULE_TEST
#include "heap_test_access_functions.h"
#endif
