/* The SD card protocol of the SDHC1 controller layer, written once for every
   board: which commands the controller's work sends, in which order, what
   each response means, and the card's bring-up. A pure state machine: the
   board's controller back end carries out one request at a time (a command,
   the data phase of the last command, or a change of its own clock or bus
   width) and hands the reply back with Next(), until the work is done.
   No heap, no blocking: the K60F runs it from its controller interrupt, the
   simulated board from its controller thread. */
#ifndef SD_PROTOCOL_H_
#define SD_PROTOCOL_H_

#include <stdint.h>

#include "SDHC1.h"
#include "SdCommands.h"

namespace sd {

/* The work the SDHC1 operations start. */
enum class Work : uint8_t { Reset, Detect, Select, CardInfo, HighSpeed, Width, Transfer };

constexpr uint16_t kMaxBuffers = 8;

struct Job {
  Work work = Work::Reset;
  LDD_SDHC_TCardInfo *info = nullptr; /* CardInfo: filled when done */
  uint8_t width = 1;                  /* Width: 1 or 4 */
  LDD_SDHC_TTransferOperation op = LDD_SDHC_READ;
  uint32_t address = 0; /* Transfer: card address of the first block */
  LDD_SDHC_TBufferDesc bufs[kMaxBuffers] = {};
  uint16_t count = 0;
};

enum class DataDir : uint8_t { None, Read, Write };

/* What the back end does next. */
struct Request {
  enum class Kind : uint8_t {
    InitClocks, /* the 80 initialisation clocks */
    Command,    /* send index/arg; a data phase (dir) follows if the card accepts */
    Data,       /* move the data phase of the last command */
    AbortData,  /* the card refused the command: drop its data phase */
    SetClock,   /* controller clock to list entry `value` */
    SetWidth,   /* controller bus width to `value` bits */
    Done,
  };
  Kind kind = Kind::Done;
  uint8_t index = 0;
  uint32_t arg = 0;
  Resp resp = Resp::None;
  DataDir dir = DataDir::None;
  uint8_t *buf = nullptr; /* data phase: len bytes */
  uint16_t len = 0;
  bool block = false; /* data phase of a card block (not a register) */
  uint8_t value = 0;
};

/* How a data phase ended, as the controller saw it. */
enum class DataStatus : uint8_t { Ok, Timeout, Crc, WriteError };

/* The back end's answer to a Command or Data request (ignored for the others). */
struct Reply {
  bool responded = false; /* a response arrived (always false for Resp::None) */
  bool crcError = false;  /* it arrived damaged (bad CRC, index or end bit) */
  uint32_t value = 0;     /* R1/R1b status, R3 OCR, R6/R7 argument field */
  uint8_t reg[16] = {};   /* R2: register bits 127..0, most significant byte first */
  DataStatus data = DataStatus::Ok;
};

struct Outcome {
  LDD_SDHC_TError error = LDD_SDHC_ERR_OK;
  uint32_t errorAddress = 0;
  bool inserted = false; /* raise SDHC1_OnCardInserted(SDHC1_CARD_ID) */
  bool removed = false;  /* raise SDHC1_OnCardRemoved(SDHC1_CARD_ID) */
};

class Protocol {
public:
  /* Forgets the card (controller reset). */
  void Reset();
  /* First request of the work. */
  Request Start(const Job &job);
  /* Next request, given the reply to the last one. */
  Request Next(const Reply &reply);
  /* The result once a request of kind Done came. */
  const Outcome &Result() const { return out_; }

  bool Detected() const { return detected_; }
  bool HighCapacity() const { return highCapacity_; }
  bool HighSpeedTiming() const { return highSpeedTiming_; }

private:
  /* What the protocol waits for: the reply to the request it handed out
     last. Next() acts on the reply according to it and hands out the next
     request, with the state that awaits that request's reply. */
  enum class Await : uint8_t {
    Nothing, /* no work started, or the work is done */
    /* Reset */
    InitClocks,
    GoIdle,
    /* Detect */
    IfCond,       /* interface condition: a version-1 card stays silent */
    OpCondPrefix, /* application prefix of an operating-condition poll */
    OpCond,       /* operating condition: busy, or ready with the capacity */
    Cid,
    RelativeAddr,
    /* Select */
    Selected,
    /* CardInfo */
    Deselected, /* the card-specific data is read in stand-by */
    Csd,
    Reselected,
    ScrPrefix,
    ScrCommand,
    ScrData,
    SwitchCheck, /* whether high speed is offered, without switching */
    SwitchCheckData,
    BlockLength,
    /* HighSpeed */
    Switch,
    SwitchData,
    FastClock,
    /* Width */
    WidthPrefix,
    WidthCommand,
    ControllerWidth,
    /* Transfer, one block after the other */
    BlockCommand,
    BlockData,
    BlockRefused, /* its data phase dropped */
    BlockStatus,  /* the card's status after a written or failed block */
    Stopped,      /* a card left waiting for (or sending) the block, stopped */
    /* CardInfo, HighSpeed: a register's data phase dropped after its command
       was refused; the work ends with the pending error */
    RegisterDataDropped,
  };

  Request DetectReply(const Reply &r);
  Request CardInfoReply(const Reply &r);
  Request HighSpeedReply(const Reply &r);
  Request WidthReply(const Reply &r);
  Request TransferReply(const Reply &r);
  Request EndOfNegotiation();
  Request SetBlockLength();
  Request BlockRequest();
  Request Expect(Await next, Request q);
  Request DropData(Await next, LDD_SDHC_TError pending);
  Request Finish(LDD_SDHC_TError e);
  static Request Command(Cmd c, uint32_t arg, Resp resp);
  static Request AppCommand(Acmd c, uint32_t arg, Resp resp);
  static Request WithData(Request q, DataDir dir, uint8_t *buf, uint16_t len, bool block);
  uint32_t Addressed() const { return static_cast<uint32_t>(rca_) << 16; }
  bool NextBlock();
  uint8_t *BlockPtr() const { return job_.bufs[desc_].DataPtr + offset_; }

  Job job_;
  Outcome out_;
  Await await_ = Await::Nothing;
  /* Card knowledge. */
  bool detected_ = false;
  uint16_t rca_ = 0;
  bool highCapacity_ = false;
  bool lowVoltage_ = false;
  bool highSpeedTiming_ = false;
  uint8_t cid_[16] = {};
  /* Work in progress. */
  bool version2_ = false;
  bool answered_ = false;
  uint16_t polls_ = 0;
  uint8_t csd_[16] = {};
  uint8_t scr_[kScrBytes] = {};
  uint8_t switchStatus_[kSwitchStatusBytes] = {};
  bool highSpeed_ = false;
  uint16_t desc_ = 0;
  uint32_t offset_ = 0;
  uint32_t address_ = 0;
  LDD_SDHC_TError pending_ = LDD_SDHC_ERR_OK;
};

/* Error of an R1 status (LDD_SDHC_ERR_TIMEOUT when there was no response). */
LDD_SDHC_TError R1Error(const Reply &r);
/* Bits hi..lo of a 128-bit register image, most significant byte first. */
uint32_t RegisterBits(const uint8_t reg[16], unsigned hi, unsigned lo);
/* The card description from its CID, CSD, SCR and capabilities. */
void DecodeCardInfo(const uint8_t cid[16], const uint8_t csd[16], const uint8_t scr[8],
                    bool highSpeed, bool highCapacity, bool lowVoltage, LDD_SDHC_TCardInfo *info);

} // namespace sd

#endif /* SD_PROTOCOL_H_ */
