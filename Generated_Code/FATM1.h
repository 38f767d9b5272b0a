/* FATM1: the SD card disk driver beneath the FAT library. It brings the card
   up, moves 512-byte sectors one single-block transfer at a time through the
   SD host controller SDHC1, answers the disk control requests and reads the
   slot's card-detect switch. */
#ifndef FATM1_H_
#define FATM1_H_

#include "PE_Types.h"
#include "PE_Error.h"
#include "SDHC1.h"
#include "diskio.h"

#define FATM1_BLOCK_SIZE         512U  /* sector and transfer block, bytes */
#define FATM1_WAIT_TIMEOUT_MS    1024U /* bound of one wait for a controller completion */
#define FATM1_SPEED_INDEX_SLOW   0U    /* identification clock */
#define FATM1_SPEED_INDEX_NORMAL 1U    /* normal data clock */
#define FATM1_SPEED_INDEX_FAST   2U    /* fast clock for high-speed cards */
#define FATM1_DRIVER_VERSION     1U

/* Card type flags of MMC_GET_TYPE. */
#define CT_SD1   0x01U
#define CT_SD2   0x02U
#define CT_BLOCK 0x04U
#define CT_MMC   0x08U
#define CT_SDC   0x10U
#define CT_ATA   0x20U

/* Control codes beyond the generic and MMC ones of the disk interface. */
#define MMC_GET_SDC_VERSION    15 /* refused */
#define MMC_GET_READ_BL_LEN    16 /* uint16_t: the card's read block length */
#define MMC_GET_DRIVER_VERSION 17 /* byte 0: FATM1_DRIVER_VERSION */
#define MMC_GET_LLD_INFO       18 /* byte 0: sub-command in, byte 2: answer */

/* Sub-commands of MMC_GET_LLD_INFO. */
#define MMC_GET_LLD_CMD_HIGH_CAPACITY 0
#define MMC_GET_LLD_CMD_HIGH_SPEED    1
#define MMC_GET_LLD_CMD_LOW_VOLTAGE   2
#define MMC_GET_LLD_CMD_DATA_WIDTHS   3
#define MMC_GET_LLD_CMD_OPERATIONS    4

#ifdef __cplusplus
extern "C" {
#endif

/* State of the driver; the events write Finished and CardId from the
   controller interrupt. */
typedef struct {
  LDD_TDeviceData *SDHCPtr; /* controller device; null when not initialised */
  volatile bool Finished;   /* set by SDHC1_OnFinished, cleared by every wait */
  bool Inserted;            /* card-detect state sampled by the last FATM1_Init */
  volatile uint8_t CardId;  /* detected card, SDHC1_NO_CARD when none */
  LDD_SDHC_TCardInfo CardInfo;
} TSDData;

/* Brings the card up (controller from scratch) and returns the drive status. */
DSTATUS FATM1_disk_initialize(uint8_t drv);
/* Drive status. */
DSTATUS FATM1_disk_status(uint8_t drv);
/* Reads count sectors from sector on into buff (count * 512 bytes). */
DRESULT FATM1_disk_read(uint8_t drv, uint8_t *buff, uint32_t sector, uint8_t count);
/* Writes count sectors from buff to sector on. */
DRESULT FATM1_disk_write(uint8_t drv, const uint8_t *buff, uint32_t sector, uint8_t count);
/* Control request ctrl with its data in buff. */
DRESULT FATM1_disk_ioctl(uint8_t drv, uint8_t ctrl, void *buff);

/* Initialises the controller and samples the card-detect switch; ERR_OK or
   ERR_FAILED. UserDataPtr is not used. */
uint8_t FATM1_Init(LDD_TUserData *UserDataPtr);
/* True while a card sits in the slot (card-detect input low). */
bool FATM1_CardPresent(void);
/* Always false: the write-protect switch is not read. */
bool FATM1_isWriteProtected(void);
/* Hooks around a control request; nothing to do on this board. */
void FATM1_Activate(void);
void FATM1_Deactivate(void);

#ifdef __cplusplus
}
#endif

#endif /* FATM1_H_ */
