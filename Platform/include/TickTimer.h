/* The kernel's tick timer (the core's SysTick on the Cortex-M4 boards): the
   operations FRTOS1 and the kernel's scheduler start use. Each core supplies
   them beside the kernel port, so any port of the kernel can be built with
   them. Compiles as C and as C++. */
#ifndef TICKTIMER_H_
#define TICKTIMER_H_

#ifdef __cplusplus
extern "C" {
#endif

/* Programmes the tick (lowest priority, one tick every 1/configTICK_RATE_HZ
   of the board's time) and starts it. */
void vPortInitTickTimer(void);
/* Starts the programmed tick timer again. */
void vPortStartTickTimer(void);
/* Stops it; its interrupt stays enabled for the next start. */
void vPortStopTickTimer(void);
/* Scheduler start: programme and start the tick (the name kernel ports call). */
void vPortSetupTimerInterrupt(void);

#ifdef __cplusplus
}
#endif

#endif /* TICKTIMER_H_ */
