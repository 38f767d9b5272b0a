#include "Sdhc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Gpio.h"

namespace vk60f {

namespace {

using simsd::DataDir;
using simsd::RespType;

constexpr uint32_t DSADDR = 0x00, BLKATTR = 0x04, CMDARG = 0x08, XFERTYP = 0x0C, CMDRSP0 = 0x10,
                   DATPORT = 0x20, PRSSTAT = 0x24, PROCTL = 0x28, SYSCTL = 0x2C, IRQSTAT = 0x30,
                   IRQSTATEN = 0x34, IRQSIGEN = 0x38, AC12ERR = 0x3C, HTCAPBLT = 0x40, WML = 0x44,
                   FEVT = 0x50, ADMAES = 0x54, ADSADDR = 0x58, VENDOR = 0xC0, MMCBOOT = 0xC4,
                   HOSTVER = 0xFC;

// BLKATTR: BLKSIZE (12:0), BLKCNT (31:16).
constexpr uint32_t BA_BLKSIZE = 0x1FFFu, BA_BLKCNT = 0xFFFFu << 16;
// XFERTYP
constexpr uint32_t XT_DMAEN = 1u << 0, XT_BCEN = 1u << 1, XT_AC12EN = 1u << 2, XT_DTDSEL = 1u << 4,
                   XT_MSBSEL = 1u << 5, XT_RSPTYP_SHIFT = 16, XT_RSPTYP = 3u << XT_RSPTYP_SHIFT,
                   XT_CCCEN = 1u << 19, XT_CICEN = 1u << 20, XT_DPSEL = 1u << 21,
                   XT_CMDTYP = 3u << 22, XT_CMDINX_SHIFT = 24, XT_CMDINX_FIELD = 0x3Fu,
                   XT_CMDINX = XT_CMDINX_FIELD << XT_CMDINX_SHIFT;
constexpr uint32_t kXfertypFields = XT_DMAEN | XT_BCEN | XT_AC12EN | XT_DTDSEL | XT_MSBSEL |
                                    XT_RSPTYP | XT_CCCEN | XT_CICEN | XT_DPSEL | XT_CMDTYP |
                                    XT_CMDINX;
/* CMDTYP 3: an abort command (CMD12 ending a transfer). */
constexpr bool IsAbort(uint32_t xfertyp) { return (xfertyp & XT_CMDTYP) == XT_CMDTYP; }
// SYSCTL
constexpr uint32_t SC_IPGEN = 1u << 0, SC_HCKEN = 1u << 1, SC_PEREN = 1u << 2,
                   SC_SDCLKEN = 1u << 3, SC_DVS_SHIFT = 4, SC_DVS = 0xFu << SC_DVS_SHIFT,
                   SC_SDCLKFS_SHIFT = 8, SC_SDCLKFS_FIELD = 0xFFu,
                   SC_SDCLKFS = SC_SDCLKFS_FIELD << SC_SDCLKFS_SHIFT, SC_DTOCV_SHIFT = 16,
                   SC_DTOCV = 0xFu << SC_DTOCV_SHIFT, SC_RSTA = 1u << 24, SC_RSTC = 1u << 25,
                   SC_RSTD = 1u << 26, SC_INITA = 1u << 27;
/* The fields SYSCTL keeps; the resets and INITA act and clear themselves. */
constexpr uint32_t kSysctlStored =
    SC_IPGEN | SC_HCKEN | SC_PEREN | SC_SDCLKEN | SC_DVS | SC_SDCLKFS | SC_DTOCV;
// IRQSTAT (and IRQSTATEN, IRQSIGEN, FEVT bit for bit)
constexpr uint32_t IS_CC = 1u << 0, IS_TC = 1u << 1, IS_BGE = 1u << 2, IS_DINT = 1u << 3,
                   IS_BWR = 1u << 4, IS_BRR = 1u << 5, IS_CINS = 1u << 6, IS_CRM = 1u << 7,
                   IS_CINT = 1u << 8, IS_CTOE = 1u << 16, IS_CCE = 1u << 17, IS_CEBE = 1u << 18,
                   IS_CIE = 1u << 19, IS_DTOE = 1u << 20, IS_DCE = 1u << 21, IS_DEBE = 1u << 22,
                   IS_AC12E = 1u << 24, IS_DMAE = 1u << 28;
constexpr uint32_t kIrqstatErrors =
    IS_CTOE | IS_CCE | IS_CEBE | IS_CIE | IS_DTOE | IS_DCE | IS_DEBE | IS_AC12E | IS_DMAE;
constexpr uint32_t kIrqstatBits = IS_CC | IS_TC | IS_BGE | IS_DINT | IS_BWR | IS_BRR | IS_CINS |
                                  IS_CRM | IS_CINT | kIrqstatErrors;
// FEVT: CINT is bit 31 there, the others at their IRQSTAT places.
constexpr uint32_t FEVT_CINT = 1u << 31;
// AC12ERR: AC12NE, AC12TOE, AC12EBE, AC12CE, AC12IE, CNIBAC12E.
constexpr uint32_t kAc12errBits = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3 | 1u << 4 | 1u << 7;
// WML: RDWML (7:0), RDBRSTLEN (12:8), WRWML (23:16), WRBRSTLEN (28:24).
constexpr uint32_t WML_RDWML = 0xFFu, WML_RDBRSTLEN = 0x1Fu << 8, WML_WRWML_SHIFT = 16,
                   WML_WRWML = 0xFFu << WML_WRWML_SHIFT, WML_WRBRSTLEN = 0x1Fu << 24;
// VENDOR: EXTDMAEN, EXBLKNU, INTSTVAL (23:16).
constexpr uint32_t VEND_EXTDMAEN = 1u << 0, VEND_EXBLKNU = 1u << 1, VEND_INTSTVAL = 0xFFu << 16;
// HTCAPBLT: MBL (18:16; 3 = 4096-byte blocks), ADMAS, HSS, DMAS, SRS, VS33, VS30, VS18.
constexpr uint32_t HTCAP_MBL_4096 = 3u << 16, HTCAP_ADMAS = 1u << 20, HTCAP_HSS = 1u << 21,
                   HTCAP_DMAS = 1u << 22, HTCAP_SRS = 1u << 23, HTCAP_VS33 = 1u << 24,
                   HTCAP_VS30 = 1u << 25, HTCAP_VS18 = 1u << 26;
// HOSTVER: VVN (15:8) 0x12, SVN (7:0) 1: vendor version 2.2, SD host standard version 2.0.
constexpr uint32_t kHostver = 0x12u << 8 | 0x01u;
// PRSSTAT
constexpr uint32_t PS_CIHB = 1u << 0, PS_CDIHB = 1u << 1, PS_DLA = 1u << 2, PS_SDSTB = 1u << 3,
                   PS_SDOFF = 1u << 7, PS_WTA = 1u << 8, PS_RTA = 1u << 9, PS_BWEN = 1u << 10,
                   PS_BREN = 1u << 11, PS_CINS = 1u << 16, PS_CLSL = 1u << 23;
// PROCTL
constexpr unsigned PC_DTW_SHIFT = 1, PC_EMODE_SHIFT = 4;
constexpr uint32_t PC_LCTL = 1u << 0, PC_DTW = 3u << PC_DTW_SHIFT, PC_D3CD = 1u << 3,
                   PC_EMODE = 3u << PC_EMODE_SHIFT, PC_EMODE_LITTLE = 2u << PC_EMODE_SHIFT,
                   PC_CDTL = 1u << 6, PC_CDSS = 1u << 7, PC_DMAS = 3u << 8, PC_SABGREQ = 1u << 16,
                   PC_CREQ = 1u << 17, PC_RWCTL = 1u << 18, PC_IABG = 1u << 19,
                   PC_WECINT = 1u << 24, PC_WECINS = 1u << 25, PC_WECRM = 1u << 26;
constexpr uint32_t kProctlWritable = PC_LCTL | PC_DTW | PC_D3CD | PC_EMODE | PC_CDTL | PC_CDSS |
                                     PC_DMAS | PC_SABGREQ | PC_CREQ | PC_RWCTL | PC_IABG |
                                     PC_WECINT | PC_WECINS | PC_WECRM;
/* What a data-line reset (SYSCTL[RSTD]) clears: on this controller version
   (HOSTVER 0x1201) it takes PROCTL's low bits with it, the bus width (DTW)
   among them; of the readings of how far that goes, the wider one, bits
   24..0 (the endianness, EMODE, included). */
constexpr uint32_t kProctlClearedByRstd = (PC_WECINT << 1) - 1;

/* Bus clocks of a command and its response (as the simulated board's
   controller counts them): 48 for the command, then the response and the gap,
   or 64 clocks of silence. */
constexpr uint64_t kCmdClocks = 48 + 8, kShortRespClocks = 48 + 48 + 16,
                   kLongRespClocks = 48 + 136 + 16, kNoRespClocks = 48 + 64 + 8;
/* Identification runs at 400 kHz or below; default-speed transfers at 25 MHz,
   high speed at 50 MHz. */
constexpr uint32_t kIdentMaxHz = 400'000, kDefaultMaxHz = 25'000'000, kHighSpeedMaxHz = 50'000'000;
/* Above this SD clock the six SDHC pins need their high drive strength
   (PCR[DSE]): with the low one the edges are too slow for the card and the
   host to sample the lines (the stricter reading of the pad's data). */
constexpr uint32_t kLowDriveMaxHz = kDefaultMaxHz;

std::string Khz(uint32_t hz) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f kHz", hz / 1000.0);
  return b;
}

} // namespace

