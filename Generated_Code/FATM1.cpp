/* FATM1: SD card disk driver over the SD host controller SDHC1. */
#include "FATM1.h"

#include <string.h>

#include "BitIoLdd6.h"
#include "CS1.h"
#include "TMOUT1.h"
#include "WAIT1.h"

namespace {

TSDData SD;
DSTATUS Stat = STA_NOINIT;

constexpr TMOUT1_CounterType kWaitTicks = FATM1_WAIT_TIMEOUT_MS / TMOUT1_TICK_PERIOD_MS;

/* A card swapped for another must not be written with what the FAT library
   cached of the first one. A bring-up that finds another card than the
   previous one makes the volume stale: the drive status then reports
   STA_NOINIT, so the library mounts the volume afresh, and only a bring-up
   after that report ends it (one made by the disk reports in between does
   not: the library still holds the old card's volume). A slot seen empty ends
   it too: the volume is withdrawn whenever the slot is empty, so the library
   holds nothing of the old card any more.
   A card that stays silent and cannot be brought up again as the same card
   leaves the drive not initialised (Stat): that alone makes the library mount
   afresh, and a mount that fails this way leaves nothing mounted, so it does
   not make the volume stale for the library's next mount. */
enum class Volume : uint8_t {
  Current,   // what the library may hold is of the card in the slot
  Stale,     // the library may hold a volume of another card: report STA_NOINIT
  Reported,  // reported (or the volume withdrawn since): still STA_NOINIT, and
             // the next bring-up is the library's fresh mount
  Withdrawn, // the slot was seen empty: the library holds no volume
};
Volume VolumeState = Volume::Current;
LDD_SDHC_TCardIdentity LastIdentity;
bool IdentityKnown = false;

/* How a bring-up ended. Only a complete one leaves a card description that
   transfers may be addressed from: a card left half set up (one that did not
   answer a step, say) would take the zeroed description's byte addresses as
   block numbers, or the other way round, and be written in the wrong place. */
enum class BringUp : uint8_t {
  Ready,  // every step worked: CardInfo describes the card in the slot
  NoCard, // the slot was empty: nothing to bring up
  Failed, // the controller, or a step with the card, failed
};
bool CardReady = false; // CardInfo is of the last bring-up, and it was complete

/* The card-detect switch pulls the pin low while a card is in. */
bool SlotHasCard(void) { return BitIoLdd6_GetVal(NULL) ? FALSE : TRUE; }

bool chk_power(void) { return TRUE; } // the card is powered all the time
void power_on(void) {}
void power_off(void) {}

/* Starts controller work with the completion flag cleared just before. The
   controller interrupt is masked in between, so a completion of earlier work
   (one that came after its wait had given up) either lands before the clear
   or finds the controller still busy, which then refuses the new work: it is
   never taken for the completion of this request. */
template <typename StartFn>
LDD_TError StartWork(StartFn start) {
  CS1_CriticalVariable();
  CS1_EnterCritical();
  SD.Finished = FALSE;
  const LDD_TError res = start();
  CS1_ExitCritical();
  return res;
}

/* Waits for the completion of started work, at most 102 ticks, in 1 ms busy
   steps; sets *ErrorFlag on timeout or a controller error, never clears it.
   Returns true when the card stayed silent (no completion, or a timeout). */
bool SD_Wait(TSDData *sd, bool *ErrorFlag) {
  bool silent = false;
  if (!sd->Finished) {
    const TMOUT1_CounterHandle timeout = TMOUT1_GetCounter(kWaitTicks);
    bool expired = false;
    while (!sd->Finished && !expired) {
      WAIT1_Waitms(1);
      expired = TMOUT1_CounterExpired(timeout);
    }
    TMOUT1_LeaveCounter(timeout);
    if (!sd->Finished) { // a completion seen together with the expiry still counts
      *ErrorFlag = TRUE;
      silent = true;
    }
  }
  sd->Finished = FALSE;
  const LDD_SDHC_TError err = SDHC1_GetError(sd->SDHCPtr, NULL);
  if (err != LDD_SDHC_ERR_OK) {
    *ErrorFlag = TRUE;
    if (err == LDD_SDHC_ERR_TIMEOUT)
      silent = true;
  }
  return silent;
}

BringUp CardBringUp(bool remounting);

/* One attempt at a sector; *silent when the card did not answer. */
bool TransferOnce(uint8_t *buf, uint32_t sector, LDD_SDHC_TTransferOperation op, bool *silent) {
  *silent = false;
  if (!CardReady)
    return false; // no card, or one whose bring-up did not complete
  uint32_t address = sector;
  if (!SD.CardInfo.Caps.HighCapacity) {
    // Byte addresses: a sector beyond 32 bits of bytes would wrap onto a low one.
    if (sector > UINT32_MAX / FATM1_BLOCK_SIZE)
      return false;
    address = sector * FATM1_BLOCK_SIZE;
  }
  LDD_SDHC_TBufferDesc desc = {FATM1_BLOCK_SIZE, buf};
  if (StartWork([&] { return SDHC1_TransferBlocks(SD.SDHCPtr, op, address, &desc, 1); }) !=
      ERR_OK) {
    return false;
  }
  bool error = FALSE;
  if (SD_Wait(&SD, &error)) {
    // A wait that ran out may leave the controller still moving data into
    // the caller's buffer: stop it.
    SDHC1_Deinit(SD.SDHCPtr);
    SD.SDHCPtr = NULL;
    *silent = true;
  }
  return !error;
}

bool SameIdentity(const LDD_SDHC_TCardIdentity &a, const LDD_SDHC_TCardIdentity &b) {
  return a.ManufacturerId == b.ManufacturerId && a.OemId == b.OemId &&
         a.SerialNumber == b.SerialNumber && a.Date == b.Date;
}

/* Reads or writes one sector; true on success. A card that stays silent was
   pulled out, or lost power and state (taken out and put back between two
   looks at the slot, say). It is brought up again; when it is the same card,
   the sector is tried once more, so the volume carries on. Another card, or
   none, fails the request, and the drive reports not initialised so that the
   FAT library mounts anew rather than write its cache of the old card. */
bool SD_TransferBlock(uint8_t *buf, uint32_t sector, LDD_SDHC_TTransferOperation op) {
  bool silent = false;
  if (TransferOnce(buf, sector, op, &silent))
    return true;
  if (!silent)
    return false;
  const bool known = IdentityKnown;
  const LDD_SDHC_TCardIdentity before = LastIdentity;
  if (known && CardBringUp(false) == BringUp::Ready && SameIdentity(before, SD.CardInfo.Identity)) {
    if (TransferOnce(buf, sector, op, &silent))
      return true;
    if (!silent)
      return false;
  }
  Stat |= STA_NOINIT;
  return false;
}

DRESULT SD_Transfer(uint8_t *buff, uint32_t sector, uint8_t count, LDD_SDHC_TTransferOperation op) {
  if (count == 0)
    return RES_PARERR;
  if (Stat & STA_NOINIT)
    return RES_NOTRDY;
  for (uint8_t i = 0; i < count; ++i) {
    if (!SD_TransferBlock(buff + static_cast<uint32_t>(i) * FATM1_BLOCK_SIZE, sector + i, op)) {
      return RES_ERROR;
    }
  }
  return RES_OK;
}

void NoteCardIdentity(bool remounting) {
  const LDD_SDHC_TCardIdentity &id = SD.CardInfo.Identity;
  if (IdentityKnown && !SameIdentity(id, LastIdentity) && !remounting)
    VolumeState = Volume::Stale;
  LastIdentity = id;
  IdentityKnown = TRUE;
}

/* The card's bring-up (controller from scratch, identification, selection,
   description, clock, width, fast clock). */
BringUp CardBringUp(bool remounting) {
  bool error = FALSE;
  CardReady = false;
  if (SD.SDHCPtr != NULL) {
    SDHC1_Deinit(SD.SDHCPtr);
    SD.SDHCPtr = NULL;
  }
  // No description of an earlier card survives a bring-up.
  memset(&SD.CardInfo, 0, sizeof SD.CardInfo);
  if (FATM1_Init(NULL) != ERR_OK)
    return BringUp::Failed;
  if (!SD.Inserted)
    return BringUp::NoCard;
  if (StartWork([] { return SDHC1_DetectCards(SD.SDHCPtr); }) != ERR_OK)
    error = TRUE;
  SD_Wait(&SD, &error);
  if (!error && SD.CardId != SDHC1_NO_CARD) {
    if (StartWork([] { return SDHC1_SelectCard(SD.SDHCPtr, SD.CardId); }) != ERR_OK)
      error = TRUE;
    SD_Wait(&SD, &error);
  }
  if (!error) {
    if (StartWork([] { return SDHC1_GetCardInfo(SD.SDHCPtr, &SD.CardInfo); }) != ERR_OK)
      error = TRUE;
    SD_Wait(&SD, &error);
    if (!error)
      NoteCardIdentity(remounting);
  }
  if (!error) {
    error = StartWork([] { return SDHC1_SelectBusClock(SD.SDHCPtr, FATM1_SPEED_INDEX_NORMAL); }) !=
            ERR_OK;
    WAIT1_Waitms(10);
    SD_Wait(&SD, &error);
  }
  if (!error) {
    const uint8_t widths = SD.CardInfo.Caps.DataWidths;
    uint8_t width = 0;
    if (widths & LDD_SDHC_CARD_DATA_WIDTH_8_BIT) {
      width = LDD_SDHC_CARD_DATA_WIDTH_8_BIT;
    } else if (widths & LDD_SDHC_CARD_DATA_WIDTH_4_BIT) {
      width = LDD_SDHC_CARD_DATA_WIDTH_4_BIT;
    } else if (widths & LDD_SDHC_CARD_DATA_WIDTH_1_BIT) {
      width = LDD_SDHC_CARD_DATA_WIDTH_1_BIT;
    }
    if (width != 0) {
      error = StartWork([&] { return SDHC1_SetDataWidth(SD.SDHCPtr, width); }) != ERR_OK;
    }
    SD_Wait(&SD, &error);
  }
  if (!error && SD.CardInfo.Caps.HighSpeed) {
    error = StartWork([] { return SDHC1_SelectBusClock(SD.SDHCPtr, FATM1_SPEED_INDEX_FAST); }) !=
            ERR_OK;
    WAIT1_Waitms(10);
    SD_Wait(&SD, &error);
  }
  if (error || SD.CardId == SDHC1_NO_CARD)
    return BringUp::Failed;
  CardReady = true;
  return BringUp::Ready;
}

void Put16(void *buff, uint16_t v) { memcpy(buff, &v, sizeof v); }
void Put32(void *buff, uint32_t v) { memcpy(buff, &v, sizeof v); }

} // namespace

