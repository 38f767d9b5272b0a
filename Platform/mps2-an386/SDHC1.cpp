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

   The card: standard capacity (byte addresses) up to 2 GiB, high capacity
   (block addresses) above, or as the board options choose; 1- and 4-bit
   bus; high-speed timing; it loses every setting when it leaves the slot.
   The control channel's fault hooks act where the card serves sectors, on
   the commands the work sends (those the shared protocol sends on the other
   boards): a card that stays silent on a command, a damaged block, a failed
   write, an address refused as out of range, the card pulled while a block
   moves. The work such a fault hits fails as it would there.
   The operations themselves (handle, argument checks, busy and last error,
   events, the bus clock decision) are the shared ones (Sdhc1Core.h); this is
   their back end. */
#include "SDHC1.h"

#include <string.h>

#include "Board.h"
#include "Cpu.h"
#include "IrqMask.h"
#include "Mps2.h"
#include "Semihost.h"
#include "Sdhc1Core.h"

namespace {

using namespace mps2;

constexpr unsigned kIrqLevel = 8;
/* Timer 1 ends the bus time while the controller interrupt sleeps; its
   handler calls no kernel function, so it may sit above the kernel's levels. */
constexpr unsigned kBusTimerLevel = 4;
constexpr uint32_t kBlock = 512;
constexpr uint64_t kMaxStandardCapacity = 2ULL << 30;

enum class CardState : uint8_t { Idle, Stby, Tran };

/* Bus time, as the SD bus takes it: a command with its short or long
   response (or the controller's wait for one that never comes), a data block
   with its CRC on one or four lines, the card's first-data access time and
   the programming time of a written block. */
constexpr uint32_t kInitClocks = 80;
constexpr uint32_t kCommandClocks = 48 + 48 + 16;
constexpr uint32_t kSilentCommandClocks = 48 + 64 + 8;
constexpr uint32_t kReadAccessUs = 100;
constexpr uint32_t kProgramUs = 500;
/* Timer 1 counts the APB clock. */
constexpr uint32_t kTimerTicksPerUs = CPU_BUS_CLK_HZ / 1000000U;

struct Device {
  /* The started work, and whether the interrupt has yet to finish it. */
  sd::Job job;
  volatile bool pending;
  uint32_t errorAddress;
  /* The card answered the identification since the last reset. */
  bool detected;
  /* Events of the work in progress. */
  bool inserted;
  bool removed;
  /* Controller settings. */
  SDHC1_TBusClock clock;
  uint8_t busWidth;
};

struct Card {
  int32_t fd = -1;
  uint64_t capacity = 0; /* bytes, whole blocks */
  bool highCapacity = false;
  CardState state = CardState::Idle;
  bool identified = false;
  bool ready = false;     /* its power-up routine has finished */
  uint8_t busyPolls = 0;  /* operating-condition polls answered busy so far */
  bool highSpeed = false;
  uint8_t busWidth = LDD_SDHC_CARD_DATA_WIDTH_1_BIT;
};

Device device;
Card card;
char imagePath[256] = "card.img";
uint64_t imageBytes; /* size of the image when given, else asked of the host */
Mps2_CardKind cardKind = MPS2_CARD_BY_SIZE;
uint32_t cardSerial = 0x12345678;
bool timing = true;
Mps2_SdCounters counters;

/* Armed faults, kept with the card until cleared. */
constexpr unsigned kMaxFaults = 8;
Mps2_SdFault faults[kMaxFaults];
unsigned faultCount;
/* The card leaves the slot while the (pullSkip + 1)-th next block moves; -1: never. */
int32_t pullSkip = -1;

bool HighCapacity() { return card.highCapacity; }

/* True when an armed fault of this kind matches (command index, or sector;
   -1 matches any): it lets its `skip` matches pass first, then fails `times`
   of them (0: every one). */
bool TakeFault(Mps2_SdFaultKind kind, int32_t command, int64_t sector) {
  for (unsigned i = 0; i < faultCount; ++i) {
    Mps2_SdFault &f = faults[i];
    if (f.kind != kind || (f.command >= 0 && f.command != command) ||
        (f.sector >= 0 && f.sector != sector))
      continue;
    if (f.skip > 0U) {
      --f.skip;
      return false;
    }
    if (f.times > 0U && --f.times == 0U) {
      faults[i] = faults[--faultCount];
    }
    return true;
  }
  return false;
}

/* What the work in progress put on the bus, for its bus time. */
struct BusUse {
  bool init;              /* the 80 initialisation clocks */
  uint32_t answered;      /* commands with their responses */
  uint32_t silent;        /* commands the controller waited for in vain */
  uint32_t registerBytes; /* register blocks read (SCR, switch status) */
  uint32_t blocksRead;
  uint32_t blocksWritten;
};
BusUse bus;

/* One command on the bus: counted; false when the card stays silent on it
   (absent, or a fault). */
bool Command(int32_t index, bool answers) {
  ++counters.commands;
  const bool answered = answers && !TakeFault(MPS2_SD_NO_RESPONSE, index, -1);
  ++(answered ? bus.answered : bus.silent);
  return answered;
}

/* The commands of a piece of work, in order; false at the first one the
   card does not answer (the rest are not sent). */
bool Commands(const uint8_t *indexes, unsigned n, bool answers) {
  for (unsigned i = 0; i < n; ++i) {
    if (!Command(indexes[i], answers))
      return false;
  }
  return true;
}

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
    card.highCapacity = cardKind == MPS2_CARD_HIGH_CAPACITY ||
                        (cardKind == MPS2_CARD_BY_SIZE && card.capacity > kMaxStandardCapacity);
  }
  return card.capacity >= kBlock;
}

