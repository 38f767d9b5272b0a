/* The SD host controller (SDHC) with the board's SD slot: 32-bit registers;
   a command starts when XFERTYP is written and ends with its response in
   CMDRSP0..3 in the controller's layout (a long response without its CRC,
   shifted down by a byte); data moves through DATPORT under BREN/BWEN and
   the watermarks; PRSSTAT, PROCTL's bus width and endianness, SYSCTL's SD
   clock and resets; IRQSTAT write-1-to-clear, gated by IRQSTATEN and routed
   to IRQ 80 by IRQSIGEN. The card is the SD card model over a block store;
   bus time follows the SD clock and the bus width: a read block's words
   reach the buffer as they arrive on the bus, a written block's words leave
   it as they go out, and BREN/BWEN follow the watermarks against what the
   128-word buffer holds. Where the manual's pages disagree the model takes
   the stricter reading (SdhcSettings picks the other one). */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Block.h"
#include "BlockStore.h"
#include "Clocks.h"
#include "SdCard.h"
#include "SdControl.h"

namespace vk60f {

class Gpio;

/* How the model reads the places where the controller's documentation is
   unsure, and faults of the controller itself (for tests). */
struct SdhcSettings {
  /* BREN/BWEN against WML: the buffer's words (read) or free words (write)
     must exceed the watermark (the stricter page), or meet or exceed it. */
  enum class Watermark { Exceeds, MeetsOrExceeds };
  Watermark watermark = Watermark::Exceeds;
  /* SYSCTL bits among RSTA, RSTC, RSTD and INITA that, once written, never
     clear: a controller whose reset or initialisation never ends. */
  uint32_t heldSysctl = 0;
  /* PRSSTAT[SDSTB] never sets: an SD clock that never becomes stable. */
  bool clockNeverStable = false;
  /* From the environment: ORVANEL_VK60F_WATERMARK=exceeds|meets,
     ORVANEL_VK60F_SDHC_HOLD=a comma list of rsta, rstc, rstd, inita, sdstb.
     A value it does not know goes into *error. */
  static SdhcSettings FromEnvironment(std::string *error);
};

class Sdhc final : public Block {
public:
  /* Card timing, as the simulated board's controller takes it. */
  struct Timing {
    uint32_t readAccessUs = 100; /* first data bit after a read command */
    uint32_t programUs = 500;    /* programming busy time of a written block */
  };
  using Counters = simsd::SlotCounters;

  Sdhc(Board &board, const Placement &place, const Clocks &clocks, Gpio &gpio);
  bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) override;
  bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) override;
  uint64_t Advance(uint64_t now) override;
  void Reset() override;

  // The slot.
  void LoadCard(std::unique_ptr<simsd::BlockStore> store, const simsd::CardConfig &config);
  void UnloadCard();
  bool InsertCard();
  void RemoveCard();
  bool CardInSlot() const { return inSlot_; }
  simsd::SdCard *Card() { return card_.get(); }

  void SetSettings(const SdhcSettings &s) { settings_ = s; }
  const SdhcSettings &Settings() const { return settings_; }
  void SetTiming(bool on) { timing_ = on; }
  bool TimingOn() const { return timing_; }
  void SetTimingParams(const Timing &t) { params_ = t; }
  /* The card is pulled out as the (skip + 1)-th next data block starts moving. */
  void RemoveDuringTransfer(unsigned skip) { removeSkip_ = static_cast<int>(skip); }
  void ClearFaults();
  Counters Stats() const { return counters_; }
  void ResetStats() { counters_ = Counters{}; }

  /* The SD clock (0 while stopped) and the data bus width in bits. */
  uint32_t SdClockHz() const;
  unsigned BusWidth() const;

