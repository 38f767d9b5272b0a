/* SD host controller SDHC1: carries out the SD card protocol for the disk
   driver. The same declarations on every board.

   Operations that start card work return ERR_OK when the work was started,
   ERR_DISABLED without a device, ERR_BUSY while earlier work still runs, or a
   parameter error; refused work raises no event. Started work ends with the
   event SDHC1_OnFinished, raised from the controller interrupt; its outcome is
   then read with SDHC1_GetError. The controller counts as busy until the
   interrupt has raised that event, so work started from a section that masks
   the interrupt can never be mistaken for earlier work. */
#ifndef SDHC1_H_
#define SDHC1_H_

#include "PE_Types.h"
#include "PE_Error.h"

/* Card identifier meaning that no card is known. */
#define SDHC1_NO_CARD 1U
/* Identifier of the card in the slot; the controller serves one slot. */
#define SDHC1_CARD_ID 0U
/* Attempts of the operating-condition negotiation before the card counts as
   not answering. */
#define SDHC1_VOLT_VALID_RETRY_COUNT 6500U

/* Bus clocks, indices into the controller's clock list. Index 2 is above the
   default-speed limit of 25 MHz: selecting it first switches the card to
   high-speed timing. */
typedef uint8_t SDHC1_TBusClock;
#define SDHC1_BUS_CLOCK_374_4914286kHz 0U /* identification clock */
#define SDHC1_BUS_CLOCK_10_48576MHz    1U /* normal data clock */
#define SDHC1_BUS_CLOCK_41_94304MHz    2U /* high-speed data clock */
#define SDHC1_BUS_CLOCK_COUNT          3U
/* Frequencies of the list, in Hz. */
#define SDHC1_BUS_CLOCK_HZ_0 374491U
#define SDHC1_BUS_CLOCK_HZ_1 10485760U
#define SDHC1_BUS_CLOCK_HZ_2 41943040U
/* A clock at or above this needs the card's high-speed timing (SD card). */
#define SDHC1_HIGH_SPEED_MIN_HZ 25000000U

/* Data bus widths, as values and as the bits of a capability mask. */
#define LDD_SDHC_CARD_DATA_WIDTH_1_BIT 0x01U
#define LDD_SDHC_CARD_DATA_WIDTH_4_BIT 0x02U
#define LDD_SDHC_CARD_DATA_WIDTH_8_BIT 0x04U

/* Card command classes 2 to 9, class 2 in bit 0. */
#define LDD_SDHC_CARD_BLOCK_READ       0x01U
#define LDD_SDHC_CARD_BLOCK_WRITE      0x04U
#define LDD_SDHC_CARD_ERASE            0x08U
#define LDD_SDHC_CARD_WRITE_PROTECTION 0x10U
#define LDD_SDHC_CARD_IO               0x80U

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  LDD_SDHC_SD = 0,
  LDD_SDHC_SDIO = 1,
  LDD_SDHC_SDCOMBO = 2,
  LDD_SDHC_MMC = 3,
  LDD_SDHC_CE_ATA = 4
} LDD_SDHC_TCardType;

typedef enum { LDD_SDHC_READ = 0, LDD_SDHC_WRITE = 1 } LDD_SDHC_TTransferOperation;

/* Outcome of the last started work. */
typedef enum {
  LDD_SDHC_ERR_OK = 0,
  LDD_SDHC_ERR_TIMEOUT = 1,     /* no response, or the data did not come */
  LDD_SDHC_ERR_COMMAND_CRC = 2, /* a response arrived damaged */
  LDD_SDHC_ERR_DATA_CRC = 3,    /* a data block arrived damaged or was refused for its CRC */
  LDD_SDHC_ERR_ADDRESS_OUT_OF_RANGE = 4, /* the address lies beyond the card */
  LDD_SDHC_ERR_ADDRESS_MISALIGNED = 5,   /* the address does not fit the block length */
  LDD_SDHC_ERR_BLOCK_LEN_ERROR = 6,      /* the card refused the block length */
  LDD_SDHC_ERR_WP_VIOLATION = 7,         /* write to a protected card */
  LDD_SDHC_ERR_CARD_IS_LOCKED = 8,       /* the card is locked */
  LDD_SDHC_ERR_CARD_FAILURE = 9,         /* the card reported a write or internal error */
  LDD_SDHC_ERR_NOT_SUPPORTED = 10,       /* the card does not offer what was asked */
  LDD_SDHC_ERR_INTERNAL_FAILURE = 11     /* the card answered something the controller cannot use,
                                            or the controller itself failed (a reset or clock that
                                            never settled) */
} LDD_SDHC_TError;

/* One block buffer of a transfer: Size bytes (a multiple of 512) at DataPtr. */
typedef struct {
  uint32_t Size;
  uint8_t *DataPtr;
} LDD_SDHC_TBufferDesc;

typedef struct {
  uint8_t DataWidths; /* LDD_SDHC_CARD_DATA_WIDTH_* mask */
  uint8_t Operations; /* command classes 2..9 mask */
  bool HighSpeed;     /* high-speed timing supported */
  bool HighCapacity;  /* block-addressed card */
  bool LowVoltage;    /* low-voltage range supported */
} LDD_SDHC_TCardCaps;

