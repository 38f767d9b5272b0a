/* LED1: board LED on BitIoLdd1, active low; heartbeat (Task1). */
#ifndef LED1_H_
#define LED1_H_

#include "PE_Types.h"

#define LED1_PARSE_COMMAND_ENABLED 0 /* no shell commands */

#ifdef __cplusplus
extern "C" {
#endif

/* Switches the LED off (pin high); called after BitIoLdd1_Init. */
void LED1_Init(void);
/* Lights the LED (pin low). */
void LED1_On(void);
/* Switches the LED off (pin high). */
void LED1_Off(void);
/* Inverts the LED. */
void LED1_Neg(void);
/* TRUE while the LED is lit. */
bool LED1_Get(void);
/* Lights the LED when on is TRUE, else switches it off. */
void LED1_Put(bool on);

#ifdef __cplusplus
}
#endif

#endif /* LED1_H_ */