SdhcSettings SdhcSettings::FromEnvironment(std::string *error) {
  SdhcSettings s;
  if (const char *w = std::getenv("ORVANEL_VK60F_WATERMARK"); w != nullptr && *w != '\0') {
    const std::string v = w;
    if (v == "meets")
      s.watermark = Watermark::MeetsOrExceeds;
    else if (v != "exceeds")
      *error += "ORVANEL_VK60F_WATERMARK=" + v + " is neither exceeds nor meets; ";
  }
  if (const char *h = std::getenv("ORVANEL_VK60F_SDHC_HOLD"); h != nullptr) {
    std::string list = h;
    size_t at = 0;
    while (at <= list.size() && !list.empty()) {
      const size_t comma = std::min(list.find(',', at), list.size());
      const std::string item = list.substr(at, comma - at);
      if (item == "rsta")
        s.heldSysctl |= SC_RSTA;
      else if (item == "rstc")
        s.heldSysctl |= SC_RSTC;
      else if (item == "rstd")
        s.heldSysctl |= SC_RSTD;
      else if (item == "inita")
        s.heldSysctl |= SC_INITA;
      else if (item == "sdstb")
        s.clockNeverStable = true;
      else
        *error += "ORVANEL_VK60F_SDHC_HOLD: no such bit " + item + "; ";
      at = comma + 1;
    }
  }
  return s;
}

Sdhc::Sdhc(Board &board, const Placement &place, const Clocks &clocks, Gpio &gpio)
    : Block(board, place, &clocks), clocks_(clocks), gpio_(gpio) {
  std::string error;
  settings_ = SdhcSettings::FromEnvironment(&error);
  if (!error.empty())
    board_.Note("SDHC: " + error.substr(0, error.size() - 2));
  ResetAll();
}