/* The card back in its idle state, every setting lost (reset or power loss). */
void CardToIdle() {
  card.state = CardState::Idle;
  card.identified = false;
  card.ready = false;
  card.busyPolls = 0;
  card.highSpeed = false;
  card.busWidth = LDD_SDHC_CARD_DATA_WIDTH_1_BIT;
}

void PowerLoss() {
  CardToIdle();
  if (card.fd >= 0) {
    (void)semihost::Close(card.fd);
    card.fd = -1;
  }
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
  info->Identity.SerialNumber = cardSerial;
  info->Identity.Date = (26U << 4) | 1U;
}

/* Identification: the interface condition (a version-1 card stays silent on
   it), the operating condition polled until the card is ready (it answers
   busy three times after power-up; a high-capacity card asked without the
   high-capacity bit stays busy), its identity and address. A slot nobody
   answers in is no error: no card was found. */
LDD_SDHC_TError Detect(bool answers) {
  constexpr unsigned kBusyPolls = 3;
  const bool version2 = Command(8, answers);
  bool answered = false;
  for (unsigned polls = 0;;) {
    if (!Command(55, answers))
      return answered ? LDD_SDHC_ERR_TIMEOUT : LDD_SDHC_ERR_OK;
    answered = true;
    if (!Command(41, answers))
      return LDD_SDHC_ERR_TIMEOUT;
    if (!card.ready && (card.busyPolls < kBusyPolls || (HighCapacity() && !version2))) {
      if (card.busyPolls < kBusyPolls)
        ++card.busyPolls;
      if (++polls >= SDHC1_VOLT_VALID_RETRY_COUNT)
        return LDD_SDHC_ERR_TIMEOUT;
      continue;
    }
    card.ready = true;
    break;
  }
  if (!Command(2, answers) || !Command(3, answers))
    return LDD_SDHC_ERR_TIMEOUT;
  card.identified = true;
  card.state = CardState::Stby;
  device.detected = true;
  device.inserted = true;
  return LDD_SDHC_ERR_OK;
}

LDD_SDHC_TError DoTransfer(const sd::Job &job) {
  /* A card that lost its state (pulled and pushed back) is not in the
     transfer state and does not answer the data command. */
  if (card.state != CardState::Tran) {
    device.errorAddress = job.address;
    return LDD_SDHC_ERR_TIMEOUT;
  }
  uint64_t offset;
  if (HighCapacity()) {
    offset = static_cast<uint64_t>(job.address) * kBlock;
  } else {
    if (job.address % kBlock != 0U) {
      device.errorAddress = job.address;
      return LDD_SDHC_ERR_ADDRESS_MISALIGNED;
    }
    offset = job.address;
  }
  const bool write = job.op == LDD_SDHC_WRITE;
  for (uint16_t i = 0; i < job.count; ++i) {
    const LDD_SDHC_TBufferDesc &b = job.bufs[i];
    /* Block by block, as the protocol moves them: the command (and, after a
       written block, the card's status), the data. */
    for (uint32_t done = 0; done < b.Size; done += kBlock) {
      const uint32_t at = HighCapacity() ? static_cast<uint32_t>(offset / kBlock)
                                         : static_cast<uint32_t>(offset);
      device.errorAddress = at;
      const int64_t sector = static_cast<int64_t>(offset / kBlock);
      if (!Command(write ? 24 : 17, true))
        return LDD_SDHC_ERR_TIMEOUT;
      if (offset >= card.capacity || TakeFault(MPS2_SD_OUT_OF_RANGE, -1, sector))
        return LDD_SDHC_ERR_ADDRESS_OUT_OF_RANGE;
      /* Semihosting seeks take 32-bit offsets: the image's first 4 GiB are
         reachable; beyond them the card reports a failure. */
      if (offset + kBlock > 0x100000000ULL)
        return LDD_SDHC_ERR_CARD_FAILURE;
      if (pullSkip == 0) {
        /* The card leaves with the block in flight: the data never comes. */
        pullSkip = -1;
        Mps2_SetCardPresent(0);
        PowerLoss();
        return LDD_SDHC_ERR_TIMEOUT;
      }
      if (pullSkip > 0)
        --pullSkip;
      if (TakeFault(MPS2_SD_DATA_CRC, -1, sector)) {
        if (write)
          (void)Command(13, true);
        return LDD_SDHC_ERR_DATA_CRC;
      }
      if (write && TakeFault(MPS2_SD_WRITE_ERROR, -1, sector)) {
        (void)Command(13, true);
        return LDD_SDHC_ERR_CARD_FAILURE;
      }
      if (semihost::Seek(card.fd, static_cast<uint32_t>(offset)) != 0)
        return LDD_SDHC_ERR_CARD_FAILURE;
      const int32_t left = write ? semihost::Write(card.fd, b.DataPtr + done, kBlock)
                                 : semihost::Read(card.fd, b.DataPtr + done, kBlock);
      if (left != 0)
        return write ? LDD_SDHC_ERR_CARD_FAILURE : LDD_SDHC_ERR_TIMEOUT;
      if (write) {
        ++counters.blocksWritten;
        ++bus.blocksWritten;
        if (!Command(13, true))
          return LDD_SDHC_ERR_TIMEOUT;
      } else {
        ++counters.blocksRead;
        ++bus.blocksRead;
      }
      offset += kBlock;
    }
  }
  device.errorAddress = 0;
  return LDD_SDHC_ERR_OK;
}