extern "C" {

uint8_t FATM1_Init(LDD_TUserData *UserDataPtr) {
  (void)UserDataPtr;
  bool error = FALSE;
  SDHC1_EnableCardDetectPullUp();
  SD.SDHCPtr = NULL;
  SD.Finished = FALSE;
  SD.CardId = SDHC1_NO_CARD;
  SD.SDHCPtr = SDHC1_Init(reinterpret_cast<LDD_TUserData *>(&SD));
  SD.Inserted = SlotHasCard();
  SD_Wait(&SD, &error); // the reset command
  return error ? ERR_FAILED : ERR_OK;
}

DSTATUS FATM1_disk_initialize(uint8_t drv) {
  (void)drv;
  // Either the library has seen the report and mounts anew, or the volume was
  // withdrawn with the slot empty: nothing of an earlier card is cached.
  const bool remounting = VolumeState == Volume::Reported || VolumeState == Volume::Withdrawn;
  const BringUp result = CardBringUp(remounting);
  if (result == BringUp::Failed) {
    // Not initialised: the library mounts anew on its next access, so a
    // remount that was due still is.
    Stat |= STA_NOINIT;
    return Stat;
  }
  if (remounting)
    VolumeState = Volume::Current;
  // An empty slot leaves the drive initialised; its reads and writes fail
  // without reaching the controller.
  Stat &= static_cast<DSTATUS>(~STA_NOINIT);
  return Stat;
}

DSTATUS FATM1_disk_status(uint8_t drv) {
  (void)drv;
  if (VolumeState == Volume::Stale || VolumeState == Volume::Reported) {
    VolumeState = Volume::Reported;
    return static_cast<DSTATUS>(Stat | STA_NOINIT);
  }
  return Stat;
}

DRESULT FATM1_disk_read(uint8_t drv, uint8_t *buff, uint32_t sector, uint8_t count) {
  (void)drv;
  return SD_Transfer(buff, sector, count, LDD_SDHC_READ);
}

DRESULT FATM1_disk_write(uint8_t drv, const uint8_t *buff, uint32_t sector, uint8_t count) {
  (void)drv;
  // The controller only reads from the buffer of a write.
  return SD_Transfer(const_cast<uint8_t *>(buff), sector, count, LDD_SDHC_WRITE);
}

DRESULT FATM1_disk_ioctl(uint8_t drv, uint8_t ctrl, void *buff) {
  (void)drv;
  uint8_t *p = static_cast<uint8_t *>(buff);
  if (ctrl == CTRL_POWER) { // answered before anything else, also before bring-up
    if (p == NULL)
      return RES_PARERR;
    switch (p[0]) {
    case 0:
      if (chk_power())
        power_off();
      return RES_OK;
    case 1:
      power_on();
      return RES_OK;
    case 2:
      p[1] = chk_power() ? 1 : 0;
      return RES_OK;
    default:
      return RES_PARERR;
    }
  }
  if (Stat & STA_NOINIT)
    return RES_NOTRDY;
  if (p == NULL && ctrl != CTRL_SYNC)
    return RES_PARERR;
  DRESULT res = RES_PARERR;
  switch (ctrl) {
  case CTRL_SYNC: // every write has completed when disk_write returns
    FATM1_Activate();
    res = RES_OK;
    break;
  case GET_SECTOR_COUNT: {
    // In 512-byte sectors, also for a card whose read blocks are larger.
    const uint64_t sectors = static_cast<uint64_t>(SD.CardInfo.BlockCount) *
                             (SD.CardInfo.BlockLength / FATM1_BLOCK_SIZE);
    Put32(p, sectors > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sectors));
    res = RES_OK;
    break;
  }
  case GET_SECTOR_SIZE:
    Put16(p, FATM1_BLOCK_SIZE);
    res = RES_OK;
    break;
  case GET_BLOCK_SIZE:
    Put32(p, 0);
    res = RES_PARERR;
    break;
  case MMC_GET_TYPE:
    res = RES_OK;
    switch (SD.CardInfo.Type) {
    case LDD_SDHC_SD:
      p[0] = CT_SD1;
      break;
    case LDD_SDHC_SDIO:
      p[0] = CT_SD2;
      break;
    case LDD_SDHC_SDCOMBO:
      p[0] = CT_SDC;
      break;
    case LDD_SDHC_MMC:
      p[0] = CT_MMC;
      break;
    case LDD_SDHC_CE_ATA:
      p[0] = CT_ATA;
      break;
    default:
      p[0] = 0;
      res = RES_PARERR;
      break;
    }
    break;
  case MMC_GET_CSD:
  case MMC_GET_CID:
  case MMC_GET_OCR:
  case MMC_GET_SDSTAT:
  case MMC_GET_SDC_VERSION: // raw card registers are not handed out
    p[0] = 0;
    res = RES_PARERR;
    break;
  case MMC_GET_READ_BL_LEN:
    Put16(p, SD.CardInfo.BlockLength);
    res = RES_OK;
    break;
  case MMC_GET_DRIVER_VERSION:
    p[0] = FATM1_DRIVER_VERSION;
    res = RES_OK;
    break;
  case MMC_GET_LLD_INFO:
    res = RES_OK;
    switch (p[0]) {
    case MMC_GET_LLD_CMD_HIGH_CAPACITY:
      p[2] = SD.CardInfo.Caps.HighCapacity ? 1 : 0;
      break;
    case MMC_GET_LLD_CMD_HIGH_SPEED:
      p[2] = SD.CardInfo.Caps.HighSpeed ? 1 : 0;
      break;
    case MMC_GET_LLD_CMD_LOW_VOLTAGE:
      p[2] = SD.CardInfo.Caps.LowVoltage ? 1 : 0;
      break;
    case MMC_GET_LLD_CMD_DATA_WIDTHS:
      p[2] = SD.CardInfo.Caps.DataWidths;
      break;
    case MMC_GET_LLD_CMD_OPERATIONS:
      p[2] = SD.CardInfo.Caps.Operations;
      break;
    default:
      res = RES_PARERR;
      break;
    }
    break;
  default:
    res = RES_PARERR;
    break;
  }
  FATM1_Deactivate();
  return res;
}

bool FATM1_CardPresent(void) {
  // Callers look at the slot to withdraw the volume when it is empty.
  const bool present = SlotHasCard();
  if (!present) {
    if (VolumeState == Volume::Current)
      VolumeState = Volume::Withdrawn;
    else if (VolumeState == Volume::Stale)
      VolumeState = Volume::Reported; // the next bring-up is a fresh mount
  }
  return present;
}

bool FATM1_isWriteProtected(void) { return FALSE; }

void FATM1_Activate(void) {}

void FATM1_Deactivate(void) {}

void SDHC1_OnCardInserted(LDD_TUserData *UserDataPtr, uint8_t Id) {
  reinterpret_cast<TSDData *>(UserDataPtr)->CardId = Id;
}

void SDHC1_OnCardRemoved(LDD_TUserData *UserDataPtr, uint8_t Id) {
  (void)Id;
  reinterpret_cast<TSDData *>(UserDataPtr)->CardId = SDHC1_NO_CARD;
}

void SDHC1_OnFinished(LDD_TUserData *UserDataPtr) {
  reinterpret_cast<TSDData *>(UserDataPtr)->Finished = TRUE;
}

} // extern "C"
