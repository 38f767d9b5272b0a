/* SDHC1 on the emulated board: an SD host controller whose card is an image
   file on the host, reached through semihosting. Work is started by the
   operations and carried out in the controller interrupt (a line no device
   drives, pended by software), which moves the data, then lets the time pass
   that the card's bus would take (commands, data blocks, the card's access
   and programming times, at the bus clock and width) before it raises the
   events. So the disk driver's waits, timeouts and events run as on the
   board, and card work takes emulated time as it does there.
   The bus time is slept out (timer 1 wakes the core): the emulator lets
   emulated time follow wall time only while the core sleeps, so card work
   keeps pace with the wall clock too.

   The card: standard capacity up to 2 GiB (byte addresses), high capacity
   above (block addresses); 1- and 4-bit bus; high-speed timing; it loses
   every setting when it leaves the slot. */
#include "SDHC1.h"

#include <string.h>

#include "Board.h"
#include "Cpu.h"
#include "Mps2.h"
#include "Semihost.h"

namespace {

using namespace mps2;

constexpr unsigned kIrqLevel = 8;
/* Timer 1 ends the bus time while the controller interrupt sleeps; its
   handler calls no kernel function, so it may sit above the kernel's levels. */
constexpr unsigned kBusTimerLevel = 4;
constexpr uint32_t kBlock = 512;
constexpr uint64_t kMaxStandardCapacity = 2ULL << 30;
constexpr uint32_t kMaxBuffers = 8;

enum class CardState : uint8_t { Idle, Stby, Tran };

enum class Work : uint8_t { None, Reset, Detect, Select, Info, HighSpeed, Width, Transfer };

/* Bus time, as the SD bus takes it: a command with its short or long
   response (or the controller's wait for one that never comes), a data block
   with its CRC on one or four lines, the card's first-data access time and
   the programming time of a written block. */
constexpr uint32_t kClockHz[SDHC1_BUS_CLOCK_COUNT] = {SDHC1_BUS_CLOCK_HZ_0, SDHC1_BUS_CLOCK_HZ_1,
                                                      SDHC1_BUS_CLOCK_HZ_2};
constexpr uint32_t kInitClocks = 80;
constexpr uint32_t kCommandClocks = 48 + 48 + 16;
constexpr uint32_t kLongCommandClocks = 48 + 136 + 16;
constexpr uint32_t kSilentCommandClocks = 48 + 64 + 8;
constexpr uint32_t kReadAccessUs = 100;
constexpr uint32_t kProgramUs = 500;
/* Timer 1 counts the APB clock. */
constexpr uint32_t kTimerTicksPerUs = CPU_BUS_CLK_HZ / 1000000U;

struct Device {
  LDD_TUserData *user;
  bool enabled;
  /* Work started and not yet finished by the interrupt. */
  volatile Work work;
  LDD_SDHC_TError error;
  uint32_t errorAddress;
  /* Parameters of the started work. */
  uint8_t id;
  uint8_t width;
  LDD_SDHC_TCardInfo *info;
  LDD_SDHC_TTransferOperation op;
  uint32_t address;
  LDD_SDHC_TBufferDesc buffers[kMaxBuffers];
  uint16_t bufferCount;
  /* Controller settings. */
  SDHC1_TBusClock clock;
  uint8_t busWidth;
};

struct Card {
  int32_t fd = -1;
  uint64_t capacity = 0; /* bytes, whole blocks */
  CardState state = CardState::Idle;
  bool identified = false;
  bool highSpeed = false;
  uint8_t busWidth = LDD_SDHC_CARD_DATA_WIDTH_1_BIT;
};

Device device;
Card card;
char imagePath[256] = "card.img";
uint64_t imageBytes; /* size of the image when given, else asked of the host */

bool HighCapacity() { return card.capacity > kMaxStandardCapacity; }

/* The card answers only while it sits in the slot with its image open. */
bool CardAnswers() {
  if (!Mps2_CardPresent())
    return false;
  if (card.fd < 0) {
    card.fd = semihost::Open(imagePath, semihost::kModeReadWriteBinary);
    if (card.fd < 0)
      return false;
    /* Semihosting states lengths in 32 bits: a larger image's size comes
       with the board options. */
    uint64_t len = imageBytes;
    if (len == 0) {
      const int32_t flen = semihost::Length(card.fd);
      len = flen > 0 ? static_cast<uint32_t>(flen) : 0U;
    }
    card.capacity = (len / kBlock) * kBlock;
  }
  return card.capacity >= kBlock;
}

void PowerLoss() {
  card.state = CardState::Idle;
  card.identified = false;
  card.highSpeed = false;
  card.busWidth = LDD_SDHC_CARD_DATA_WIDTH_1_BIT;
  if (card.fd >= 0) {
    (void)semihost::Close(card.fd);
    card.fd = -1;
  }
}

LDD_TError Start(Work work) {
  if (!device.enabled)
    return ERR_DISABLED;
  if (device.work != Work::None)
    return ERR_BUSY;
  device.error = LDD_SDHC_ERR_OK;
  device.errorAddress = 0;
  device.work = work;
  NvicPend(IRQ_SDHC);
  return ERR_OK;
}

void FillInfo(LDD_SDHC_TCardInfo *info) {
  memset(info, 0, sizeof *info);
  info->Type = LDD_SDHC_SD;
  const uint64_t blocks512 = card.capacity / kBlock;
  if (HighCapacity()) {
    info->BlockLength = 512;
    info->BlockCount = static_cast<uint32_t>(blocks512);
  } else {
    /* A standard-capacity card states at most 4096 x 512 blocks of its read
       block length: 1024-byte blocks above 1 GiB. */
    const uint16_t len = card.capacity > (1ULL << 30) ? 1024U : 512U;
    info->BlockLength = len;
    info->BlockCount = static_cast<uint32_t>(card.capacity / len);
  }
  info->Caps.DataWidths = LDD_SDHC_CARD_DATA_WIDTH_1_BIT | LDD_SDHC_CARD_DATA_WIDTH_4_BIT;
  /* Command classes 2 (block read), 4 (block write), 5 (erase), 7 (lock),
     8 (application specific). */
  info->Caps.Operations = 0x01U | 0x04U | 0x08U | 0x20U | 0x40U;
  info->Caps.HighSpeed = TRUE;
  info->Caps.HighCapacity = HighCapacity() ? TRUE : FALSE;
  info->Caps.LowVoltage = FALSE;
  info->Read.MaxBlockLength = static_cast<uint16_t>(info->BlockLength);
  info->Read.Misalign = FALSE;
  info->Read.PartialBlocks = HighCapacity() ? FALSE : TRUE;
  info->Write.MaxBlockLength = static_cast<uint16_t>(info->BlockLength);
  info->Erase.BlockErase = TRUE;
  info->Erase.SectorSize = 128;
  info->Erase.ErasedValue = 0x00;
  info->WriteProtect.GroupEnabled = FALSE;
  info->Identity.ManufacturerId = 0x4F;
  info->Identity.OemId = 0x4F56;
  info->Identity.SerialNumber = 0x12345678;
  info->Identity.Date = (26U << 4) | 1U;
}

LDD_SDHC_TError DoTransfer() {
  /* A card that lost its state (pulled and pushed back) is not in the
     transfer state and does not answer the data command. */
  if (card.state != CardState::Tran) {
    device.errorAddress = device.address;
    return LDD_SDHC_ERR_TIMEOUT;
  }
  uint64_t offset;
  if (HighCapacity()) {
    offset = static_cast<uint64_t>(device.address) * kBlock;
  } else {
    if (device.address % kBlock != 0U) {
      device.errorAddress = device.address;
      return LDD_SDHC_ERR_ADDRESS_MISALIGNED;
    }
    offset = device.address;
  }
  for (uint16_t i = 0; i < device.bufferCount; ++i) {
    const LDD_SDHC_TBufferDesc &b = device.buffers[i];
    /* Range check that cannot overflow: offset < capacity and
       size <= capacity - offset. */
    if (offset >= card.capacity || b.Size > card.capacity - offset) {
      device.errorAddress =
          HighCapacity() ? static_cast<uint32_t>(offset / kBlock) : static_cast<uint32_t>(offset);
      return LDD_SDHC_ERR_ADDRESS_OUT_OF_RANGE;
    }
    /* Semihosting seeks take 32-bit offsets: the image's first 4 GiB are
       reachable; beyond them the card reports a failure. */
    if (offset + b.Size > 0x100000000ULL) {
      device.errorAddress = static_cast<uint32_t>(offset / kBlock);
      return LDD_SDHC_ERR_CARD_FAILURE;
    }
    if (semihost::Seek(card.fd, static_cast<uint32_t>(offset)) != 0)
      return LDD_SDHC_ERR_CARD_FAILURE;
    const int32_t left = device.op == LDD_SDHC_READ ? semihost::Read(card.fd, b.DataPtr, b.Size)
                                                    : semihost::Write(card.fd, b.DataPtr, b.Size);
    if (left != 0) {
      device.errorAddress =
          HighCapacity() ? static_cast<uint32_t>(offset / kBlock) : static_cast<uint32_t>(offset);
      return device.op == LDD_SDHC_READ ? LDD_SDHC_ERR_TIMEOUT : LDD_SDHC_ERR_CARD_FAILURE;
    }
    offset += b.Size;
  }
  return LDD_SDHC_ERR_OK;
}

/* Microseconds of `clocks` bus clocks at the clock the work ran at. */
uint32_t ClockUs(uint64_t clocks, SDHC1_TBusClock clock) {
  const uint32_t hz = kClockHz[clock];
  return static_cast<uint32_t>((clocks * 1000000U + hz - 1U) / hz);
}

/* The bus time of work that was carried out (err its outcome), at clock. */
uint32_t BusTimeUs(Work work, LDD_SDHC_TError err, SDHC1_TBusClock clock) {
  const bool answered = err == LDD_SDHC_ERR_OK;
  const uint32_t command = answered ? kCommandClocks : kSilentCommandClocks;
  const uint64_t block = device.busWidth == LDD_SDHC_CARD_DATA_WIDTH_4_BIT ? 2U * 512U + 18U
                                                                            : 8U * 512U + 18U;
  switch (work) {
  case Work::Reset:
    return ClockUs(kInitClocks + kSilentCommandClocks, clock);
  case Work::Detect:
    /* Reset, interface condition, four rounds of the operating condition
       (application command and ACMD41), identification and address; a card
       that stays silent is given up after the first rounds. */
    return answered ? ClockUs(kSilentCommandClocks + 9U * kCommandClocks + kLongCommandClocks, clock)
                    : ClockUs(3U * kSilentCommandClocks, clock);
  case Work::Select:
  case Work::Width:
    return ClockUs(2U * command, clock);
  case Work::Info:
    /* Deselect, CSD, select again, the SCR behind an application command. */
    return ClockUs(answered ? 4U * kCommandClocks + kLongCommandClocks + 8U * 8U + 18U : command,
                   clock);
  case Work::HighSpeed:
    return ClockUs(answered ? kCommandClocks + (block - 18U) / 8U + 18U + 8U : command, clock);
  case Work::Transfer: {
    if (!answered && err == LDD_SDHC_ERR_TIMEOUT)
      return ClockUs(command, clock);
    uint32_t blocks = 0;
    for (uint16_t i = 0; i < device.bufferCount; ++i)
      blocks += device.buffers[i].Size / kBlock;
    /* The command, each block, and the stop command after several. */
    uint64_t clocks = kCommandClocks + (blocks > 1U ? kCommandClocks : 0U);
    uint64_t extraUs;
    if (device.op == LDD_SDHC_READ) {
      clocks += blocks * block;
      extraUs = static_cast<uint64_t>(blocks) * kReadAccessUs;
    } else {
      clocks += blocks * (block + 8U); /* each block and its CRC status */
      extraUs = static_cast<uint64_t>(blocks) * kProgramUs;
    }
    return ClockUs(clocks, clock) + static_cast<uint32_t>(extraUs);
  }
  case Work::None:
    break;
  }
  return 0;
}

void StopBusTimer() {
  Reg(TIMER1_BASE + TIMER_CTRL) = 0;
  Reg(TIMER1_BASE + TIMER_INTSTATUS) = 1;
  NvicClearPending(IRQ_TIMER1);
}

/* Set by timer 1 when the bus time has passed. */
volatile bool busTimeOver;

/* Sleeps until `us` microseconds of emulated time have passed. Timer 1
   interrupts above the controller's level, so it wakes the core here. */
void SleepBusTime(uint32_t us) {
  const uint32_t ticks = us * kTimerTicksPerUs;
  if (ticks == 0U)
    return;
  StopBusTimer();
  busTimeOver = false;
  Reg(TIMER1_BASE + TIMER_RELOAD) = ticks;
  Reg(TIMER1_BASE + TIMER_VALUE) = ticks;
  Reg(TIMER1_BASE + TIMER_CTRL) = 1U | (1U << 3);
  while (!busTimeOver)
    __WFI();
}

} // namespace

