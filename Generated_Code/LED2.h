/* LED2: board LED on BitIoLdd2, active low; shell loop. */
#ifndef LED2_H_
#define LED2_H_

#include "PE_Types.h"

#define LED2_PARSE_COMMAND_ENABLED 0 /* no shell commands */

#ifdef __cplusplus
extern "C" {
#endif

/* Switches the LED off (pin high); called after BitIoLdd2_Init. */
void LED2_Init(void);
/* Lights the LED (pin low). */
void LED2_On(void);
/* Switches the LED off (pin high). */
void LED2_Off(void);
/* Inverts the LED. */
void LED2_Neg(void);
/* TRUE while the LED is lit. */
bool LED2_Get(void);
/* Lights the LED when on is TRUE, else switches it off. */
void LED2_Put(bool on);

#ifdef __cplusplus
}
#endif

#endif /* LED2_H_ */
