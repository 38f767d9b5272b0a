/* SD memory card model: card states, command legality, registers, addressing
   and data phases of the SD bus protocol. */
#include "SdCard.h"

#include <algorithm>
#include <cstring>

namespace simsd {

uint8_t Crc7(const uint8_t *data, size_t len) {
  uint8_t crc = 0;
  for (size_t i = 0; i < len; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      uint8_t in = static_cast<uint8_t>(((data[i] >> bit) & 1u) ^ ((crc >> 6) & 1u));
      crc = static_cast<uint8_t>((crc << 1) & 0x7Fu);
      if (in)
        crc ^= 0x09u;
    }
  }
  return crc;
}

uint16_t Crc16(const uint8_t *data, size_t len) {
  uint16_t crc = 0;
  for (size_t i = 0; i < len; ++i) {
    crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
    for (int b = 0; b < 8; ++b) {
      crc = (crc & 0x8000u) ? static_cast<uint16_t>((crc << 1) ^ 0x1021u)
                            : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

namespace {

constexpr uint32_t kVoltageWindow = 0x00FF8000u; // 2.7-3.6 V
constexpr uint32_t kOcrLowVoltage = 1u << 7;
constexpr uint32_t kOcrReady = 1u << 31;
constexpr uint32_t kOcrCcs = 1u << 30;
constexpr uint64_t kHcUnit = 512u * 1024u; // high-capacity size unit

/* Sets bits hi..lo of a 128-bit register image (byte 0 = bits 127..120). */
void SetBits(std::array<uint8_t, 16> &reg, unsigned hi, unsigned lo, uint32_t value) {
  for (unsigned bit = lo; bit <= hi; ++bit) {
    unsigned byte = 15 - bit / 8;
    uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    if ((value >> (bit - lo)) & 1u) {
      reg[byte] |= mask;
    } else {
      reg[byte] &= static_cast<uint8_t>(~mask);
    }
  }
}

void SealRegister(std::array<uint8_t, 16> &reg) {
  reg[15] = static_cast<uint8_t>((Crc7(reg.data(), 15) << 1) | 1u);
}

bool InClass(uint16_t ccc, unsigned cls) { return (ccc >> cls) & 1u; }

bool IdentificationMode(CardState s) {
  return s == CardState::Idle || s == CardState::Ready || s == CardState::Ident;
}

} // namespace

SdCard::SdCard(BlockStore &store, const CardConfig &config) : store_(store), cfg_(config) {
  if (cfg_.ccc == 0) {
    // Typical cards: classes 0, 2, 4, 5, 7, 8, 10, and 6 on standard capacity.
    cfg_.ccc = cfg_.highCapacity ? 0x5B5 : 0x5F5;
  }
  const uint64_t size = store_.Size();
  if (cfg_.highCapacity) {
    capacity_ = (size / kHcUnit) * kHcUnit;
  } else {
    // Largest capacity that (C_SIZE + 1) * 2^(C_SIZE_MULT + 2) * 2^READ_BL_LEN can
    // state within the image: 512-byte blocks as long as they reach, then 1024, 2048.
    capacity_ = 0;
    for (uint8_t bl = 9; bl <= 11 && capacity_ == 0; ++bl) {
      const uint64_t blocks = size >> bl;
      for (unsigned mult = 0; mult < 8; ++mult) {
        const uint64_t m = 4ull << mult;
        const uint64_t units = blocks / m;
        if (units >= 1 && units <= 4096) {
          readBlLen_ = bl;
          capacity_ = (units * m) << bl;
          break;
        }
      }
    }
  }
  PowerCycle();
}

void SdCard::BuildRegisters() {
  cid_.fill(0);
  SetBits(cid_, 127, 120, 0x7E);             // MID
  SetBits(cid_, 119, 104, ('Z' << 8) | 'Z'); // OID
  const char pnm[] = "SIMSD";
  for (unsigned i = 0; i < 5; ++i)
    SetBits(cid_, 103 - 8 * i, 96 - 8 * i, static_cast<uint8_t>(pnm[i]));
  SetBits(cid_, 63, 56, 0x10);           // PRV 1.0
  SetBits(cid_, 55, 24, cfg_.serial);    // PSN
  SetBits(cid_, 19, 8, (24u << 4) | 6u); // June 2024
  SealRegister(cid_);

  csd_.fill(0);
  const uint8_t tranSpeed = highSpeedOn_ ? 0x5A : 0x32;
  if (cfg_.highCapacity) {
    SetBits(csd_, 127, 126, 1);
    SetBits(csd_, 119, 112, 0x0E); // TAAC 1 ms
    SetBits(csd_, 103, 96, tranSpeed);
    SetBits(csd_, 95, 84, cfg_.ccc);
    SetBits(csd_, 83, 80, 9);
    SetBits(csd_, 69, 48, static_cast<uint32_t>(capacity_ / kHcUnit - 1));
    SetBits(csd_, 46, 46, 1);    // ERASE_BLK_EN
    SetBits(csd_, 45, 39, 0x7F); // SECTOR_SIZE
    SetBits(csd_, 28, 26, 2);    // R2W_FACTOR
    SetBits(csd_, 25, 22, 9);
  } else {
    uint64_t blocks = capacity_ >> readBlLen_;
    // capacity_ was made of units * (4 << mult) with the smallest fitting mult.
    unsigned mult = 0;
    while (mult < 7 && blocks / (4ull << mult) > 4096)
      ++mult;
    const uint32_t cSize = static_cast<uint32_t>(blocks / (4ull << mult) - 1);
    SetBits(csd_, 127, 126, 0);
    SetBits(csd_, 119, 112, 0x26); // TAAC 1.5 ms
    SetBits(csd_, 103, 96, tranSpeed);
    SetBits(csd_, 95, 84, cfg_.ccc);
    SetBits(csd_, 83, 80, readBlLen_);
    SetBits(csd_, 79, 79, 1); // READ_BL_PARTIAL
    SetBits(csd_, 73, 62, cSize);
    SetBits(csd_, 61, 59, 7); // 100 mA
    SetBits(csd_, 58, 56, 6); // 80 mA
    SetBits(csd_, 55, 53, 7);
    SetBits(csd_, 52, 50, 6);
    SetBits(csd_, 49, 47, mult);
    SetBits(csd_, 46, 46, 1);    // ERASE_BLK_EN
    SetBits(csd_, 45, 39, 0x1F); // SECTOR_SIZE
    SetBits(csd_, 38, 32, 0x7F); // WP_GRP_SIZE
    SetBits(csd_, 31, 31, 1);    // WP_GRP_ENABLE
    SetBits(csd_, 28, 26, 4);    // R2W_FACTOR
    SetBits(csd_, 25, 22, readBlLen_);
    SetBits(csd_, 14, 14, 1); // COPY
  }
  SealRegister(csd_);
}

std::array<uint8_t, 8> SdCard::Scr() const {
  const bool switchClass = InClass(cfg_.ccc, 10);
  std::array<uint8_t, 8> scr{};
  scr[0] = switchClass ? 0x02 : 0x00; // SCR_STRUCTURE 0, SD_SPEC 2.00 when CMD6 exists
  scr[1] = static_cast<uint8_t>(((cfg_.highCapacity ? 3u : 2u) << 4) | 0x1u |
                                (cfg_.fourBitBus ? 0x4u : 0u));
  return scr;
}

uint32_t SdCard::Ocr() const {
  uint32_t ocr = kVoltageWindow;
  if (cfg_.lowVoltage && cmd8Accepted_)
    ocr |= kOcrLowVoltage;
  if (ready_) {
    ocr |= kOcrReady;
    if (cfg_.highCapacity)
      ocr |= kOcrCcs;
  }
  return ocr;
}

void SdCard::Reset() {
  state_ = CardState::Idle;
  rca_ = 0;
  appCmd_ = false;
  prevErrors_ = 0;
  pendingErrors_ = 0;
  cmd8Accepted_ = false;
  initStarted_ = false;
  hcs_ = false;
  initPolls_ = 0;
  ready_ = false;
  wideBus_ = false;
  highSpeedOn_ = false;
  blockLen_ = 512;
  dataDir_ = DataDir::None;
  dataLen_ = 0;
  multiple_ = false;
  regData_.clear();
  programPending_ = false; // a write in progress is abandoned
  BuildRegisters();
}

void SdCard::PowerCycle() {
  nextRca_ = static_cast<uint16_t>(cfg_.serial & 0xFFFFu);
  Reset();
}

bool SdCard::TakeFault(Fault kind, int command, int64_t sector) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->kind != kind)
      continue;
    if (it->command >= 0 && it->command != command)
      continue;
    if (it->sector >= 0 && it->sector != sector)
      continue;
    if (it->skip > 0) {
      --it->skip;
      return false;
    }
    if (it->times > 0 && --it->times == 0)
      faults_.erase(it);
    return true;
  }
  return false;
}

