/* What the configuration headers need to know of the board's processor.
   Compiles as C and as C++. */
#ifndef CPUCONFIG_H_
#define CPUCONFIG_H_

/* QEMU's mps2-an386 interrupt controller implements 8 interrupt
   priority bits, the upper bits of each 8-bit priority field. */
#define CPU_NVIC_PRIO_BITS 8

#endif /* CPUCONFIG_H_ */