void Sdhc::ResetAll() {
  dsaddr_ = blkattr_ = cmdarg_ = xfertyp_ = 0;
  proctl_ = PC_EMODE_LITTLE; /* little-endian data port */
  sysctl_ = 0x80u << SC_SDCLKFS_SHIFT | SC_SDCLKEN; /* SDCLKFS /256, SDCLKEN */
  irqstat_ = 0;
  irqstaten_ = kIrqstatBits & ~(IS_CINS | IS_CRM);
  irqsigen_ = 0;
  wml_ = 16u << WML_WRWML_SHIFT | 16u; /* 16 words each way */
  vendor_ = VEND_EXTDMAEN;
  mmcboot_ = adsaddr_ = ac12err_ = 0;
  for (uint32_t &r : cmdrsp_)
    r = 0;
  phase_ = Phase::Idle;
  due_ = UINT64_MAX;
  cmdDue_ = UINT64_MAX;
  cmdInhibit_ = datInhibit_ = false;
  waitClock_ = false;
  bren_ = bwen_ = false;
  buf_.clear();
  words_ = moved_ = burst_ = sent_ = 0;
  stableAt_ = 0;
  initaUntil_ = 0;
  irqLevel_ = false;
  heldNow_ = 0;
  board_.SetIrq(Irq(0), false);
}

void Sdhc::Reset() {
  ResetAll();
  // The card stays in its slot; a system reset leaves its power on.
}

// ---- the slot ----

void Sdhc::LoadCard(std::unique_ptr<simsd::BlockStore> store, const simsd::CardConfig &config) {
  RemoveCard();
  card_.reset();
  store_ = std::move(store);
  card_ = std::make_unique<simsd::SdCard>(*store_, config);
}

void Sdhc::UnloadCard() {
  RemoveCard();
  card_.reset();
  store_.reset();
}

bool Sdhc::InsertCard() {
  if (!card_)
    return false;
  if (!inSlot_) {
    card_->PowerCycle();
    inSlot_ = true;
    gpio_.SetCardSwitch(true);
    SetStatus(IS_CINS);
    UpdateIrq();
  }
  return true;
}

void Sdhc::RemoveCard() {
  if (!inSlot_)
    return;
  inSlot_ = false;
  ++slotGeneration_;
  if (card_)
    card_->PowerCycle();
  gpio_.SetCardSwitch(false);
  SetStatus(IS_CRM);
  UpdateIrq();
}

void Sdhc::ClearFaults() {
  if (card_)
    card_->ClearFaults();
  removeSkip_ = -1;
}

// ---- clocks and time ----

uint32_t Sdhc::BaseHz() const {
  // SIM_SOPT2 SDHCSRC: 00 the core/system clock, 10 OSCERCLK; the PLL/FLL
  // choice and the external clock input are not wired on this board.
  switch ((clocks_.SimSopt2() >> 28) & 3u) {
  case 0:
    return clocks_.CoreHz();
  case 2:
    return clocks_.OscerHz();
  default:
    return 0;
  }
}

uint32_t Sdhc::SdClockHz() const {
  if (!(sysctl_ & SC_SDCLKEN))
    return 0;
  const uint32_t fs = (sysctl_ >> SC_SDCLKFS_SHIFT) & SC_SDCLKFS_FIELD;
  const uint32_t prescale = fs == 0 ? 1 : 2 * fs;
  const uint32_t dvs = ((sysctl_ >> SC_DVS_SHIFT) & 0xFu) + 1;
  return BaseHz() / prescale / dvs;
}

unsigned Sdhc::BusWidth() const {
  switch ((proctl_ >> PC_DTW_SHIFT) & 3u) {
  case 0:
    return 1;
  case 1:
    return 4;
  default:
    return 8;
  }
}

bool Sdhc::BusMatches() const {
  const unsigned card = card_ && card_->FourBitBus() ? 4 : 1;
  return BusWidth() == card;
}

uint64_t Sdhc::SdClocks(uint64_t n) const {
  if (!timing_)
    return 0;
  const uint32_t hz = SdClockHz();
  if (hz == 0)
    return UINT64_MAX / 4; /* the clock is stopped: nothing moves */
  return CyclesForClocks(n, hz);
}

uint64_t Sdhc::Us(uint64_t us) const { return timing_ ? CyclesForNs(us * 1000) : 0; }

uint64_t Sdhc::DataTimeoutCycles() const {
  unsigned dtocv = (sysctl_ >> SC_DTOCV_SHIFT) & 0xFu;
  if (dtocv == 0xF)
    dtocv = 0xE; /* reserved: the longest */
  return SdClocks(1ull << (13 + dtocv));
}

// ---- interrupt ----

void Sdhc::SetStatus(uint32_t bits) { irqstat_ |= bits & irqstaten_; }

void Sdhc::UpdateIrq() {
  const bool level = (irqstat_ & irqsigen_) != 0;
  if (level != irqLevel_) {
    irqLevel_ = level;
    board_.SetIrq(Irq(0), level);
  }
}

// ---- commands ----

void Sdhc::StartCommand(uint64_t now) {
  if (SdClockHz() == 0) {
    waitClock_ = true; /* goes out once the SD clock runs */
    cmdDue_ = UINT64_MAX;
    return;
  }
  waitClock_ = false;
  ++counters_.commands;
  const uint8_t index = static_cast<uint8_t>((xfertyp_ >> XT_CMDINX_SHIFT) & XT_CMDINX_FIELD);
  const unsigned rsptyp = (xfertyp_ >> XT_RSPTYP_SHIFT) & 3u;
  bool pins = true;
  for (unsigned pin = 0; pin <= 5; ++pin)
    pins = pins && gpio_.PinMux(4, pin) == 4;
  if (!pins)
    NoteOnce("SDHC: pins PTE0..PTE5 are not in their SDHC function (mux 4): the card hears "
             "nothing");
  resp_ = simsd::Response{};
  if (CardThere() && pins) {
    const simsd::CardState before = card_->State();
    const uint32_t hz = SdClockHz();
    if ((before == simsd::CardState::Idle || before == simsd::CardState::Ready ||
         before == simsd::CardState::Ident) &&
        hz > kIdentMaxHz)
      NoteOnce("SDHC: card identification with a " + Khz(hz) + " SD clock, above 400 kHz");
    if (!card_->HighSpeedActive() && hz > kDefaultMaxHz)
      NoteOnce("SDHC: SD clock " + Khz(hz) + " above the 25 MHz of default-speed timing");
    else if (hz > kHighSpeedMaxHz)
      NoteOnce("SDHC: SD clock " + Khz(hz) + " above the 50 MHz of high-speed timing");
    resp_ = card_->Command(index, cmdarg_);
  }
  respGarbled_ = LinesGarbled();
  cmdGeneration_ = slotGeneration_;
  uint64_t clocks;
  if (rsptyp == 0)
    clocks = kCmdClocks;
  else if (resp_.type == RespType::None)
    clocks = kNoRespClocks;
  else
    clocks = resp_.type == RespType::R2 ? kLongRespClocks : kShortRespClocks;
  cmdDue_ = now + SdClocks(clocks);
}

