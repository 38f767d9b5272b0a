/* Serial driver AS1 on UART5: 64-character input and output rings filled and
   drained by the UART interrupts. The same declarations on every board. */
#ifndef AS1_H_
#define AS1_H_

#include "PE_Types.h"
#include "PE_Error.h"

#define AS1_INP_BUF_SIZE 0x40U /* input ring, characters */
#define AS1_OUT_BUF_SIZE 0x40U /* output ring, characters */

typedef uint8_t AS1_TComData;

#ifdef __cplusplus
extern "C" {
#endif

/* Oldest received character into *Chr: ERR_OK, ERR_COMMON after an overrun or
   a character lost to a full ring (Chr still valid), ERR_RXEMPTY when empty. */
uint8_t AS1_RecvChar(AS1_TComData *Chr);
/* Appends Chr to the output ring: ERR_OK, or ERR_TXFULL with 64 waiting. */
uint8_t AS1_SendChar(AS1_TComData Chr);
/* Characters waiting in the input ring, 0..64. */
uint16_t AS1_GetCharsInRxBuf(void);
/* Characters waiting in the output ring, 0..64. */
uint16_t AS1_GetCharsInTxBuf(void);
/* Both rings empty, UART configured for 38400 8N1, reception armed. */
void AS1_Init(void);
/* UART5 receive/transmit and error interrupt. */
void ASerialLdd1_Interrupt(void);

#ifdef __cplusplus
}
#endif

#endif /* AS1_H_ */
