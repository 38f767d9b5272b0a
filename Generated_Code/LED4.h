/* LED4: board LED on BitIoLdd4, active low; lit from start-up. */
#ifndef LED4_H_
#define LED4_H_

#include "PE_Types.h"

#define LED4_PARSE_COMMAND_ENABLED 0 /* no shell commands */

#ifdef __cplusplus
extern "C" {
#endif

/* Switches the LED off (pin high); called after BitIoLdd4_Init. */
void LED4_Init(void);
/* Lights the LED (pin low). */
void LED4_On(void);
/* Switches the LED off (pin high). */
void LED4_Off(void);
/* Inverts the LED. */
void LED4_Neg(void);
/* TRUE while the LED is lit. */
bool LED4_Get(void);
/* Lights the LED when on is TRUE, else switches it off. */
void LED4_Put(bool on);

#ifdef __cplusplus
}
#endif

#endif /* LED4_H_ */