/* Microseconds of `clocks` bus clocks at the clock the work ran at. */
uint32_t ClockUs(uint64_t clocks, SDHC1_TBusClock clock) {
  const uint32_t hz = sdhc1::kClockHz[clock];
  return static_cast<uint32_t>((clocks * 1000000U + hz - 1U) / hz);
}

/* The bus time of the work just carried out, at the clock it ran at. */
uint32_t BusTimeUs(SDHC1_TBusClock clock) {
  if (!timing)
    return 0;
  const uint64_t block = device.busWidth == LDD_SDHC_CARD_DATA_WIDTH_4_BIT ? 2U * 512U + 18U
                                                                            : 8U * 512U + 18U;
  const uint64_t registerClocks =
      device.busWidth == LDD_SDHC_CARD_DATA_WIDTH_4_BIT ? 2U * bus.registerBytes + 18U
                                                        : 8U * bus.registerBytes + 18U;
  const uint64_t clocks =
      (bus.init ? kInitClocks : 0U) + static_cast<uint64_t>(bus.answered) * kCommandClocks +
      static_cast<uint64_t>(bus.silent) * kSilentCommandClocks +
      (bus.registerBytes != 0U ? registerClocks : 0U) +
      static_cast<uint64_t>(bus.blocksRead) * block +
      static_cast<uint64_t>(bus.blocksWritten) * (block + 8U); /* and the CRC status */
  return ClockUs(clocks, clock) + bus.blocksRead * kReadAccessUs + bus.blocksWritten * kProgramUs;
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

namespace sdhc1::board {

uint32_t Enter() { return IrqMask::Enter(); }

void Leave(uint32_t saved) { IrqMask::Leave(saved); }

bool Open() {
  NvicDisable(IRQ_SDHC);
  NvicDisable(IRQ_TIMER1);
  StopBusTimer();
  device = Device{};
  device.clock = SDHC1_BUS_CLOCK_374_4914286kHz;
  device.busWidth = LDD_SDHC_CARD_DATA_WIDTH_1_BIT;
  NvicSetPriority(IRQ_SDHC, kIrqLevel);
  NvicClearPending(IRQ_SDHC);
  NvicEnable(IRQ_SDHC);
  NvicSetPriority(IRQ_TIMER1, kBusTimerLevel);
  NvicEnable(IRQ_TIMER1);
  return true;
}

void Close() {
  NvicDisable(IRQ_SDHC);
  NvicClearPending(IRQ_SDHC);
  NvicDisable(IRQ_TIMER1);
  StopBusTimer();
  device.pending = false;
}

/* The work runs in the controller interrupt, pended here. */
void Begin(const sd::Job &job) {
  device.errorAddress = 0;
  device.inserted = false;
  device.removed = false;
  device.job = job;
  device.pending = true;
  NvicPend(IRQ_SDHC);
}

bool SetClock(uint8_t index) {
  device.clock = index;
  return true;
}

bool CardDetected() { return device.detected; }

bool HighSpeedTiming() { return card.highSpeed; }

} // namespace sdhc1::board

extern "C" {

void Mps2_SetCardKind(Mps2_CardKind kind) { cardKind = kind; }
void Mps2_SetCardSerial(uint32_t serial) { cardSerial = serial; }

void Mps2_SdSetTiming(int on) { timing = on != 0; }
Mps2_SdCounters Mps2_SdGetCounters(void) { return counters; }
void Mps2_SdClearFaults(void) {
  faultCount = 0;
  pullSkip = -1;
}
void Mps2_SdPullDuringTransfer(uint32_t skip) {
  pullSkip = skip > 0x7FFFFFFFU ? 0x7FFFFFFF : static_cast<int32_t>(skip);
}
int Mps2_SdAddFault(const Mps2_SdFault *fault) {
  if (faultCount >= kMaxFaults)
    return 0;
  faults[faultCount++] = *fault;
  return 1;
}

void Mps2_SetCardImagePath(const char *path) {
  strncpy(imagePath, path, sizeof imagePath - 1U);
  imagePath[sizeof imagePath - 1U] = '\0';
}

void Mps2_SetCardImageBytes(uint64_t bytes) { imageBytes = bytes; }

/* Called by the control channel when the card leaves the slot. */
void Mps2_CardRemovedFromSlot(void) {
  IrqMask mask;
  PowerLoss();
}

void SDHC1_EnableCardDetectPullUp(void) {
  /* The slot's detect level comes from the control channel on this board. */
}

void SDHC1_Interrupt(void) {
  if (!device.pending)
    return;
  const sd::Job &job = device.job;
  /* The bus time runs at the clock the work started with. */
  const SDHC1_TBusClock clock = device.clock;
  LDD_SDHC_TError err = LDD_SDHC_ERR_OK;
  const bool answers = CardAnswers();
  bus = BusUse{};
  switch (job.work) {
  case sd::Work::Reset:
    /* The reset command needs no answer. */
    device.detected = false;
    bus.init = true;
    (void)Command(0, false);
    CardToIdle();
    device.clock = SDHC1_BUS_CLOCK_374_4914286kHz;
    device.busWidth = LDD_SDHC_CARD_DATA_WIDTH_1_BIT;
    break;
  case sd::Work::Detect:
    device.detected = false;
    err = Detect(answers);
    break;
  case sd::Work::Select:
    if (!card.identified || !Command(7, answers)) {
      err = LDD_SDHC_ERR_TIMEOUT;
      device.removed = true; /* the card has gone */
    } else {
      card.state = CardState::Tran;
    }
    break;
  case sd::Work::CardInfo: {
    /* Deselect (no answer awaited), the CSD, select again, the SCR, the
       switch function's offer; the block length of a standard-capacity card. */
    static const uint8_t kInfo[] = {9, 7, 55, 51, 6};
    (void)Command(7, answers);
    if (card.state == CardState::Idle || !Commands(kInfo, sizeof kInfo, answers) ||
        (!HighCapacity() && !Command(16, answers))) {
      err = LDD_SDHC_ERR_TIMEOUT;
    } else {
      bus.registerBytes = 8U + 64U;
      FillInfo(job.info);
    }
    break;
  }
  case sd::Work::HighSpeed:
    if (card.state != CardState::Tran || !Command(6, answers)) {
      err = LDD_SDHC_ERR_TIMEOUT;
    } else {
      bus.registerBytes = 64U;
      card.highSpeed = true;
      device.clock = SDHC1_BUS_CLOCK_41_94304MHz;
    }
    break;
  case sd::Work::Width: {
    static const uint8_t kWidth[] = {55, 6};
    if (card.state != CardState::Tran || !Commands(kWidth, sizeof kWidth, answers)) {
      err = LDD_SDHC_ERR_TIMEOUT;
    } else {
      const uint8_t width =
          job.width == 4 ? LDD_SDHC_CARD_DATA_WIDTH_4_BIT : LDD_SDHC_CARD_DATA_WIDTH_1_BIT;
      card.busWidth = width;
      device.busWidth = width;
    }
    break;
  }
  case sd::Work::Transfer:
    ++counters.transfers;
    if (!answers) {
      (void)Command(job.op == LDD_SDHC_WRITE ? 24 : 17, false);
      err = LDD_SDHC_ERR_TIMEOUT;
      device.errorAddress = job.address;
    } else {
      err = DoTransfer(job);
    }
    break;
  }
  SleepBusTime(BusTimeUs(clock));
  sdhc1::Result r;
  r.error = err;
  r.errorAddress = device.errorAddress;
  r.inserted = device.inserted;
  r.removed = device.removed;
  device.pending = false;
  sdhc1::Finish(r);
}

/* Timer 1: the bus time of the work has passed. */
void Mps2_SdhcBusTimeInterrupt(void) {
  StopBusTimer();
  busTimeOver = true;
}

} // extern "C"