Response SdCard::R1(uint32_t extra) {
  Response r;
  r.type = RespType::R1;
  r.value = prevErrors_ | pendingErrors_ | extra |
            (static_cast<uint32_t>(CurrentState()) << status::StateShift);
  if (!Busy())
    r.value |= status::ReadyForData;
  prevErrors_ = 0;
  pendingErrors_ = 0;
  return r;
}

Response SdCard::Illegal() {
  // Silent: no response, no state change; reported in the next response.
  prevErrors_ |= status::IllegalCommand;
  return Response{};
}

Response SdCard::Command(uint8_t index, uint32_t arg) {
  ++counters_.commands;
  if (state_ == CardState::Ina)
    return Response{};
  if (TakeFault(Fault::NoResponse, index, -1))
    return Response{}; // never reached the card
  const bool app = appCmd_;
  appCmd_ = false; // covers exactly this command
  if (index == sd::Index(sd::Cmd::GoIdleState)) {
    Reset();
    return Response{};
  }
  if (app) {
    bool handled = true;
    Response r = HandleApp(index, arg, &handled);
    if (handled)
      return r;
  }
  return HandleRegular(index, arg);
}

Response SdCard::HandleApp(uint8_t index, uint32_t arg, bool *handled) {
  if (!InClass(cfg_.ccc, 8))
    return Illegal();
  switch (static_cast<sd::Acmd>(index)) {
  case sd::Acmd::SetBusWidth: { // SET_BUS_WIDTH
    if (state_ != CardState::Tran)
      return Illegal();
    const uint32_t w = arg & 3u;
    if (w != 0 && !(w == 2 && cfg_.fourBitBus))
      return Illegal();
    Response r = R1(status::AppCmd);
    wideBus_ = (w == 2);
    return r;
  }
  case sd::Acmd::SdStatus: { // SD_STATUS
    if (state_ != CardState::Tran)
      return Illegal();
    Response r = R1(status::AppCmd);
    regData_.assign(64, 0);
    regData_[0] = wideBus_ ? 0x80 : 0x00;
    regData_[8] = 2;     // speed class 4
    regData_[10] = 0x90; // AU 4 MB
    state_ = CardState::Data;
    dataDir_ = DataDir::ToHost;
    dataLen_ = 64;
    multiple_ = false;
    return r;
  }
  case sd::Acmd::SdSendOpCond: { // SD_SEND_OP_COND
    if (state_ != CardState::Idle)
      return Illegal();
    const uint32_t window = arg & 0x00FFFFFFu;
    Response r;
    r.type = RespType::R3;
    if (window == 0) { // inquiry: report the OCR, start nothing
      r.value = Ocr();
      return r;
    }
    if ((window & kVoltageWindow) == 0) {
      state_ = CardState::Ina;
      return Response{};
    }
    if (!initStarted_) {
      initStarted_ = true;
      hcs_ = (arg >> 30) & 1u;
    }
    ++initPolls_;
    // A high-capacity card that was not offered HCS after a valid CMD8 stays busy.
    const bool canFinish = !cfg_.initNeverReady && (!cfg_.highCapacity || (hcs_ && cmd8Accepted_));
    if (canFinish && initPolls_ > cfg_.initBusyPolls) {
      ready_ = true;
      state_ = CardState::Ready;
    }
    r.value = Ocr();
    return r;
  }
  case sd::Acmd::SendScr: { // SEND_SCR
    if (state_ != CardState::Tran)
      return Illegal();
    Response r = R1(status::AppCmd);
    const auto scr = Scr();
    regData_.assign(scr.begin(), scr.end());
    state_ = CardState::Data;
    dataDir_ = DataDir::ToHost;
    dataLen_ = 8;
    multiple_ = false;
    return r;
  }
  default:
    *handled = false; // no application meaning: runs as the regular command
    return Response{};
  }
}

