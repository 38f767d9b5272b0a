/* The SD card protocol of the controller layer (see SdProtocol.h). Each work
   is a short sequence of requests; await_ names the request whose reply comes
   next, and the reply decides the request after it (and so the next state). */
#include "SdProtocol.h"

#include <string.h>

namespace sd {

namespace {

constexpr uint32_t kR1Errors = status::OutOfRange | status::AddressError | status::BlockLenError |
                               status::WpViolation | status::CardIsLocked |
                               status::LockUnlockFailed | status::CardEccFailed | status::CcError |
                               status::Error;

Request Simple(Request::Kind k, uint8_t value = 0) {
  Request q;
  q.kind = k;
  q.value = value;
  return q;
}

} // namespace

uint32_t RegisterBits(const uint8_t reg[16], unsigned hi, unsigned lo) {
  uint32_t v = 0;
  for (unsigned bit = hi + 1; bit-- > lo;)
    v = (v << 1) | ((reg[15 - bit / 8] >> (bit % 8)) & 1u);
  return v;
}

LDD_SDHC_TError R1Error(const Reply &r) {
  if (!r.responded)
    return LDD_SDHC_ERR_TIMEOUT;
  if (r.crcError)
    return LDD_SDHC_ERR_COMMAND_CRC;
  const uint32_t e = r.value & kR1Errors;
  if (e == 0)
    return LDD_SDHC_ERR_OK;
  if (e & status::OutOfRange)
    return LDD_SDHC_ERR_ADDRESS_OUT_OF_RANGE;
  if (e & status::AddressError)
    return LDD_SDHC_ERR_ADDRESS_MISALIGNED;
  if (e & status::BlockLenError)
    return LDD_SDHC_ERR_BLOCK_LEN_ERROR;
  if (e & status::WpViolation)
    return LDD_SDHC_ERR_WP_VIOLATION;
  if (e & status::CardIsLocked)
    return LDD_SDHC_ERR_CARD_IS_LOCKED;
  return LDD_SDHC_ERR_CARD_FAILURE;
}

void DecodeCardInfo(const uint8_t cid[16], const uint8_t csd[16], const uint8_t scr[8],
                    bool highSpeed, bool highCapacity, bool lowVoltage, LDD_SDHC_TCardInfo *info) {
  LDD_SDHC_TCardInfo ci{};
  ci.Type = LDD_SDHC_SD;
  const uint32_t ccc = RegisterBits(csd, 95, 84);
  ci.BlockLength = static_cast<uint16_t>(1u << RegisterBits(csd, 83, 80));
  if (RegisterBits(csd, 127, 126) == 1) // version 2: C_SIZE counts 512 KiB units
    ci.BlockCount = (RegisterBits(csd, 69, 48) + 1) * 1024u;
  else
    ci.BlockCount = (RegisterBits(csd, 73, 62) + 1) << (RegisterBits(csd, 49, 47) + 2);
  const uint8_t widths = scr[1] & 0x0F;
  ci.Caps.DataWidths = static_cast<uint8_t>(((widths & 0x1) ? LDD_SDHC_CARD_DATA_WIDTH_1_BIT : 0) |
                                            ((widths & 0x4) ? LDD_SDHC_CARD_DATA_WIDTH_4_BIT : 0));
  ci.Caps.Operations = static_cast<uint8_t>((ccc >> 2) & 0xFF);
  ci.Caps.HighSpeed = highSpeed;
  ci.Caps.HighCapacity = highCapacity;
  ci.Caps.LowVoltage = lowVoltage;
  ci.Read.MaxBlockLength = ci.BlockLength;
  ci.Read.Misalign = RegisterBits(csd, 77, 77);
  ci.Read.PartialBlocks = RegisterBits(csd, 79, 79);
  ci.Write.MaxBlockLength = static_cast<uint16_t>(1u << RegisterBits(csd, 25, 22));
  ci.Write.Misalign = RegisterBits(csd, 78, 78);
  ci.Write.PartialBlocks = RegisterBits(csd, 21, 21);
  ci.Erase.BlockErase = RegisterBits(csd, 46, 46);
  ci.Erase.SectorSize = RegisterBits(csd, 45, 39) + 1;
  ci.Erase.ErasedValue = (scr[1] & 0x80) ? 0xFF : 0x00;
  ci.WriteProtect.GroupEnabled = RegisterBits(csd, 31, 31);
  ci.WriteProtect.GroupSize = RegisterBits(csd, 38, 32) + 1;
  ci.WriteProtect.Permanent = RegisterBits(csd, 13, 13);
  ci.WriteProtect.Temporary = RegisterBits(csd, 12, 12);
  ci.Identity.ManufacturerId = static_cast<uint8_t>(RegisterBits(cid, 127, 120));
  ci.Identity.OemId = static_cast<uint16_t>(RegisterBits(cid, 119, 104));
  ci.Identity.SerialNumber = RegisterBits(cid, 55, 24);
  ci.Identity.Date = static_cast<uint16_t>(RegisterBits(cid, 19, 8));
  *info = ci;
}

void Protocol::Reset() {
  detected_ = false;
  rca_ = 0;
  highCapacity_ = false;
  lowVoltage_ = false;
  highSpeedTiming_ = false;
  memset(cid_, 0, sizeof cid_);
}

Request Protocol::Command(Cmd c, uint32_t arg, Resp resp) {
  Request q;
  q.kind = Request::Kind::Command;
  q.index = Index(c);
  q.arg = arg;
  q.resp = resp;
  return q;
}

Request Protocol::AppCommand(Acmd c, uint32_t arg, Resp resp) {
  Request q;
  q.kind = Request::Kind::Command;
  q.index = Index(c);
  q.arg = arg;
  q.resp = resp;
  return q;
}

Request Protocol::WithData(Request q, DataDir dir, uint8_t *buf, uint16_t len, bool block) {
  q.dir = dir;
  q.buf = buf;
  q.len = len;
  q.block = block;
  return q;
}

Request Protocol::Expect(Await next, Request q) {
  await_ = next;
  return q;
}

/* The card refused the command of a data phase: the phase is dropped, and the
   work ends with `pending` (or goes on, for a written block) once it is. */
Request Protocol::DropData(Await next, LDD_SDHC_TError pending) {
  pending_ = pending;
  return Expect(next, Simple(Request::Kind::AbortData));
}

Request Protocol::Finish(LDD_SDHC_TError e) {
  out_.error = e;
  return Expect(Await::Nothing, Simple(Request::Kind::Done));
}

Request Protocol::Start(const Job &job) {
  job_ = job;
  out_ = Outcome{};
  pending_ = LDD_SDHC_ERR_OK;
  desc_ = 0;
  offset_ = 0;
  address_ = job.address;
  switch (job.work) {
  case Work::Reset:
    return Expect(Await::InitClocks, Simple(Request::Kind::InitClocks));
  case Work::Detect:
    detected_ = false;
    return Expect(Await::IfCond, Command(Cmd::SendIfCond, kIfCondCheck, Resp::R7));
  case Work::Select:
    return Expect(Await::Selected, Command(Cmd::SelectCard, Addressed(), Resp::R1b));
  case Work::CardInfo: // the CSD is read in stand-by
    return Expect(Await::Deselected, Command(Cmd::SelectCard, 0, Resp::None));
  case Work::HighSpeed:
    return Expect(Await::Switch, WithData(Command(Cmd::SwitchFunc, kSwitchSetHighSpeed, Resp::R1),
                                          DataDir::Read, switchStatus_, kSwitchStatusBytes, false));
  case Work::Width:
    return Expect(Await::WidthPrefix, Command(Cmd::AppCmd, Addressed(), Resp::R1));
  case Work::Transfer:
    if (job_.count == 0)
      return Finish(LDD_SDHC_ERR_OK);
    return BlockRequest();
  }
  return Finish(LDD_SDHC_ERR_INTERNAL_FAILURE);
}

Request Protocol::Next(const Reply &r) {
  switch (await_) {
  case Await::Nothing:
    return Simple(Request::Kind::Done); // nothing was asked: the outcome stands
  case Await::InitClocks:
    return Expect(Await::GoIdle, Command(Cmd::GoIdleState, 0, Resp::None));
  case Await::GoIdle:
    return Finish(LDD_SDHC_ERR_OK);
  case Await::IfCond:
  case Await::OpCondPrefix:
  case Await::OpCond:
  case Await::Cid:
  case Await::RelativeAddr:
    return DetectReply(r);
  case Await::Selected:
    if (!r.responded) { // the card has gone
      out_.removed = true;
      return Finish(LDD_SDHC_ERR_TIMEOUT);
    }
    return Finish(R1Error(r));
  case Await::Deselected:
  case Await::Csd:
  case Await::Reselected:
  case Await::ScrPrefix:
  case Await::ScrCommand:
  case Await::ScrData:
  case Await::SwitchCheck:
  case Await::SwitchCheckData:
  case Await::BlockLength:
    return CardInfoReply(r);
  case Await::Switch:
  case Await::SwitchData:
  case Await::FastClock:
    return HighSpeedReply(r);
  case Await::WidthPrefix:
  case Await::WidthCommand:
  case Await::ControllerWidth:
    return WidthReply(r);
  case Await::BlockCommand:
  case Await::BlockData:
  case Await::BlockRefused:
  case Await::BlockStatus:
  case Await::Stopped:
    return TransferReply(r);
  case Await::RegisterDataDropped:
    return Finish(pending_);
  }
  return Finish(LDD_SDHC_ERR_INTERNAL_FAILURE);
}

Request Protocol::DetectReply(const Reply &r) {
  switch (await_) {
  case Await::IfCond:
    if (r.responded && (r.crcError || (r.value & 0xFFFu) != kIfCondCheck))
      return Finish(r.crcError ? LDD_SDHC_ERR_COMMAND_CRC : LDD_SDHC_ERR_NOT_SUPPORTED);
    version2_ = r.responded; // a version-1 card stays silent
    answered_ = false;
    polls_ = 0;
    return Expect(Await::OpCondPrefix, Command(Cmd::AppCmd, 0, Resp::R1));
  case Await::OpCondPrefix:
    // The status of this CMD55 may carry ILLEGAL_COMMAND from a version-1
    // card's silence on CMD8: not a failure.
    if (!r.responded)
      return EndOfNegotiation();
    answered_ = true;
    return Expect(Await::OpCond,
                  AppCommand(Acmd::SdSendOpCond, kOcrWindow | (version2_ ? kOcrHcs : 0), Resp::R3));
  case Await::OpCond:
    if (!r.responded)
      return EndOfNegotiation();
    if ((r.value & kOcrBusyDone) == 0) {
      if (++polls_ >= SDHC1_VOLT_VALID_RETRY_COUNT)
        return EndOfNegotiation();
      return Expect(Await::OpCondPrefix, Command(Cmd::AppCmd, 0, Resp::R1));
    }
    highCapacity_ = (r.value & kOcrHcs) != 0;
    lowVoltage_ = (r.value & kOcrLowVoltage) != 0;
    return Expect(Await::Cid, Command(Cmd::AllSendCid, 0, Resp::R2));
  case Await::Cid:
    if (!r.responded)
      return Finish(LDD_SDHC_ERR_TIMEOUT);
    if (r.crcError)
      return Finish(LDD_SDHC_ERR_COMMAND_CRC);
    memcpy(csd_, r.reg, sizeof csd_); // the CID, kept until the card has an address
    return Expect(Await::RelativeAddr, Command(Cmd::SendRelativeAddr, 0, Resp::R6));
  case Await::RelativeAddr:
    if (!r.responded)
      return Finish(LDD_SDHC_ERR_TIMEOUT);
    if (r.crcError)
      return Finish(LDD_SDHC_ERR_COMMAND_CRC);
    memcpy(cid_, csd_, sizeof cid_);
    rca_ = static_cast<uint16_t>(r.value >> 16);
    detected_ = true;
    highSpeedTiming_ = false;
    out_.inserted = true;
    return Finish(LDD_SDHC_ERR_OK);
  default:
    return Finish(LDD_SDHC_ERR_INTERNAL_FAILURE);
  }
}

/* The operating-condition negotiation ended without a ready card: no card
   when nothing ever answered, a card that did not come up otherwise. */
Request Protocol::EndOfNegotiation() {
  return Finish(answered_ ? LDD_SDHC_ERR_TIMEOUT : LDD_SDHC_ERR_OK);
}

Request Protocol::CardInfoReply(const Reply &r) {
  switch (await_) {
  case Await::Deselected:
    return Expect(Await::Csd, Command(Cmd::SendCsd, Addressed(), Resp::R2));
  case Await::Csd:
    // Selected again whatever came, so the card is left in the transfer state.
    pending_ = !r.responded ? LDD_SDHC_ERR_TIMEOUT
               : r.crcError ? LDD_SDHC_ERR_COMMAND_CRC
                            : LDD_SDHC_ERR_OK;
    memcpy(csd_, r.reg, sizeof csd_);
    return Expect(Await::Reselected, Command(Cmd::SelectCard, Addressed(), Resp::R1b));
  case Await::Reselected:
    if (!r.responded)
      return Finish(LDD_SDHC_ERR_TIMEOUT);
    if (pending_ != LDD_SDHC_ERR_OK)
      return Finish(pending_);
    return Expect(Await::ScrPrefix, Command(Cmd::AppCmd, Addressed(), Resp::R1));
  case Await::ScrPrefix:
    if (!r.responded)
      return Finish(LDD_SDHC_ERR_TIMEOUT);
    return Expect(Await::ScrCommand, WithData(AppCommand(Acmd::SendScr, 0, Resp::R1), DataDir::Read,
                                              scr_, kScrBytes, false));
  case Await::ScrCommand:
    if (R1Error(r) != LDD_SDHC_ERR_OK)
      return DropData(Await::RegisterDataDropped, LDD_SDHC_ERR_TIMEOUT);
    return Expect(Await::ScrData, Simple(Request::Kind::Data));
  case Await::ScrData:
    if (r.data != DataStatus::Ok)
      return Finish(LDD_SDHC_ERR_TIMEOUT);
    highSpeed_ = false;
    if ((scr_[0] & 0x0F) >= 1 && (RegisterBits(csd_, 95, 84) & (1u << 10))) {
      // SD_SPEC 1.10 or later with the switch class: ask, without switching,
      // whether high speed is offered.
      return Expect(Await::SwitchCheck,
                    WithData(Command(Cmd::SwitchFunc, kSwitchCheckHighSpeed, Resp::R1),
                             DataDir::Read, switchStatus_, kSwitchStatusBytes, false));
    }
    return SetBlockLength();
  case Await::SwitchCheck:
    if (R1Error(r) != LDD_SDHC_ERR_OK)
      return DropData(Await::RegisterDataDropped, LDD_SDHC_ERR_TIMEOUT);
    return Expect(Await::SwitchCheckData, Simple(Request::Kind::Data));
  case Await::SwitchCheckData:
    if (r.data != DataStatus::Ok)
      return Finish(LDD_SDHC_ERR_TIMEOUT);
    highSpeed_ = (switchStatus_[13] & 0x02) != 0;
    return SetBlockLength();
  case Await::BlockLength: {
    const LDD_SDHC_TError e = R1Error(r);
    if (e != LDD_SDHC_ERR_OK)
      return Finish(e);
    DecodeCardInfo(cid_, csd_, scr_, highSpeed_, highCapacity_, lowVoltage_, job_.info);
    return Finish(LDD_SDHC_ERR_OK);
  }
  default:
    return Finish(LDD_SDHC_ERR_INTERNAL_FAILURE);
  }
}

/* Last step of the card information: a standard-capacity card gets the
   512-byte block length; a high-capacity card has it fixed. */
Request Protocol::SetBlockLength() {
  if (highCapacity_) {
    DecodeCardInfo(cid_, csd_, scr_, highSpeed_, highCapacity_, lowVoltage_, job_.info);
    return Finish(LDD_SDHC_ERR_OK);
  }
  return Expect(Await::BlockLength, Command(Cmd::SetBlockLen, kBlockSize, Resp::R1));
}

Request Protocol::HighSpeedReply(const Reply &r) {
  switch (await_) {
  case Await::Switch:
    if (R1Error(r) != LDD_SDHC_ERR_OK)
      return DropData(Await::RegisterDataDropped, LDD_SDHC_ERR_TIMEOUT);
    return Expect(Await::SwitchData, Simple(Request::Kind::Data));
  case Await::SwitchData:
    if (r.data != DataStatus::Ok)
      return Finish(LDD_SDHC_ERR_TIMEOUT);
    if ((switchStatus_[16] & 0x0F) != 1) // function group 1 did not switch to high speed
      return Finish(LDD_SDHC_ERR_NOT_SUPPORTED);
    highSpeedTiming_ = true;
    // The clock goes up only after the whole status block has arrived.
    return Expect(Await::FastClock, Simple(Request::Kind::SetClock, SDHC1_BUS_CLOCK_41_94304MHz));
  case Await::FastClock:
    return Finish(LDD_SDHC_ERR_OK);
  default:
    return Finish(LDD_SDHC_ERR_INTERNAL_FAILURE);
  }
}

Request Protocol::WidthReply(const Reply &r) {
  switch (await_) {
  case Await::WidthPrefix:
    if (!r.responded)
      return Finish(LDD_SDHC_ERR_TIMEOUT);
    return Expect(
        Await::WidthCommand,
        AppCommand(Acmd::SetBusWidth, job_.width == 4 ? kBusWidth4 : kBusWidth1, Resp::R1));
  case Await::WidthCommand: {
    const LDD_SDHC_TError e = R1Error(r);
    if (e != LDD_SDHC_ERR_OK)
      return Finish(e);
    return Expect(Await::ControllerWidth, Simple(Request::Kind::SetWidth, job_.width));
  }
  case Await::ControllerWidth:
    return Finish(LDD_SDHC_ERR_OK);
  default:
    return Finish(LDD_SDHC_ERR_INTERNAL_FAILURE);
  }
}

bool Protocol::NextBlock() {
  offset_ += kBlockSize;
  if (offset_ >= job_.bufs[desc_].Size) {
    ++desc_;
    offset_ = 0;
  }
  address_ += highCapacity_ ? 1u : kBlockSize;
  return desc_ < job_.count;
}

/* The command of the block at address_. */
Request Protocol::BlockRequest() {
  const bool write = job_.op == LDD_SDHC_WRITE;
  out_.errorAddress = address_;
  return Expect(
      Await::BlockCommand,
      WithData(Command(write ? Cmd::WriteBlock : Cmd::ReadSingleBlock, address_, Resp::R1),
               write ? DataDir::Write : DataDir::Read, BlockPtr(), kBlockSize, true));
}

Request Protocol::TransferReply(const Reply &r) {
  const bool write = job_.op == LDD_SDHC_WRITE;
  switch (await_) {
  case Await::BlockCommand: {
    const LDD_SDHC_TError e = R1Error(r);
    if (e != LDD_SDHC_ERR_OK) // refused, or its answer lost: no data phase follows
      return DropData(Await::BlockRefused, e);
    return Expect(Await::BlockData, Simple(Request::Kind::Data));
  }
  case Await::BlockRefused:
    // A write whose answer arrived damaged may have been taken: the card's
    // status tells (and a card left waiting for the block is stopped).
    if (write)
      return Expect(Await::BlockStatus, Command(Cmd::SendStatus, Addressed(), Resp::R1));
    return Finish(pending_);
  case Await::BlockData:
    pending_ = r.data == DataStatus::Ok        ? LDD_SDHC_ERR_OK
               : r.data == DataStatus::Timeout ? LDD_SDHC_ERR_TIMEOUT
               : r.data == DataStatus::Crc     ? LDD_SDHC_ERR_DATA_CRC
                                               : LDD_SDHC_ERR_CARD_FAILURE;
    if (write) {
      // The card's status after every written block, also after a refused
      // one: it reports a programming error there, and an error left unread
      // would fail the next, unrelated command.
      return Expect(Await::BlockStatus, Command(Cmd::SendStatus, Addressed(), Resp::R1));
    }
    if (pending_ != LDD_SDHC_ERR_OK)
      return Finish(pending_);
    break;
  case Await::BlockStatus: {
    if (pending_ != LDD_SDHC_ERR_OK) {
      // A card still waiting for the block (or sending) goes back to the
      // transfer state, so the next command finds it there.
      const uint32_t state = (r.value & status::StateMask) >> status::StateShift;
      if (r.responded && (state == kStateRcv || state == kStateData))
        return Expect(Await::Stopped, Command(Cmd::StopTransmission, 0, Resp::R1b));
      return Finish(pending_);
    }
    const LDD_SDHC_TError e = R1Error(r);
    if (e != LDD_SDHC_ERR_OK)
      return Finish(e);
    break;
  }
  case Await::Stopped:
    return Finish(pending_);
  default:
    return Finish(LDD_SDHC_ERR_INTERNAL_FAILURE);
  }
  // The block has moved: on to the next one.
  if (!NextBlock())
    return Finish(LDD_SDHC_ERR_OK);
  return BlockRequest();
}

} // namespace sd