bool Sdhc::LinesGarbled() const {
  if (SdClockHz() <= kLowDriveMaxHz)
    return false;
  for (unsigned pin = 0; pin <= 5; ++pin) {
    if (!gpio_.PinHighDrive(4, pin)) {
      NoteOnce("SDHC: SD clock above 25 MHz with PTE" + std::to_string(pin) +
               " at low drive strength (PCR[DSE] clear): the lines arrive garbled");
      return true;
    }
  }
  return false;
}

void Sdhc::FinishCommand(uint64_t now) {
  const unsigned rsptyp = (xfertyp_ >> XT_RSPTYP_SHIFT) & 3u;
  const uint8_t index = static_cast<uint8_t>((xfertyp_ >> XT_CMDINX_SHIFT) & XT_CMDINX_FIELD);
  cmdInhibit_ = false;
  cmdDue_ = UINT64_MAX;
  const bool lost = slotGeneration_ != cmdGeneration_;
  if (rsptyp != 0 && (resp_.type == RespType::None || lost)) {
    // No response within 64 clocks: a time-out, and no data phase. The part
    // sets CC together with CTOE (seen on the same controller in other
    // Kinetis parts): CC alone never means a response.
    SetStatus(IS_CTOE | IS_CC);
    datInhibit_ = false;
    UpdateIrq();
    return;
  }
  uint32_t errors = 0;
  if (rsptyp != 0) {
    // The response as it came down the CMD line: start and direction bits
    // and the index (111111 for R2 and R3), the payload, CRC7 and end bit.
    uint8_t frame[17];
    std::fill(std::begin(frame), std::end(frame), 0xFF);
    if (resp_.type == RespType::R2) {
      frame[0] = 0x3F;
      std::copy(resp_.reg.begin(), resp_.reg.end(), frame + 1);
    } else {
      frame[0] = resp_.type == RespType::R3 ? 0x3F : index;
      for (int i = 0; i < 4; ++i)
        frame[1 + i] = static_cast<uint8_t>(resp_.value >> (24 - 8 * i));
      frame[5] = resp_.type == RespType::R3
                     ? 0xFF
                     : static_cast<uint8_t>((simsd::Crc7(frame, 5) << 1) | 1);
    }
    // The controller reads as many bits as RSPTYP says; a longer response is
    // cut, a shorter one is followed by the idle (high) line.
    const size_t want = rsptyp == 1 ? 17 : 6;
    if ((xfertyp_ & XT_CICEN) && (frame[0] & 0x3F) != index)
      errors |= IS_CIE;
    if (xfertyp_ & XT_CCCEN) {
      const uint8_t crc = want == 17 ? simsd::Crc7(frame + 1, 15) : simsd::Crc7(frame, 5);
      if ((frame[want - 1] >> 1) != crc)
        errors |= IS_CCE;
    }
    if (respGarbled_)
      errors |= IS_CCE;
    if (!(frame[want - 1] & 1))
      errors |= IS_CEBE;
    auto word = [&](size_t at) {
      return (static_cast<uint32_t>(frame[at]) << 24) |
             (static_cast<uint32_t>(frame[at + 1]) << 16) |
             (static_cast<uint32_t>(frame[at + 2]) << 8) | frame[at + 3];
    };
    if (want == 17) {
      // Bits 127..8 of the response in CMDRSP3[23:0]..CMDRSP0: no CRC.
      cmdrsp_[0] = word(12);
      cmdrsp_[1] = word(8);
      cmdrsp_[2] = word(4);
      cmdrsp_[3] = word(0) & 0x00FFFFFFu;
    } else {
      cmdrsp_[0] = word(1);
    }
  }
  SetStatus(IS_CC | errors);
  const bool abort = IsAbort(xfertyp_);
  if (abort && phase_ != Phase::Idle) {
    // An abort command (CMD12) ends the transfer in progress.
    phase_ = Phase::Idle;
    due_ = UINT64_MAX;
    bren_ = bwen_ = false;
    datInhibit_ = false;
  }
  if (errors != 0) {
    if ((xfertyp_ & XT_DPSEL) || rsptyp == 3)
      datInhibit_ = false;
  } else if (xfertyp_ & XT_DPSEL) {
    StartData(now);
  } else if (rsptyp == 3) {
    // R1b: DAT0 stays low while the card is busy. The manual's CDIHB text has
    // the end of a command's busy raise no transfer complete, and erratum
    // e4624 makes the controller's own busy tracking (DLA, CDIHB) unreliable
    // for R1b on these masks: the stricter reading, the controller counts
    // the command done with its response; only DAT0 (PRSSTAT[DLSL]) shows
    // the busy.
    datInhibit_ = false;
    if (card_ && CardThere() && card_->Busy()) {
      phase_ = Phase::R1bBusy;
      transferGeneration_ = slotGeneration_;
      due_ = now + Us(params_.programUs);
    }
  }
  UpdateIrq();
}

