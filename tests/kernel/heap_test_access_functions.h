/* Included at the end of the heap module in the kernel test build. */
#ifndef HEAP_TEST_ACCESS_FUNCTIONS_H
#define HEAP_TEST_ACCESS_FUNCTIONS_H

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

extern "C" {

/* The heap of a freshly booted board: all zero, not yet set up. Stacks of an
   earlier run may have left sanitizer marks on it; they go too. */
void vPortTestResetHeap(void) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(ucHeap, sizeof(ucHeap));
#endif
  memset(ucHeap, 0, sizeof(ucHeap));
  xStart = BlockLink_t{};
  xEnd = BlockLink_t{};
  xFreeBytesRemaining = configADJUSTED_HEAP_SIZE;
  xHeapHasBeenInitialised = false;
}

uint8_t *pucPortTestHeapBase(void) { return ucHeap; }
}

#endif
