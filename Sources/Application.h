/* The application: LEDs at start, the two tasks, the kernel start. */
#ifndef APPLICATION_H_
#define APPLICATION_H_

#ifdef __cplusplus
extern "C" {
#endif

/* Lights the LEDs, creates the shell and heartbeat tasks, starts the kernel;
   returns only if the kernel cannot start. */
void APP_Run(void);
/* Heartbeat task: inverts LED1 every 100 ticks, forever. */
void Task1(void *pvParameters);

#ifdef __cplusplus
}
#endif

#endif /* APPLICATION_H_ */
