/* WAIT1: busy waits counted in core clock cycles. They never touch a timer
   and never hand the processor to the RTOS; interrupts keep running and
   lengthen them, so a wait lasts at least its nominal time. */
#ifndef WAIT1_H_
#define WAIT1_H_

#include "PE_Types.h"
#include "Cpu.h"

#define WAIT1_INSTR_CLOCK_HZ      CPU_CORE_CLK_HZ
#define WAIT1_NofCyclesMs(ms, hz) ((ms) * ((hz) / 1000))
#define WAIT1_NofCyclesUs(us, hz) ((us) * (((hz) / 1000) / 1000))
#define WAIT1_NofCyclesNs(ns, hz) (((ns) * (((hz) / 1000) / 1000)) / 1000)

#define WAIT1_CONFIG_USE_CYCLE_COUNTER 0 /* waits count instructions */
#define WAIT1_CONFIG_USE_RTOS_WAIT     0 /* the millisecond wait always spins */

#ifdef __cplusplus
extern "C" {
#endif

/* 10 core cycles: the call, three no-operations, the return. */
void WAIT1_Wait10Cycles(void);
/* 100 core cycles. */
void WAIT1_Wait100Cycles(void);
/* Waits in 100-cycle steps while more than 100 remain, then 10-cycle steps while
   more than 10 remain; a remainder of 10 or less is not waited. */
void WAIT1_WaitCycles(uint16_t cycles);
/* Waits in chunks of 60000 cycles through WAIT1_WaitCycles. */
void WAIT1_WaitLongCycles(uint32_t cycles);
/* Waits ms milliseconds (120000 cycles each); 0 returns at once. */
void WAIT1_Waitms(uint16_t ms);
/* Nothing to initialise. */
void WAIT1_Init(void);

#ifdef __cplusplus
}
#endif

/* Compile-time forms: the arguments are constants, so the conditions fold. */
#define WAIT1_WAIT_C(cycles)                                                                       \
  (((cycles) <= 10) ? WAIT1_Wait10Cycles() : WAIT1_WaitCycles((uint16_t)(cycles)))

#define WAIT1_Waitus(us)                                                                           \
  do {                                                                                             \
    if ((us) != 0 && WAIT1_NofCyclesUs((us), WAIT1_INSTR_CLOCK_HZ) != 0) {                         \
      if (((us) / 1000) != 0) {                                                                    \
        WAIT1_Waitms((uint16_t)((us) / 1000));                                                     \
      }                                                                                            \
      if (WAIT1_NofCyclesUs(((us) % 1000), WAIT1_INSTR_CLOCK_HZ) != 0) {                           \
        WAIT1_WAIT_C(WAIT1_NofCyclesUs(((us) % 1000), WAIT1_INSTR_CLOCK_HZ));                      \
      }                                                                                            \
    }                                                                                              \
  } while (0)

#define WAIT1_Waitns(ns)                                                                           \
  do {                                                                                             \
    if ((ns) != 0 && WAIT1_NofCyclesNs((ns), WAIT1_INSTR_CLOCK_HZ) != 0) {                         \
      if (((ns) / 1000) != 0) {                                                                    \
        WAIT1_Waitus(((ns) / 1000));                                                               \
      }                                                                                            \
      if (WAIT1_NofCyclesNs(((ns) % 1000), WAIT1_INSTR_CLOCK_HZ) != 0) {                           \
        WAIT1_WAIT_C(WAIT1_NofCyclesNs(((ns) % 1000), WAIT1_INSTR_CLOCK_HZ));                      \
      }                                                                                            \
    }                                                                                              \
  } while (0)

/* The RTOS wait is configured off: the same spin as WAIT1_Waitms. */
#define WAIT1_WaitOSms(ms) WAIT1_Waitms(ms)

#endif /* WAIT1_H_ */
