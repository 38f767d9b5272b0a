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

/* The card's kind: by the image's size (high capacity above 2 GiB), or as
   the board options say. */
typedef enum { MPS2_CARD_BY_SIZE, MPS2_CARD_STANDARD_CAPACITY, MPS2_CARD_HIGH_CAPACITY } Mps2_CardKind;
void Mps2_SetCardKind(Mps2_CardKind kind);
/* The product serial number the card states (another image, another card). */
void Mps2_SetCardSerial(uint32_t serial);

/* The SD slot's control hooks (the control channel's sd commands). */
typedef enum {
  MPS2_SD_NO_RESPONSE, /* the card stays silent on a command */
  MPS2_SD_DATA_CRC,    /* a block arrives damaged / is refused for its CRC */
  MPS2_SD_WRITE_ERROR, /* programming a written block fails */
  MPS2_SD_OUT_OF_RANGE /* a read or write is refused as beyond the card */
} Mps2_SdFaultKind;
typedef struct {
  Mps2_SdFaultKind kind;
  int32_t command; /* command index to match (no response), -1 any */
  int64_t sector;  /* 512-byte sector to match (data faults), -1 any */
  uint32_t skip;   /* matching events to let pass first */
  uint32_t times;  /* matching events to fail; 0 every one */
} Mps2_SdFault;
typedef struct {
  uint32_t commands; /* commands the controller sent */
  uint32_t transfers;
  uint32_t blocksRead;
  uint32_t blocksWritten;
} Mps2_SdCounters;
/* Bus time on (the default) or off: with it off, card work takes no time. */
void Mps2_SdSetTiming(int on);
Mps2_SdCounters Mps2_SdGetCounters(void);
/* Armed faults and a pending pull are dropped. */
void Mps2_SdClearFaults(void);
/* The card is pulled out while the (skip + 1)-th next block moves. */
void Mps2_SdPullDuringTransfer(uint32_t skip);
/* False when no more faults can be armed. */
int Mps2_SdAddFault(const Mps2_SdFault *fault);

/* The idle task sleeps until the next interrupt (the firmware's choice). */
void Mps2_SetIdleSleeps(int on);

/* Characters of the serial line (UART0) as the serial driver saw them. */
typedef struct {
  uint32_t received;  /* taken from the receive register */
  uint32_t sent;      /* written to the transmit register */
  uint32_t overruns;  /* lost: the receive register was still full */
  uint32_t ringDrops; /* lost: the input ring was full */
} Mps2_UartCounters;
Mps2_UartCounters Mps2_GetUartCounters(void);

#ifdef __cplusplus
}
#endif

#endif /* MPS2_BOARD_H_ */