// ---- data ----

void Sdhc::StartData(uint64_t now) {
  ++counters_.transfers;
  dataXfertyp_ = xfertyp_;
  transferGeneration_ = slotGeneration_;
  dataRead_ = (xfertyp_ & XT_DTDSEL) != 0;
  blockSize_ = blkattr_ & BA_BLKSIZE;
  const uint32_t count = blkattr_ >> 16;
  blocksLeft_ = (xfertyp_ & XT_MSBSEL) ? ((xfertyp_ & XT_BCEN) ? count : UINT32_MAX) : 1;
  if (blockSize_ == 0 || blocksLeft_ == 0) {
    DataDone(now);
    return;
  }
  if (blockSize_ > kBufferWords * 4)
    NoteOnce("SDHC: BLKSIZE " + std::to_string(blockSize_) +
             " is larger than the controller's buffer; the model holds the block whole");
  buf_.assign(blockSize_, 0);
  words_ = (blockSize_ + 3) / 4;
  if (dataRead_) {
    StartReadBlock(now);
  } else {
    StartWriteBlock();
  }
}

bool Sdhc::BlockStartFault() {
  if (removeSkip_ == 0) {
    removeSkip_ = -1;
    RemoveCard();
    return true;
  }
  if (removeSkip_ > 0)
    --removeSkip_;
  return false;
}

// ---- a read block ----
//
// The block's first bit comes after the card's access time; word k of the
// block (32 / width clocks each) is in the buffer one word time after word
// k - 1, and the last one once the block's CRC has been checked. BREN opens
// a burst of WML words when the words waiting exceed (or meet) the
// watermark, and the end of a block is offered whatever is left of it; the
// burst closes when its words have been read, and the next opens as soon as
// the buffer allows (a new BRR).

size_t Sdhc::ReadWatermark() const { return std::max<uint32_t>(1, wml_ & WML_RDWML); }

size_t Sdhc::WriteWatermark() const {
  return std::max<uint32_t>(1, (wml_ & WML_WRWML) >> WML_WRWML_SHIFT);
}

size_t Sdhc::WatermarkReach(size_t wml) const {
  return settings_.watermark == SdhcSettings::Watermark::Exceeds ? wml + 1 : wml;
}

void Sdhc::StartReadBlock(uint64_t now) {
  BlockStartFault();
  moved_ = burst_ = 0;
  bren_ = false;
  phase_ = Phase::ReadAccess;
  t0_ = now + Us(params_.readAccessUs);
  due_ = t0_;
}

uint64_t Sdhc::WordIn(size_t k) const {
  if (k >= words_)
    return tEnd_;
  return t0_ + SdClocks(1 + uint64_t(k) * wordClocks_);
}