void SdCard::BuildSwitchStatus(uint32_t arg) {
  const bool mode = (arg >> 31) & 1u;
  regData_.assign(64, 0);
  uint8_t sel[6];
  bool ok = true;
  for (unsigned g = 0; g < 6; ++g) {
    const unsigned fn = (arg >> (4 * g)) & 0xFu;
    const unsigned current = (g == 0 && highSpeedOn_) ? 1u : 0u;
    if (fn == 0xF) {
      sel[g] = static_cast<uint8_t>(current);
    } else if (fn == 0 || (g == 0 && fn == 1 && cfg_.highSpeed)) {
      sel[g] = static_cast<uint8_t>(fn);
    } else {
      sel[g] = 0xF;
      ok = false;
    }
  }
  regData_[0] = 0;
  regData_[1] = ok ? 100 : 0;         // maximum current, mA
  for (unsigned g = 6; g >= 2; --g) { // support bits of groups 6..2: functions 0 and 15
    const unsigned at = 2 + 2 * (6 - g);
    regData_[at] = 0x80;
    regData_[at + 1] = 0x01;
  }
  regData_[12] = 0x80;
  regData_[13] = static_cast<uint8_t>(0x01 | (cfg_.highSpeed ? 0x02 : 0x00));
  regData_[14] = static_cast<uint8_t>((sel[5] << 4) | sel[4]);
  regData_[15] = static_cast<uint8_t>((sel[3] << 4) | sel[2]);
  regData_[16] = static_cast<uint8_t>((sel[1] << 4) | sel[0]);
  regData_[17] = 1; // data structure version: busy bits defined (all 0)
  if (mode && ok) {
    highSpeedOn_ = (sel[0] == 1);
    BuildRegisters(); // TRAN_SPEED follows the timing
  }
}

