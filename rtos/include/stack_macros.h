/* Stack overflow check run by the task module at every switch-out. */
#ifndef STACK_MACROS_H
#define STACK_MACROS_H

#if (configCHECK_FOR_STACK_OVERFLOW == 1) && (portSTACK_GROWTH < 0)
/* Method 1: the saved stack pointer has reached the low end of the stack. */
#define taskCHECK_FOR_STACK_OVERFLOW()                                                             \
  do {                                                                                             \
    if (pxCurrentTCB->pxTopOfStack <= pxCurrentTCB->pxStack) {                                     \
      vApplicationStackOverflowHook((TaskHandle_t)pxCurrentTCB, pxCurrentTCB->pcTaskName);         \
    }                                                                                              \
  } while (0)
#endif

#if (configCHECK_FOR_STACK_OVERFLOW == 1) && (portSTACK_GROWTH > 0)
/* On a stack that grows upwards the limit is the high end, so the comparison is turned round and
   uses pxEndOfStack. Equality already counts as an overflow. If the end is at 0x1FFC, a saved
   pointer of 0x1FF8 passes and 0x1FFC calls the hook. It looks at the pointer saved at the switch,
   so a deeper excursion that has unwound by then goes unseen. */
#define taskCHECK_FOR_STACK_OVERFLOW()                                                             \
  do {                                                                                             \
    if (pxCurrentTCB->pxTopOfStack >= pxCurrentTCB->pxEndOfStack) {                                \
      vApplicationStackOverflowHook((TaskHandle_t)pxCurrentTCB, pxCurrentTCB->pcTaskName);         \
    }                                                                                              \
  } while (0)
#endif

#if (configCHECK_FOR_STACK_OVERFLOW > 1) && (portSTACK_GROWTH < 0)
/* Method 2: also the last 16 bytes of the fill pattern at the low end. */
#define taskCHECK_FOR_STACK_OVERFLOW()                                                             \
  do {                                                                                             \
    const uint32_t *const pulStack = (const uint32_t *)pxCurrentTCB->pxStack;                      \
    const uint32_t ulCheckValue = (uint32_t)0xa5a5a5a5;                                            \
    if ((pulStack[0] != ulCheckValue) || (pulStack[1] != ulCheckValue) ||                          \
        (pulStack[2] != ulCheckValue) || (pulStack[3] != ulCheckValue)) {                          \
      vApplicationStackOverflowHook((TaskHandle_t)pxCurrentTCB, pxCurrentTCB->pcTaskName);         \
    }                                                                                              \
  } while (0)
#endif

#ifndef taskCHECK_FOR_STACK_OVERFLOW
/* Used when no block above has defined the check, for example with the setting at 0. The empty
   loop still swallows the semicolon after the call, so the macro remains a single statement, even
   between an if and its else. Testing for the macro itself, instead of repeating the settings,
   also keeps a definition made earlier elsewhere. */
#define taskCHECK_FOR_STACK_OVERFLOW()                                                             \
  do {                                                                                             \
  } while (0)
#endif

#endif /* STACK_MACROS_H */
