/* CS1: nesting critical section for short shared updates. The caller declares
   the local byte with CS1_CriticalVariable(); CS1_EnterCritical() saves the
   interrupt mask (PRIMASK) into it and masks all interrupts; CS1_ExitCritical()
   writes the saved mask back, so nested sections restore the outer state. */
#ifndef CS1_H_
#define CS1_H_

#include "Cpu.h"
#include "PE_Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the current PRIMASK (0 or 1) and masks all maskable interrupts. */
uint8_t CS1_SaveAndDisable(void);
/* Writes a mask saved by CS1_SaveAndDisable back. */
void CS1_Restore(uint8_t savedMask);
/* Nothing to initialise; kept for the component's start-up order. */
void CS1_Init(void);

#ifdef __cplusplus
}
#endif

#define CS1_CriticalVariable() uint8_t cpuSR
#define CS1_EnterCritical()                                                                        \
  do {                                                                                             \
    cpuSR = CS1_SaveAndDisable();                                                                  \
  } while (0)
#define CS1_ExitCritical()                                                                         \
  do {                                                                                             \
    CS1_Restore(cpuSR);                                                                            \
  } while (0)

#ifdef __cplusplus
/* Scope guard for C++ modules: the same save, mask and restore, as the
   core's scoped interrupt mask. */
using CS1_Guard = IrqMask;
#endif

#endif /* CS1_H_ */
