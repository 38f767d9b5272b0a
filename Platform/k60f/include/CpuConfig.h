/* What the configuration headers need to know of the board's processor.
   Compiles as C and as C++. */
#ifndef CPUCONFIG_H_
#define CPUCONFIG_H_

/* The K60F's interrupt controller implements 4 interrupt
   priority bits, the upper bits of each 8-bit priority field. */
#define CPU_NVIC_PRIO_BITS 4

/* The idle task waits for the next interrupt (WFI, the part's wait mode:
   the core's clock stops, SysTick and the interrupt controller go on), rather
   than running its loop: on the board it saves power, and on the virtual
   K60F an idle core sleeps to the next timed event instead of emulating the
   loop, so the tick keeps to wall time also for the -O0 image. */
#define CPU_IDLE_WAITS_FOR_INTERRUPT 1

#endif /* CPUCONFIG_H_ */
