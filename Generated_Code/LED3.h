/* LED3: board LED on BitIoLdd3, active low; lit from start-up. */
#ifndef LED3_H_
#define LED3_H_

#include "PE_Types.h"

#define LED3_PARSE_COMMAND_ENABLED 0 /* no shell commands */

#ifdef __cplusplus
extern "C" {
#endif

/* Switches the LED off (pin high); called after BitIoLdd3_Init. */
void LED3_Init(void);
/* Lights the LED (pin low). */
void LED3_On(void);
/* Switches the LED off (pin high). */
void LED3_Off(void);
/* Inverts the LED. */
void LED3_Neg(void);
/* TRUE while the LED is lit. */
bool LED3_Get(void);
/* Lights the LED when on is TRUE, else switches it off. */
void LED3_Put(bool on);

#ifdef __cplusplus
}
#endif

#endif /* LED3_H_ */