size_t Sdhc::WordsIn(uint64_t now) const {
  if (phase_ == Phase::ReadDrain)
    return words_;
  if (phase_ != Phase::ReadStream || words_ < 2 || now < WordIn(1))
    return 0;
  // The largest k below the whole block with WordIn(k) <= now.
  size_t lo = 1, hi = words_ - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (WordIn(mid) <= now)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

void Sdhc::ReadArrived(uint64_t t) {
  // The first bit: the card sends the block, or nothing comes.
  if (!CardThere() || slotGeneration_ != transferGeneration_ ||
      card_->PendingData() != DataDir::ToHost) {
    DataError(IS_DTOE, t);
    return;
  }
  if (card_->DataLength() != blockSize_) {
    std::vector<uint8_t> tmp(card_->DataLength());
    card_->SendData(tmp.data());
    NoteOnce("SDHC: BLKSIZE " + std::to_string(blockSize_) + " but the card sends " +
             std::to_string(tmp.size()) + "-byte blocks");
    DataError(IS_DCE, t);
    return;
  }
  blockGood_ = card_->SendData(buf_.data()) && BusMatches() && !LinesGarbled();
  wordClocks_ = 32 / std::min(BusWidth(), 8u);
  tEnd_ = t0_ + SdClocks(1 + uint64_t(words_) * wordClocks_ + 16 + 1);
  phase_ = Phase::ReadStream;
}

void Sdhc::OfferRead(uint64_t now) {
  if (bren_ || (phase_ != Phase::ReadStream && phase_ != Phase::ReadDrain))
    return;
  const size_t waiting = WordsIn(now) - moved_;
  if (waiting == 0)
    return;
  const size_t wml = ReadWatermark();
  if (waiting >= WatermarkReach(wml))
    burst_ = wml;
  else if (phase_ == Phase::ReadDrain)
    burst_ = waiting; /* the end of the block */
  else
    return;
  bren_ = true;
  SetStatus(IS_BRR);
  UpdateIrq();
}

uint64_t Sdhc::NextReadEvent() const {
  uint64_t t = tEnd_;
  if (!bren_) {
    const size_t need = moved_ + WatermarkReach(ReadWatermark());
    if (need < words_)
      t = std::min(t, WordIn(need));
  }
  return t;
}

// ---- a written block ----
//
// DATPORT fills the 128-word buffer; the words go out on the bus one word
// time apart from the first written (the SD clock pauses while the buffer is
// empty). BWEN opens a burst of WML words when the buffer's free words
// exceed (or meet) the watermark: so a watermark of the whole buffer never
// opens one under the stricter reading.

void Sdhc::StartWriteBlock() {
  moved_ = sent_ = 0;
  phase_ = Phase::WriteStream;
  due_ = UINT64_MAX;
  OfferWrite();
}

void Sdhc::SendWords(uint64_t now) {
  while (sent_ < moved_ && sendAt_ <= now) {
    ++sent_;
    if (sent_ < moved_)
      sendAt_ += SdClocks(wordClocks_);
  }
}

void Sdhc::OfferWrite() {
  if (bwen_ || phase_ != Phase::WriteStream || moved_ >= words_)
    return;
  const size_t free = kBufferWords - (moved_ - sent_);
  const size_t wml = WriteWatermark();
  if (free < WatermarkReach(wml))
    return;
  burst_ = std::min(wml, words_ - moved_);
  bwen_ = true;
  SetStatus(IS_BWR);
  UpdateIrq();
}

uint64_t Sdhc::NextWriteEvent() const {
  const size_t queued = moved_ - sent_;
  if (queued == 0)
    return UINT64_MAX; /* waiting for DATPORT */
  const uint64_t word = SdClocks(wordClocks_);
  if (moved_ >= words_)
    return sendAt_ + (queued - 1) * word; /* the last word out */
  if (bwen_)
    return UINT64_MAX;
  const size_t free = kBufferWords - queued;
  const size_t want = WatermarkReach(WriteWatermark());
  if (want > kBufferWords)
    return UINT64_MAX; /* never: BWEN cannot open */
  const size_t need = want > free ? want - free : 0;
  if (need == 0 || need > queued)
    return UINT64_MAX;
  return sendAt_ + (need - 1) * word;
}

void Sdhc::DataError(uint32_t bit, uint64_t now) {
  bren_ = bwen_ = false;
  if (bit == IS_DTOE) {
    // Nothing more comes on the data lines: the time-out runs out first.
    phase_ = Phase::DataTimeout;
    due_ = now + DataTimeoutCycles();
    return;
  }
  phase_ = Phase::Idle;
  due_ = UINT64_MAX;
  datInhibit_ = false;
  SetStatus(bit);
  UpdateIrq();
}

void Sdhc::DataDone(uint64_t now) {
  (void)now;
  phase_ = Phase::Idle;
  due_ = UINT64_MAX;
  bren_ = bwen_ = false;
  datInhibit_ = false;
  SetStatus(IS_TC);
  UpdateIrq();
}

void Sdhc::EndBlock(uint64_t now) {
  if (blocksLeft_ != UINT32_MAX)
    --blocksLeft_;
  if (blocksLeft_ != 0) {
    if (dataRead_) {
      StartReadBlock(now);
    } else {
      StartWriteBlock();
    }
    return;
  }
  if ((dataXfertyp_ & XT_AC12EN) && (dataXfertyp_ & XT_MSBSEL)) {
    phase_ = Phase::AutoStop;
    due_ = now + SdClocks(kShortRespClocks);
    return;
  }
  DataDone(now);
}

uint32_t Sdhc::DataWord(size_t at) const {
  uint8_t b[4] = {};
  for (size_t i = 0; i < 4 && at + i < buf_.size(); ++i)
    b[i] = buf_[at + i];
  switch ((proctl_ >> PC_EMODE_SHIFT) & 3u) {
  case 0: // big endian: the first byte on the bus in bits 31:24
    return (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
  case 1: // half-word big endian
    return (static_cast<uint32_t>(b[2]) << 24) | (b[3] << 16) | (b[0] << 8) | b[1];
  default:
    return (static_cast<uint32_t>(b[3]) << 24) | (b[2] << 16) | (b[1] << 8) | b[0];
  }
}

void Sdhc::PutDataWord(size_t at, uint32_t w) {
  uint8_t b[4];
  switch ((proctl_ >> PC_EMODE_SHIFT) & 3u) {
  case 0:
    b[0] = w >> 24, b[1] = w >> 16, b[2] = w >> 8, b[3] = w;
    break;
  case 1:
    b[2] = w >> 24, b[3] = w >> 16, b[0] = w >> 8, b[1] = w;
    break;
  default:
    b[3] = w >> 24, b[2] = w >> 16, b[1] = w >> 8, b[0] = w;
    break;
  }
  for (size_t i = 0; i < 4 && at + i < buf_.size(); ++i)
    buf_[at + i] = b[i];
}

// ---- resets ----

void Sdhc::ResetCmdLine() {
  cmdDue_ = UINT64_MAX;
  waitClock_ = false;
  cmdInhibit_ = false;
  irqstat_ &= ~IS_CC;
}

void Sdhc::ResetDataLine() {
  phase_ = Phase::Idle;
  due_ = UINT64_MAX;
  datInhibit_ = false;
  bren_ = bwen_ = false;
  buf_.clear();
  words_ = moved_ = burst_ = sent_ = 0;
  irqstat_ &= ~(IS_TC | IS_BGE | IS_DINT | IS_BWR | IS_BRR);
  proctl_ &= ~kProctlClearedByRstd;
}

// ---- time ----

uint64_t Sdhc::Advance(uint64_t now) {
  // The CMD line and the data lines work on their own; events in time order.
  while (std::min(cmdDue_, due_) <= now) {
    if (cmdDue_ <= due_) {
      FinishCommand(cmdDue_);
      continue;
    }
    const uint64_t t = due_;
    switch (phase_) {
    case Phase::R1bBusy:
      if (CardThere() && slotGeneration_ == transferGeneration_)
        card_->FinishProgramming();
      phase_ = Phase::Idle;
      due_ = UINT64_MAX;
      break;
    case Phase::StopBusy:
      if (CardThere() && slotGeneration_ == transferGeneration_)
        card_->FinishProgramming();
      DataDone(t);
      break;
    case Phase::ReadAccess:
      due_ = UINT64_MAX;
      ReadArrived(t);
      if (phase_ == Phase::ReadStream) {
        OfferRead(t);
        due_ = NextReadEvent();
      }
      break;
    case Phase::ReadStream:
      if (t >= tEnd_) {
        due_ = UINT64_MAX;
        if (!CardThere() || slotGeneration_ != transferGeneration_) {
          DataError(IS_DTOE, t);
          break;
        }
        if (!blockGood_) {
          DataError(IS_DCE, t);
          break;
        }
        phase_ = Phase::ReadDrain;
        OfferRead(t);
        break;
      }
      OfferRead(t);
      due_ = NextReadEvent();
      break;
    case Phase::WriteStream:
      SendWords(t);
      OfferWrite();
      if (sent_ >= words_) {
        phase_ = Phase::WriteCrc;
        due_ = t + SdClocks(16 + 1 + 8); /* the CRC, the end bit, the card's CRC status */
        break;
      }
      due_ = NextWriteEvent();
      break;
    case Phase::WriteCrc: {
      due_ = UINT64_MAX;
      if (!CardThere() || slotGeneration_ != transferGeneration_ ||
          card_->PendingData() != DataDir::FromHost || card_->DataLength() != blockSize_) {
        DataError(IS_DTOE, t); /* no CRC status comes back */
        break;
      }
      const bool clean = BusMatches() && !LinesGarbled();
      const simsd::WriteToken token = card_->ReceiveData(buf_.data(), clean);
      if (token != simsd::WriteToken::Accepted) {
        DataError(IS_DCE, t);
        break;
      }
      phase_ = Phase::WriteProgram;
      due_ = t + Us(params_.programUs);
      break;
    }
    case Phase::WriteProgram:
      due_ = UINT64_MAX;
      // A card pulled while busy releases DAT0 too.
      if (CardThere() && slotGeneration_ == transferGeneration_) {
        card_->FinishProgramming();
        ++counters_.blocksWritten;
      }
      EndBlock(t);
      break;
    case Phase::AutoStop: {
      due_ = UINT64_MAX;
      if (CardThere() && slotGeneration_ == transferGeneration_) {
        const simsd::Response r = card_->Command(12, 0);
        ++counters_.commands;
        cmdrsp_[3] = r.value; /* the automatic CMD12's response */
        if (card_->Busy()) {
          phase_ = Phase::StopBusy;
          due_ = t + Us(params_.programUs);
          break;
        }
      }
      DataDone(t);
      break;
    }
    case Phase::DataTimeout:
      phase_ = Phase::Idle;
      due_ = UINT64_MAX;
      datInhibit_ = false;
      SetStatus(IS_DTOE);
      UpdateIrq();
      break;
    default:
      due_ = UINT64_MAX;
      break;
    }
  }
  return std::min(cmdDue_, due_);
}

// ---- registers ----

// The controller's registers take 32-bit accesses only (declared in the
// board's table): the manual describes no narrower access, and every driver
// uses whole words. An access that is taken first brings the controller's
// state up to now.
bool Sdhc::TakeAccess(uint32_t offset) {
  if (offset & 3u)
    return Refuse(offset, "misaligned access");
  Advance(board_.Now());
  return true;
}

bool Sdhc::ReadRegister(uint32_t offset, unsigned, uint32_t &value) {
  if (!TakeAccess(offset))
    return false;
  const uint64_t now = board_.Now();
  switch (offset) {
  case DSADDR:
    value = dsaddr_;
    return true;
  case BLKATTR:
    value = blkattr_;
    return true;
  case CMDARG:
    value = cmdarg_;
    return true;
  case XFERTYP:
    value = xfertyp_;
    return true;
  case CMDRSP0:
  case CMDRSP0 + 4:
  case CMDRSP0 + 8:
  case CMDRSP0 + 12:
    value = cmdrsp_[(offset - CMDRSP0) / 4];
    return true;
  case DATPORT:
    if (!bren_) {
      NoteOnce("SDHC: DATPORT read while BREN is clear");
      value = 0;
      return true;
    }
    value = DataWord(moved_ * 4);
    ++moved_;
    --burst_;
    if (moved_ >= words_) {
      bren_ = false;
      ++counters_.blocksRead;
      EndBlock(now);
    } else if (burst_ == 0) {
      bren_ = false;
      OfferRead(now);
      if (phase_ == Phase::ReadStream)
        due_ = NextReadEvent();
    }
    return true;
  case PRSSTAT: {
    // DLA: not during an R1b's busy (erratum e4624); DAT0 low while the card is busy.
    const bool dataPhase = phase_ != Phase::Idle && phase_ != Phase::R1bBusy;
    const bool busy = phase_ == Phase::R1bBusy || phase_ == Phase::StopBusy ||
                      phase_ == Phase::WriteProgram;
    uint32_t v = (cmdInhibit_ ? PS_CIHB : 0) | (datInhibit_ ? PS_CDIHB : 0) |
                 (dataPhase ? PS_DLA : 0) |
                 (now >= stableAt_ && !settings_.clockNeverStable ? PS_SDSTB : 0) |
                 ((sysctl_ & SC_SDCLKEN) ? 0 : PS_SDOFF) |
                 (phase_ == Phase::WriteStream || phase_ == Phase::WriteCrc ||
                          phase_ == Phase::WriteProgram
                      ? PS_WTA
                      : 0) |
                 (phase_ == Phase::ReadAccess || phase_ == Phase::ReadStream ||
                          phase_ == Phase::ReadDrain
                      ? PS_RTA
                      : 0) |
                 // CINS: the card in the slot (the board routes the slot's
                 // switch to a GPIO pin; the controller sees the card on DAT3).
                 (bwen_ ? PS_BWEN : 0) | (bren_ ? PS_BREN : 0) | (inSlot_ ? PS_CINS : 0) | PS_CLSL;
    v |= (busy ? 0xFEu : 0xFFu) << 24; /* DAT7..0; DAT0 low while the card is busy */
    value = v;
    return true;
  }
  case PROCTL:
    value = proctl_;
    return true;
  case SYSCTL:
    value = sysctl_ | heldNow_ | (now < initaUntil_ ? SC_INITA : 0);
    return true;
  case IRQSTAT:
    value = irqstat_;
    return true;
  case IRQSTATEN:
    value = irqstaten_;
    return true;
  case IRQSIGEN:
    value = irqsigen_;
    return true;
  case AC12ERR:
    value = ac12err_;
    return true;
  case HTCAPBLT:
    value = HTCAP_VS18 | HTCAP_VS30 | HTCAP_VS33 | HTCAP_SRS | HTCAP_DMAS | HTCAP_HSS |
            HTCAP_ADMAS | HTCAP_MBL_4096;
    return true;
  case WML:
    value = wml_;
    return true;
  case FEVT:
    value = 0;
    return true;
  case ADMAES:
    value = 0;
    return true;
  case ADSADDR:
    value = adsaddr_;
    return true;
  case VENDOR:
    value = vendor_;
    return true;
  case MMCBOOT:
    value = mmcboot_;
    return true;
  case HOSTVER:
    value = kHostver;
    return true;
  default:
    return Refuse(offset, "reserved address");
  }
}

bool Sdhc::WriteRegister(uint32_t offset, unsigned, uint32_t value) {
  if (!TakeAccess(offset))
    return false;
  const uint64_t now = board_.Now();
  switch (offset) {
  case DSADDR:
    dsaddr_ = value & ~3u;
    break;
  case BLKATTR:
    blkattr_ = value & (BA_BLKCNT | BA_BLKSIZE);
    break;
  case CMDARG:
    cmdarg_ = value;
    break;
  case XFERTYP: {
    if (value & XT_DMAEN)
      return Refuse(offset, "DMA transfers are not modelled");
    if (cmdInhibit_) {
      NoteOnce("SDHC: XFERTYP written while a command is in progress (CIHB): ignored");
      break;
    }
    const unsigned rsptyp = (value >> XT_RSPTYP_SHIFT) & 3u;
    const bool abort = IsAbort(value);
    if (((value & XT_DPSEL) || rsptyp == 3) && datInhibit_ && !abort) {
      NoteOnce("SDHC: XFERTYP with data written while the data lines are busy (CDIHB): ignored");
      break;
    }
    xfertyp_ = value & kXfertypFields;
    cmdInhibit_ = true;
    if (((value & XT_DPSEL) || rsptyp == 3) && !abort)
      datInhibit_ = true;
    StartCommand(now);
    break;
  }
  case DATPORT:
    if (!bwen_) {
      NoteOnce("SDHC: DATPORT written while BWEN is clear: the word is lost");
      break;
    }
    if (moved_ == 0) {
      BlockStartFault();
      wordClocks_ = 32 / std::min(BusWidth(), 8u);
    }
    PutDataWord(moved_ * 4, value);
    if (sent_ == moved_) /* the bus was waiting: this word goes out now (after the start bit) */
      sendAt_ = now + SdClocks((moved_ == 0 ? 1 + 2 : 0) + wordClocks_);
    ++moved_;
    --burst_;
    if (burst_ == 0 || moved_ >= words_) {
      bwen_ = false;
      OfferWrite();
    }
    due_ = NextWriteEvent();
    break;
  case PROCTL:
    proctl_ = value & kProctlWritable;
    break;
  case SYSCTL: {
    if (value & SC_RSTA) {
      ResetAll();
      heldNow_ = settings_.heldSysctl & SC_RSTA;
      return true;
    }
    const uint32_t before = sysctl_;
    const uint32_t next = value & kSysctlStored;
    const uint32_t divider = SC_SDCLKFS | SC_DVS;
    if ((before ^ next) & divider) {
      if ((before & SC_SDCLKEN) && (next & SC_SDCLKEN))
        NoteOnce("SDHC: SD clock divider changed with SDCLKEN set");
      const uint32_t fs = (next >> SC_SDCLKFS_SHIFT) & SC_SDCLKFS_FIELD;
      if (fs & (fs - 1))
        NoteOnce("SDHC: SDCLKFS " + std::to_string(fs) + " is not a power of two");
      stableAt_ = now + CyclesForNs(1000);
    }
    sysctl_ = next;
    if (value & SC_RSTC)
      ResetCmdLine();
    if (value & SC_RSTD)
      ResetDataLine();
    if (value & SC_INITA)
      initaUntil_ = now + SdClocks(80);
    heldNow_ |= value & settings_.heldSysctl;
    if (waitClock_ && SdClockHz() != 0)
      StartCommand(now);
    break;
  }
  case IRQSTAT:
    irqstat_ &= ~(value & kIrqstatBits);
    break;
  case IRQSTATEN:
    irqstaten_ = value & kIrqstatBits;
    break;
  case IRQSIGEN:
    irqsigen_ = value & kIrqstatBits;
    break;
  case WML: {
    const uint32_t rd = value & WML_RDWML, wr = (value & WML_WRWML) >> WML_WRWML_SHIFT;
    if (rd > 128 || wr > 128)
      NoteOnce("SDHC: watermark above the 128-word buffer");
    wml_ = value & (WML_WRBRSTLEN | WML_WRWML | WML_RDBRSTLEN | WML_RDWML);
    break;
  }
  case FEVT:
    // Forced events: the auto-CMD12 error bits into AC12ERR, the others
    // into IRQSTAT as if they had happened.
    ac12err_ |= value & kAc12errBits;
    SetStatus(value & kIrqstatErrors);
    if (value & FEVT_CINT)
      SetStatus(IS_CINT);
    break;
  case ADSADDR:
    adsaddr_ = value & ~3u;
    break;
  case VENDOR:
    vendor_ = value & (VEND_INTSTVAL | VEND_EXBLKNU | VEND_EXTDMAEN);
    break;
  case MMCBOOT:
    mmcboot_ = value;
    break;
  case CMDRSP0:
  case CMDRSP0 + 4:
  case CMDRSP0 + 8:
  case CMDRSP0 + 12:
  case PRSSTAT:
  case AC12ERR:
  case HTCAPBLT:
  case ADMAES:
  case HOSTVER:
    break; /* read only */
  default:
    return Refuse(offset, "reserved address");
  }
  UpdateIrq();
  return true;
}

} // namespace vk60f
