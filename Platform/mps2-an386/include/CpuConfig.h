/* What the configuration headers need to know of the board's processor.
   Compiles as C and as C++. */
#ifndef CPUCONFIG_H_
#define CPUCONFIG_H_

/* QEMU's mps2-an386 interrupt controller implements 8 interrupt
   priority bits, the upper bits of each 8-bit priority field. */
#define CPU_NVIC_PRIO_BITS 8

/* The emulator keeps emulated time with wall time while the core sleeps
   (icount with sleep on): the firmware's idle task waits for interrupts
   (Cpu_IdleWait), so an idle board's clock follows the wall clock. */
#define CPU_IDLE_WAITS_FOR_INTERRUPT 1

#endif /* CPUCONFIG_H_ */
