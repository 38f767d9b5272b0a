/* What the configuration headers need to know of the board's processor.
   Compiles as C and as C++. */
#ifndef CPUCONFIG_H_
#define CPUCONFIG_H_

/* The simulated core models 4 interrupt
   priority bits, the upper bits of each 8-bit priority field. */
#define CPU_NVIC_PRIO_BITS 4

#endif /* CPUCONFIG_H_ */
