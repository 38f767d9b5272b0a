/* State of the emulated board's pins and card slot, shared by its drivers and
   readable by a debugger. Board-private. */
#ifndef MPS2_BOARD_H_
#define MPS2_BOARD_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One record per GPIO bit driver: index 1..4 the LEDs, 6 the card detect. */
typedef struct {
  volatile uint8_t level;    /* pin level: 1 high, 0 low */
  volatile uint32_t changes; /* level changes since reset */
} Mps2_Pin;

extern Mps2_Pin Mps2_Pins[7];

/* Card in the slot (drives the card-detect pin low); set by the control
   channel. */
void Mps2_SetCardPresent(int present);
int Mps2_CardPresent(void);

#ifdef __cplusplus
}
#endif

#endif /* MPS2_BOARD_H_ */
