/* Disk functions of the FAT library: drive 0 is the SD card (FATM1); every
   other drive is refused at once. No state of its own. */
#include "diskio.h"

#include "FATM1.h"

namespace {
constexpr BYTE kCardDrive = 0;
}

extern "C" {

DSTATUS disk_initialize(BYTE pdrv) {
  return pdrv == kCardDrive ? FATM1_disk_initialize(pdrv) : STA_NOINIT;
}

DSTATUS disk_status(BYTE pdrv) { return pdrv == kCardDrive ? FATM1_disk_status(pdrv) : STA_NOINIT; }

/* The driver counts sectors in 8 bits. The library asks for at most one
   cluster (128 sectors) at a time, so the narrowing never loses a sector. */
DRESULT disk_read(BYTE pdrv, BYTE *buff, DWORD sector, UINT count) {
  if (pdrv != kCardDrive) {
    return RES_PARERR;
  }
  return FATM1_disk_read(pdrv, buff, sector, static_cast<uint8_t>(count));
}

DRESULT disk_write(BYTE pdrv, const BYTE *buff, DWORD sector, UINT count) {
  if (pdrv != kCardDrive) {
    return RES_PARERR;
  }
  return FATM1_disk_write(pdrv, buff, sector, static_cast<uint8_t>(count));
}

DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void *buff) {
  return pdrv == kCardDrive ? FATM1_disk_ioctl(pdrv, cmd, buff) : RES_PARERR;
}

} // extern "C"