bool SdCard::AddressToOffset(uint32_t arg, bool write, uint64_t *offset, uint32_t *errors) const {
  *errors = 0;
  const uint64_t len = write ? 512 : (cfg_.highCapacity ? 512 : blockLen_);
  const uint64_t off = cfg_.highCapacity ? static_cast<uint64_t>(arg) * 512u : arg;
  if (off > capacity_ || len > capacity_ - off) {
    *errors = status::OutOfRange;
    return false;
  }
  if (!cfg_.highCapacity) {
    const uint64_t phys = 1u << readBlLen_;
    if (write ? (off % 512 != 0) : (off / phys != (off + len - 1) / phys)) {
      *errors = status::AddressError;
      return false;
    }
  }
  *offset = off;
  return true;
}

Response SdCard::StartRead(uint32_t arg, bool multiple) {
  uint64_t off = 0;
  uint32_t errors = 0;
  if (!AddressToOffset(arg, false, &off, &errors) ||
      TakeFault(Fault::OutOfRange, multiple ? 18 : 17, static_cast<int64_t>(off / 512))) {
    return R1(errors ? errors : status::OutOfRange);
  }
  Response r = R1();
  state_ = CardState::Data;
  dataDir_ = DataDir::ToHost;
  dataLen_ = cfg_.highCapacity ? 512 : blockLen_;
  dataOffset_ = off;
  multiple_ = multiple;
  regData_.clear();
  return r;
}

Response SdCard::StartWrite(uint32_t arg, bool multiple) {
  uint64_t off = 0;
  uint32_t errors = 0;
  if (!cfg_.highCapacity && blockLen_ != 512)
    return R1(status::BlockLenError);
  if (!AddressToOffset(arg, true, &off, &errors) ||
      TakeFault(Fault::OutOfRange, multiple ? 25 : 24, static_cast<int64_t>(off / 512))) {
    return R1(errors ? errors : status::OutOfRange); // no data phase, stays in tran
  }
  Response r = R1();
  state_ = CardState::Rcv;
  dataDir_ = DataDir::FromHost;
  dataLen_ = 512;
  dataOffset_ = off;
  multiple_ = multiple;
  return r;
}