typedef struct {
  uint16_t MaxBlockLength; /* largest block of one transfer, bytes */
  bool Misalign;           /* a block may cross physical block boundaries */
  bool PartialBlocks;      /* blocks shorter than MaxBlockLength allowed */
} LDD_SDHC_TCardAccess;

typedef struct {
  bool BlockErase;     /* erase in units of write blocks allowed */
  uint32_t SectorSize; /* erase sector, write blocks */
  uint8_t ErasedValue; /* content of erased bytes, 0x00 or 0xFF */
} LDD_SDHC_TCardErase;

typedef struct {
  bool GroupEnabled;  /* group write protection available */
  uint32_t GroupSize; /* write-protect group, erase sectors */
  bool Permanent;     /* card permanently read-only */
  bool Temporary;     /* card temporarily read-only */
} LDD_SDHC_TCardWriteProtect;

/* Identity of the card, decoded from its identification register. */
typedef struct {
  uint8_t ManufacturerId;
  uint16_t OemId;
  uint32_t SerialNumber;
  uint16_t Date; /* (year - 2000) << 4 | month */
} LDD_SDHC_TCardIdentity;

typedef struct {
  LDD_SDHC_TCardType Type;
  uint16_t BlockLength; /* read block length of the card, bytes */
  uint32_t BlockCount;  /* blocks of BlockLength bytes */
  LDD_SDHC_TCardCaps Caps;
  LDD_SDHC_TCardAccess Read;
  LDD_SDHC_TCardAccess Write;
  LDD_SDHC_TCardErase Erase;
  LDD_SDHC_TCardWriteProtect WriteProtect;
  LDD_SDHC_TCardIdentity Identity;
} LDD_SDHC_TCardInfo;

/* Resets the controller (identification clock, 1-bit bus), enables the
   events, sends the initialisation clocks and the reset command; its
   completion raises SDHC1_OnFinished. Returns the device handle. */
LDD_TDeviceData *SDHC1_Init(LDD_TUserData *UserDataPtr);
/* Stops the controller; work still running is abandoned without an event. */
void SDHC1_Deinit(LDD_TDeviceData *DeviceDataPtr);
/* Identifies the card: interface condition, operating conditions (at most
   SDHC1_VOLT_VALID_RETRY_COUNT attempts), identification, relative address;
   SDHC1_OnCardInserted for a card that answered, then SDHC1_OnFinished. */
LDD_TError SDHC1_DetectCards(LDD_TDeviceData *DeviceDataPtr);
/* Puts card Id into the transfer state; SDHC1_OnCardRemoved when it does not
   answer; then SDHC1_OnFinished. */
LDD_TError SDHC1_SelectCard(LDD_TDeviceData *DeviceDataPtr, uint8_t Id);
/* Reads the selected card's registers into *CardInfoPtr, then SDHC1_OnFinished. */
LDD_TError SDHC1_GetCardInfo(LDD_TDeviceData *DeviceDataPtr, LDD_SDHC_TCardInfo *CardInfoPtr);
/* Selects clock Frequency of the list (ERR_PARAM_RANGE beyond it). A high-speed
   clock first switches the card's timing (asynchronous); any other change is
   done at once and raises SDHC1_OnFinished before the call returns. */
LDD_TError SDHC1_SelectBusClock(LDD_TDeviceData *DeviceDataPtr, SDHC1_TBusClock Frequency);
/* Switches card and controller to data width Width; ERR_PARAM_WIDTH for 8 bits
   on an SD card; then SDHC1_OnFinished. */
LDD_TError SDHC1_SetDataWidth(LDD_TDeviceData *DeviceDataPtr, uint8_t Width);
/* Reads or writes the blocks of BufferDescCount (1..8) buffers starting at card
   address Address, moving data straight into or out of the buffers, which
   must stay valid until SDHC1_OnFinished. */
LDD_TError SDHC1_TransferBlocks(LDD_TDeviceData *DeviceDataPtr,
                                LDD_SDHC_TTransferOperation Operation, uint32_t Address,
                                LDD_SDHC_TBufferDesc *BufferDescListPtr, uint16_t BufferDescCount);
/* Error of the last started work (reset when work starts); the card address
   of a failed transfer into *ErrorAddrPtr unless it is null. */
LDD_SDHC_TError SDHC1_GetError(LDD_TDeviceData *DeviceDataPtr, uint32_t *ErrorAddrPtr);
/* Controller interrupt: finishes work and raises the events. */
void SDHC1_Interrupt(void);
/* Enables the internal pull-up of the slot's card-detect pin (port E bit 28),
   so that an empty slot reads high. */
void SDHC1_EnableCardDetectPullUp(void);

/* Events, defined by the application (the disk driver). UserDataPtr is the
   pointer handed to SDHC1_Init. */
void SDHC1_OnCardInserted(LDD_TUserData *UserDataPtr, uint8_t Id);
void SDHC1_OnCardRemoved(LDD_TUserData *UserDataPtr, uint8_t Id);
void SDHC1_OnFinished(LDD_TUserData *UserDataPtr);

#ifdef __cplusplus
}
#endif

#endif /* SDHC1_H_ */