extern "C" {

void Mps2_SetCardImagePath(const char *path) {
  strncpy(imagePath, path, sizeof imagePath - 1U);
  imagePath[sizeof imagePath - 1U] = '\0';
}

void Mps2_SetCardImageBytes(uint64_t bytes) { imageBytes = bytes; }

/* Called by the control channel when the card leaves the slot. */
void Mps2_CardRemovedFromSlot(void) {
  const uint32_t saved = __get_PRIMASK();
  __disable_irq();
  PowerLoss();
  __set_PRIMASK(saved);
}

LDD_TDeviceData *SDHC1_Init(LDD_TUserData *UserDataPtr) {
  NvicDisable(IRQ_SDHC);
  NvicDisable(IRQ_TIMER1);
  StopBusTimer();
  memset(&device, 0, sizeof device);
  device.user = UserDataPtr;
  device.enabled = true;
  device.clock = SDHC1_BUS_CLOCK_374_4914286kHz;
  device.busWidth = LDD_SDHC_CARD_DATA_WIDTH_1_BIT;
  NvicSetPriority(IRQ_SDHC, kIrqLevel);
  NvicClearPending(IRQ_SDHC);
  NvicEnable(IRQ_SDHC);
  NvicSetPriority(IRQ_TIMER1, kBusTimerLevel);
  NvicEnable(IRQ_TIMER1);
  (void)Start(Work::Reset);
  return reinterpret_cast<LDD_TDeviceData *>(&device);
}

void SDHC1_Deinit(LDD_TDeviceData *) {
  NvicDisable(IRQ_SDHC);
  NvicClearPending(IRQ_SDHC);
  NvicDisable(IRQ_TIMER1);
  StopBusTimer();
  device.work = Work::None;
  device.enabled = false;
}

LDD_TError SDHC1_DetectCards(LDD_TDeviceData *) { return Start(Work::Detect); }

LDD_TError SDHC1_SelectCard(LDD_TDeviceData *, uint8_t Id) {
  if (!device.enabled)
    return ERR_DISABLED;
  if (device.work != Work::None)
    return ERR_BUSY;
  device.id = Id;
  return Start(Work::Select);
}

LDD_TError SDHC1_GetCardInfo(LDD_TDeviceData *, LDD_SDHC_TCardInfo *CardInfoPtr) {
  if (CardInfoPtr == nullptr)
    return ERR_PARAM_ADDRESS;
  if (!device.enabled)
    return ERR_DISABLED;
  if (device.work != Work::None)
    return ERR_BUSY;
  device.info = CardInfoPtr;
  return Start(Work::Info);
}

LDD_TError SDHC1_SelectBusClock(LDD_TDeviceData *, SDHC1_TBusClock Frequency) {
  if (!device.enabled)
    return ERR_DISABLED;
  if (Frequency >= SDHC1_BUS_CLOCK_COUNT)
    return ERR_PARAM_RANGE;
  if (device.work != Work::None)
    return ERR_BUSY;
  if (Frequency == SDHC1_BUS_CLOCK_41_94304MHz && !card.highSpeed) {
    /* The card's timing is switched first, by card work. */
    return Start(Work::HighSpeed);
  }
  device.error = LDD_SDHC_ERR_OK;
  device.clock = Frequency;
  SDHC1_OnFinished(device.user);
  return ERR_OK;
}

LDD_TError SDHC1_SetDataWidth(LDD_TDeviceData *, uint8_t Width) {
  if (!device.enabled)
    return ERR_DISABLED;
  if (Width != LDD_SDHC_CARD_DATA_WIDTH_1_BIT && Width != LDD_SDHC_CARD_DATA_WIDTH_4_BIT) {
    return ERR_PARAM_WIDTH; /* 8 bits is for MMC only */
  }
  if (device.work != Work::None)
    return ERR_BUSY;
  device.width = Width;
  return Start(Work::Width);
}

LDD_TError SDHC1_TransferBlocks(LDD_TDeviceData *, LDD_SDHC_TTransferOperation Operation,
                                uint32_t Address, LDD_SDHC_TBufferDesc *BufferDescListPtr,
                                uint16_t BufferDescCount) {
  if (!device.enabled)
    return ERR_DISABLED;
  if (BufferDescListPtr == nullptr)
    return ERR_PARAM_ADDRESS;
  if (BufferDescCount == 0U || BufferDescCount > kMaxBuffers)
    return ERR_PARAM_RANGE;
  if (Operation != LDD_SDHC_READ && Operation != LDD_SDHC_WRITE)
    return ERR_PARAM_MODE;
  for (uint16_t i = 0; i < BufferDescCount; ++i) {
    if (BufferDescListPtr[i].DataPtr == nullptr)
      return ERR_PARAM_ADDRESS;
    if (BufferDescListPtr[i].Size == 0U || BufferDescListPtr[i].Size % kBlock != 0U)
      return ERR_PARAM_SIZE;
  }
  if (device.work != Work::None)
    return ERR_BUSY;
  device.op = Operation;
  device.address = Address;
  memcpy(device.buffers, BufferDescListPtr, BufferDescCount * sizeof *BufferDescListPtr);
  device.bufferCount = BufferDescCount;
  return Start(Work::Transfer);
}

LDD_SDHC_TError SDHC1_GetError(LDD_TDeviceData *, uint32_t *ErrorAddrPtr) {
  if (ErrorAddrPtr != nullptr)
    *ErrorAddrPtr = device.errorAddress;
  return device.error;
}

void SDHC1_EnableCardDetectPullUp(void) {
  /* The slot's detect level comes from the control channel on this board. */
}

void SDHC1_Interrupt(void) {
  const Work work = device.work;
  if (work == Work::None)
    return;
  /* The bus time runs at the clock the work started with. */
  const SDHC1_TBusClock clock = device.clock;
  LDD_SDHC_TError err = LDD_SDHC_ERR_OK;
  const bool answers = CardAnswers();
  switch (work) {
  case Work::Reset:
    /* The reset command needs no answer. */
    card.state = CardState::Idle;
    card.identified = false;
    card.highSpeed = false;
    card.busWidth = LDD_SDHC_CARD_DATA_WIDTH_1_BIT;
    device.clock = SDHC1_BUS_CLOCK_374_4914286kHz;
    device.busWidth = LDD_SDHC_CARD_DATA_WIDTH_1_BIT;
    break;
  case Work::Detect:
    if (!answers) {
      err = LDD_SDHC_ERR_TIMEOUT;
    } else {
      card.identified = true;
      card.state = CardState::Stby;
      SDHC1_OnCardInserted(device.user, SDHC1_CARD_ID);
    }
    break;
  case Work::Select:
    if (!answers || !card.identified || device.id != SDHC1_CARD_ID) {
      err = LDD_SDHC_ERR_TIMEOUT;
      SDHC1_OnCardRemoved(device.user, device.id);
    } else {
      card.state = CardState::Tran;
    }
    break;
  case Work::Info:
    if (!answers || card.state == CardState::Idle) {
      err = LDD_SDHC_ERR_TIMEOUT;
    } else {
      FillInfo(device.info);
    }
    break;
  case Work::HighSpeed:
    if (!answers || card.state != CardState::Tran) {
      err = LDD_SDHC_ERR_TIMEOUT;
    } else {
      card.highSpeed = true;
      device.clock = SDHC1_BUS_CLOCK_41_94304MHz;
    }
    break;
  case Work::Width:
    if (!answers || card.state != CardState::Tran) {
      err = LDD_SDHC_ERR_TIMEOUT;
    } else {
      card.busWidth = device.width;
      device.busWidth = device.width;
    }
    break;
  case Work::Transfer:
    err = answers ? DoTransfer() : LDD_SDHC_ERR_TIMEOUT;
    if (!answers)
      device.errorAddress = device.address;
    break;
  case Work::None:
    break;
  }
  SleepBusTime(BusTimeUs(work, err, clock));
  device.error = err;
  device.work = Work::None;
  SDHC1_OnFinished(device.user);
}

/* Timer 1: the bus time of the work has passed. */
void Mps2_SdhcBusTimeInterrupt(void) {
  StopBusTimer();
  busTimeOver = true;
}

} // extern "C"