Response SdCard::HandleRegular(uint8_t index, uint32_t arg) {
  const uint16_t argRca = static_cast<uint16_t>(arg >> 16);
  switch (static_cast<sd::Cmd>(index)) {
  case sd::Cmd::AllSendCid: // ALL_SEND_CID
    if (state_ != CardState::Ready)
      return Illegal();
    {
      Response r;
      r.type = RespType::R2;
      r.reg = cid_;
      state_ = CardState::Ident;
      return r;
    }
  case sd::Cmd::SendRelativeAddr: { // SEND_RELATIVE_ADDR
    if (state_ != CardState::Ident && state_ != CardState::Stby)
      return Illegal();
    Response r1 = R1();
    do {
      ++nextRca_;
    } while (nextRca_ == 0 || nextRca_ == rca_);
    rca_ = nextRca_;
    Response r;
    r.type = RespType::R6;
    const uint32_t s = r1.value;
    r.value = (static_cast<uint32_t>(rca_) << 16) | ((s >> 8) & 0x8000u) | ((s >> 8) & 0x4000u) |
              ((s >> 6) & 0x2000u) | (s & 0x1FFFu);
    state_ = CardState::Stby;
    return r;
  }
  case sd::Cmd::SwitchFunc: // SWITCH_FUNC
    if (!InClass(cfg_.ccc, 10) || state_ != CardState::Tran)
      return Illegal();
    {
      Response r = R1();
      BuildSwitchStatus(arg);
      state_ = CardState::Data;
      dataDir_ = DataDir::ToHost;
      dataLen_ = 64;
      multiple_ = false;
      return r;
    }
  case sd::Cmd::SelectCard: // SELECT/DESELECT_CARD
    if (IdentificationMode(state_))
      return Illegal();
    if (argRca == rca_) {
      if (state_ == CardState::Stby) {
        Response r = R1();
        r.type = RespType::R1b;
        state_ = CardState::Tran;
        return r;
      }
      if (state_ == CardState::Dis) {
        Response r = R1();
        r.type = RespType::R1b;
        r.busy = true;
        state_ = CardState::Prg;
        return r;
      }
      return Illegal();
    }
    // Addressed to another card: deselect silently.
    if (state_ == CardState::Stby || state_ == CardState::Tran || state_ == CardState::Data) {
      state_ = CardState::Stby;
      dataDir_ = DataDir::None;
      return Response{};
    }
    if (state_ == CardState::Prg) {
      state_ = CardState::Dis;
      return Response{};
    }
    return Illegal();
  case sd::Cmd::SendIfCond: // SEND_IF_COND
    if (!cfg_.version2 || state_ != CardState::Idle)
      return Illegal();
    if (((arg >> 8) & 0xFu) != 0x1u)
      return Response{}; // voltage not supported: silent
    cmd8Accepted_ = true;
    {
      Response r;
      r.type = RespType::R7;
      r.value = arg & 0xFFFu;
      return r;
    }
  case sd::Cmd::SendCsd:
  case sd::Cmd::SendCid: // SEND_CSD, SEND_CID
    if (IdentificationMode(state_))
      return Illegal();
    if (argRca != rca_)
      return Response{};
    if (state_ != CardState::Stby)
      return Illegal();
    {
      Response r;
      r.type = RespType::R2;
      r.reg = index == sd::Index(sd::Cmd::SendCsd) ? csd_ : cid_;
      return r;
    }
  case sd::Cmd::StopTransmission: { // STOP_TRANSMISSION
    if (state_ == CardState::Data) {
      Response r = R1();
      r.type = RespType::R1b;
      state_ = CardState::Tran;
      dataDir_ = DataDir::None;
      return r;
    }
    if (state_ == CardState::Rcv) {
      Response r = R1();
      r.type = RespType::R1b;
      dataDir_ = DataDir::None;
      state_ = CardState::Prg;
      r.busy = true;
      return r;
    }
    return Illegal();
  }
  case sd::Cmd::SendStatus: // SEND_STATUS
    if (IdentificationMode(state_))
      return Illegal();
    if (argRca != rca_)
      return Response{};
    return R1();
  case sd::Cmd::GoInactiveState: // GO_INACTIVE_STATE
    if (IdentificationMode(state_))
      return Illegal();
    if (argRca != rca_)
      return Response{};
    state_ = CardState::Ina;
    return Response{};
  case sd::Cmd::SetBlockLen: // SET_BLOCKLEN
    if (!(InClass(cfg_.ccc, 2) || InClass(cfg_.ccc, 4) || InClass(cfg_.ccc, 7)) ||
        state_ != CardState::Tran)
      return Illegal();
    if (cfg_.highCapacity)
      return R1(); // fixed at 512
    if (arg == 0 || arg > 512)
      return R1(status::BlockLenError);
    blockLen_ = arg;
    return R1();
  case sd::Cmd::ReadSingleBlock:
  case sd::Cmd::ReadMultipleBlock: // READ_SINGLE_BLOCK, READ_MULTIPLE_BLOCK
    if (!InClass(cfg_.ccc, 2) || state_ != CardState::Tran)
      return Illegal();
    return StartRead(arg, index == sd::Index(sd::Cmd::ReadMultipleBlock));
  case sd::Cmd::WriteBlock:
  case sd::Cmd::WriteMultipleBlock: // WRITE_BLOCK, WRITE_MULTIPLE_BLOCK
    if (!InClass(cfg_.ccc, 4) || state_ != CardState::Tran)
      return Illegal();
    return StartWrite(arg, index == sd::Index(sd::Cmd::WriteMultipleBlock));
  case sd::Cmd::AppCmd: { // APP_CMD
    if (!InClass(cfg_.ccc, 8))
      return Illegal();
    if (state_ == CardState::Ready || state_ == CardState::Ident)
      return Illegal();
    if (state_ == CardState::Idle ? argRca != 0 : argRca != rca_)
      return Response{};
    Response r = R1(status::AppCmd);
    appCmd_ = true;
    return r;
  }
  default:
    return Illegal();
  }
}