private:
  /* Checks an access (width, alignment, clock gate) and advances to now. */
  bool TakeAccess(uint32_t offset);
  enum class Phase {
    Idle,
    R1bBusy,      /* R1b without data: DAT0 held low; its end raises nothing */
    StopBusy,     /* the automatic CMD12's busy: its end completes the transfer */
    ReadAccess,   /* a read block's first bit not yet come */
    ReadStream,   /* a read block's words coming in */
    ReadDrain,    /* the whole block in the buffer (its CRC good) for DATPORT */
    WriteStream,  /* DATPORT filling the buffer while the words go out */
    WriteCrc,     /* the block's CRC and the card's CRC status */
    WriteProgram, /* the card programs the block */
    AutoStop,     /* the automatic CMD12 after the last block */
    DataTimeout,  /* the data never comes */
  };
  /* The controller's data buffer, in words. */
  static constexpr size_t kBufferWords = 128;

  uint32_t BaseHz() const;
  uint64_t SdClocks(uint64_t n) const; /* core cycles for N SD clocks (stalls: far future) */
  uint64_t Us(uint64_t us) const;
  uint64_t DataTimeoutCycles() const;
  bool CardThere() const { return inSlot_ && card_ != nullptr; }
  bool BusMatches() const;

  void SetStatus(uint32_t bits);
  void UpdateIrq();
  void StartCommand(uint64_t now);
  void FinishCommand(uint64_t now);
  void StartData(uint64_t now);
  void StartReadBlock(uint64_t now);
  void StartWriteBlock();
  void ReadArrived(uint64_t now);
  uint64_t WordIn(size_t k) const; /* when the first K words of a read block are in */
  size_t WordsIn(uint64_t now) const;
  void OfferRead(uint64_t now);
  uint64_t NextReadEvent() const;
  /* WML's read and write watermarks in words (at least 1), and the words
     waiting (read) or free (write) that reach a watermark of WML. */
  size_t ReadWatermark() const;
  size_t WriteWatermark() const;
  size_t WatermarkReach(size_t wml) const;
  void SendWords(uint64_t now);
  void OfferWrite();
  uint64_t NextWriteEvent() const;
  bool LinesGarbled() const;
  void DataDone(uint64_t now);
  void DataError(uint32_t bit, uint64_t now);
  void EndBlock(uint64_t now);
  bool BlockStartFault();
  void ResetCmdLine();
  void ResetDataLine();
  bool Held(uint32_t sysctlBit) const { return (heldNow_ & sysctlBit) != 0; }
  void ResetAll();
  uint32_t DataWord(size_t at) const;
  void PutDataWord(size_t at, uint32_t w);

  const Clocks &clocks_;
  Gpio &gpio_;

  // Registers.
  uint32_t dsaddr_, blkattr_, cmdarg_, xfertyp_, proctl_, sysctl_, irqstat_, irqstaten_, irqsigen_,
      wml_, vendor_, mmcboot_, adsaddr_, ac12err_;
  uint32_t cmdrsp_[4] = {};

  // The controller's work.
  /* The CMD line: a command and its response. */
  uint64_t cmdDue_ = UINT64_MAX;
  uint64_t cmdGeneration_ = 0;
  /* The data lines. */
  Phase phase_ = Phase::Idle;
  uint64_t due_ = UINT64_MAX;
  uint32_t dataXfertyp_ = 0; /* the flags of the command that started the transfer */
  bool cmdInhibit_ = false, datInhibit_ = false;
  bool waitClock_ = false; /* a command written while the SD clock is stopped */
  simsd::Response resp_;
  bool respTimeout_ = false;
  bool dataRead_ = false;
  uint32_t blocksLeft_ = 0;
  uint32_t blockSize_ = 0;
  std::vector<uint8_t> buf_;
  size_t words_ = 0;   /* words of the block */
  size_t moved_ = 0;   /* words of the block moved through DATPORT */
  size_t burst_ = 0;   /* words the open BREN/BWEN still covers */
  size_t sent_ = 0;    /* words of a written block gone out on the bus */
  uint64_t sendAt_ = 0; /* when the next word waiting in the buffer has gone out */
  uint64_t wordClocks_ = 0; /* SD clocks of one word on the bus */
  uint64_t t0_ = 0, tEnd_ = 0; /* a read block's first bit, and its end with the CRC checked */
  bool blockGood_ = false;
  bool bren_ = false, bwen_ = false;
  bool respGarbled_ = false;
  SdhcSettings settings_;
  uint32_t heldNow_ = 0; /* held SYSCTL bits written since */
  uint64_t stableAt_ = 0; /* SDSTB: the clock is stable from this cycle on */
  uint64_t initaUntil_ = 0;
  bool irqLevel_ = false;

  // The slot.
  std::unique_ptr<simsd::BlockStore> store_;
  std::unique_ptr<simsd::SdCard> card_;
  bool inSlot_ = false;
  uint64_t slotGeneration_ = 0;
  uint64_t transferGeneration_ = 0;
  bool timing_ = true;
  Timing params_;
  int removeSkip_ = -1;
  Counters counters_;
};

} // namespace vk60f
