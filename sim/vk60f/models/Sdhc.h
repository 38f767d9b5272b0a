/* The SD host controller (SDHC) with the board's SD slot: 32-bit registers;
   a command starts when XFERTYP is written and ends with its response in
   CMDRSP0..3 in the controller's layout (a long response without its CRC,
   shifted down by a byte); data moves through DATPORT under BREN/BWEN and
   the watermarks; PRSSTAT, PROCTL's bus width and endianness, SYSCTL's SD
   clock and resets; IRQSTAT write-1-to-clear, gated by IRQSTATEN and routed
   to IRQ 80 by IRQSIGEN. The card is the SD card model over a block store;
   bus time follows the SD clock and the bus width. */
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Block.h"
#include "BlockStore.h"
#include "Clocks.h"
#include "SdCard.h"

namespace vk60f {

class Gpio;

class Sdhc final : public Block {
public:
  static constexpr unsigned kIrq = 80;
  /* Card timing, as the simulated board's controller takes it. */
  struct Timing {
    uint32_t readAccessUs = 100; /* first data bit after a read command */
    uint32_t programUs = 500;    /* programming busy time of a written block */
  };
  struct Counters {
    uint64_t commands = 0, transfers = 0, blocksRead = 0, blocksWritten = 0;
  };

  Sdhc(Board &board, const Clocks &clocks, Gpio &gpio);
  bool Read(uint32_t offset, unsigned size, uint32_t &value) override;
  bool Write(uint32_t offset, unsigned size, uint32_t value) override;
  uint64_t Advance(uint64_t now) override;
  void Reset() override;

  // The slot.
  void LoadCard(std::unique_ptr<simsd::BlockStore> store, const simsd::CardConfig &config);
  void UnloadCard();
  bool InsertCard();
  void RemoveCard();
  bool CardInSlot() const { return inSlot_; }
  simsd::SdCard *Card() { return card_.get(); }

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
  bool TakeAccess(uint32_t offset, unsigned size);
  enum class Phase {
    Idle,
    Busy,         /* R1b without data: DAT0 held low */
    ReadBlock,    /* a block coming from the card */
    ReadDrain,    /* a block in the buffer for DATPORT */
    WriteFill,    /* DATPORT filling the buffer */
    WriteBlock,   /* a block going to the card, then its CRC status */
    WriteProgram, /* the card programs the block */
    AutoStop,     /* the automatic CMD12 after the last block */
    DataTimeout,  /* the data never comes */
  };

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
  void BufferReady();
  void DataDone(uint64_t now);
  void DataError(uint32_t bit, uint64_t now);
  void EndBlock(uint64_t now);
  bool BlockStartFault();
  void ResetCmdLine();
  void ResetDataLine();
  void ResetAll();
  uint32_t DataWord(size_t at) const;
  void PutDataWord(size_t at, uint32_t w);
  void NoteOnce(const std::string &what);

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
  size_t bufPos_ = 0; /* bytes of the block moved through DATPORT */
  size_t sinceWatermark_ = 0;
  bool bren_ = false, bwen_ = false;
  bool blockBad_ = false;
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
  std::set<std::string> noted_;
};

} // namespace vk60f