bool SdCard::SendData(uint8_t *buf) {
  if (dataDir_ != DataDir::ToHost || state_ != CardState::Data)
    return false;
  if (!regData_.empty()) {
    std::memcpy(buf, regData_.data(), regData_.size());
    regData_.clear();
    dataDir_ = DataDir::None;
    state_ = CardState::Tran;
    return true;
  }
  bool good = true;
  if (!store_.Read(dataOffset_, buf, dataLen_)) {
    std::memset(buf, 0, dataLen_);
    pendingErrors_ |= status::Error;
    good = false;
  }
  ++counters_.blocksRead;
  if (TakeFault(Fault::DataCrc, -1, static_cast<int64_t>(dataOffset_ / 512))) {
    buf[dataLen_ / 2] ^= 0x5A; // damaged on the way
    good = false;
  }
  if (!multiple_) {
    dataDir_ = DataDir::None;
    state_ = CardState::Tran;
  } else {
    dataOffset_ += dataLen_;
    if (dataOffset_ > capacity_ || dataLen_ > capacity_ - dataOffset_) {
      dataDir_ = DataDir::None; // stops at the end; reported with CMD12
      pendingErrors_ |= status::OutOfRange;
    }
  }
  return good;
}

WriteToken SdCard::ReceiveData(const uint8_t *buf, bool crcOk) {
  if (dataDir_ != DataDir::FromHost || state_ != CardState::Rcv)
    return WriteToken::CrcError;
  const int64_t sector = static_cast<int64_t>(dataOffset_ / 512);
  if (!crcOk || TakeFault(Fault::DataCrc, -1, sector)) {
    dataDir_ = DataDir::None; // block discarded; a multiple write ignores the rest
    if (!multiple_)
      state_ = CardState::Tran;
    return WriteToken::CrcError;
  }
  if (TakeFault(Fault::WriteError, -1, sector)) {
    pendingErrors_ |= status::Error;
    dataDir_ = DataDir::None;
    if (!multiple_)
      state_ = CardState::Tran;
    return WriteToken::WriteError;
  }
  if (multiple_) {
    if (!store_.Write(dataOffset_, buf, 512))
      pendingErrors_ |= status::Error;
    ++counters_.blocksWritten;
    dataOffset_ += 512;
    if (dataOffset_ > capacity_ || 512 > capacity_ - dataOffset_) {
      dataDir_ = DataDir::None;
      pendingErrors_ |= status::OutOfRange;
    }
    return WriteToken::Accepted;
  }
  programBuf_.assign(buf, buf + 512);
  programPending_ = true;
  dataDir_ = DataDir::None;
  state_ = CardState::Prg;
  return WriteToken::Accepted;
}

void SdCard::FinishProgramming() {
  if (programPending_) {
    if (!store_.Write(dataOffset_, programBuf_.data(), programBuf_.size())) {
      pendingErrors_ |= status::Error;
    } else {
      ++counters_.blocksWritten;
    }
    programPending_ = false;
  }
  if (state_ == CardState::Prg)
    state_ = CardState::Tran;
  if (state_ == CardState::Dis)
    state_ = CardState::Stby;
}

} // namespace simsd
