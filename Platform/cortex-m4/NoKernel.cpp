/* For images without the kernel: the SVCall, PendSV and SysTick entries the
   vector table names get default handlers. An image with the kernel must not
   link this (the port's handlers would be defined twice). */
#include "CortexM4Startup.h"

CPU_DEFAULT_HANDLER(SVCall)
CPU_DEFAULT_HANDLER(PendableSrvReq)
CPU_DEFAULT_HANDLER(SysTick)

extern "C" {
void vPortSVCHandler(void) __attribute__((nothrow, alias("Cpu_ivINT_SVCall")));
void xPortPendSVHandler(void) __attribute__((nothrow, alias("Cpu_ivINT_PendableSrvReq")));
void xPortSysTickHandler(void) __attribute__((nothrow, alias("Cpu_ivINT_SysTick")));
}
