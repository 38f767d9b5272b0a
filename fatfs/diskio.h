/* Disk interface of the FAT library: the only way it reaches the medium. */
#ifndef _DISKIO_DEFINED
#define _DISKIO_DEFINED

#include "integer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef BYTE DSTATUS;

typedef enum {
  RES_OK = 0, /* done */
  RES_ERROR,  /* read/write error */
  RES_WRPRT,  /* write protected */
  RES_NOTRDY, /* not ready */
  RES_PARERR  /* invalid parameter */
} DRESULT;

DSTATUS disk_initialize(BYTE pdrv);
DSTATUS disk_status(BYTE pdrv);
DRESULT disk_read(BYTE pdrv, BYTE *buff, DWORD sector, UINT count);
DRESULT disk_write(BYTE pdrv, const BYTE *buff, DWORD sector, UINT count);
DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void *buff);

/* Status bits */
#define STA_NOINIT  0x01 /* drive not initialised */
#define STA_NODISK  0x02 /* no medium */
#define STA_PROTECT 0x04 /* write protected */

/* Generic control codes */
#define CTRL_SYNC        0 /* finish pending writes */
#define GET_SECTOR_COUNT 1 /* DWORD: number of sectors */
#define GET_SECTOR_SIZE  2 /* WORD: bytes per sector */
#define GET_BLOCK_SIZE   3 /* DWORD: erase block in sectors */
#define CTRL_TRIM        4 /* DWORD[2]: sectors no longer used */
#define CTRL_POWER       5
#define CTRL_LOCK        6
#define CTRL_EJECT       7
#define CTRL_FORMAT      8

/* MMC/SD card specific */
#define MMC_GET_TYPE   10
#define MMC_GET_CSD    11
#define MMC_GET_CID    12
#define MMC_GET_OCR    13
#define MMC_GET_SDSTAT 14
#define ISDIO_READ     55
#define ISDIO_WRITE    56
#define ISDIO_MRITE    57

/* ATA/CF specific */
#define ATA_GET_REV   20
#define ATA_GET_MODEL 21
#define ATA_GET_SN    22

#ifdef __cplusplus
}
#endif

#endif
