#include "Uart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vk60f {

namespace {

constexpr uint32_t BDH = 0x00, BDL = 0x01, C1 = 0x02, C2 = 0x03, S1R = 0x04, S2 = 0x05, C3 = 0x06,
                   D = 0x07, MA1 = 0x08, MA2 = 0x09, C4 = 0x0A, C5 = 0x0B, ED = 0x0C, MODEM = 0x0D,
                   IR = 0x0E, PFIFO = 0x10, CFIFO = 0x11, SFIFO = 0x12, TWFIFO = 0x13,
                   TCFIFO = 0x14, RWFIFO = 0x15, RCFIFO = 0x16;

constexpr uint8_t BDH_LBKDIE = 1u << 7, BDH_RXEDGIE = 1u << 6, BDH_SBR = 0x1Fu;
constexpr uint8_t C1_M = 1u << 4, C1_PE = 1u << 1, C1_PT = 1u << 0;
constexpr uint8_t C2_TIE = 1u << 7, C2_TCIE = 1u << 6, C2_RIE = 1u << 5, C2_ILIE = 1u << 4,
                  C2_TE = 1u << 3, C2_RE = 1u << 2, C2_RWU = 1u << 1, C2_SBK = 1u << 0;
constexpr uint8_t S1_TDRE = 1u << 7, S1_TC = 1u << 6, S1_RDRF = 1u << 5, S1_IDLE = 1u << 4,
                  S1_OR = 1u << 3, S1_NF = 1u << 2, S1_FE = 1u << 1, S1_PF = 1u << 0;
constexpr uint8_t S2_LBKDIF = 1u << 7, S2_RXEDGIF = 1u << 6, S2_MSBF = 1u << 5,
                  S2_RXINV = 1u << 4, S2_RWUID = 1u << 3, S2_BRK13 = 1u << 2, S2_LBKDE = 1u << 1;
constexpr uint8_t C3_R8 = 1u << 7, C3_T8 = 1u << 6, C3_TXDIR = 1u << 5, C3_TXINV = 1u << 4,
                  C3_ORIE = 1u << 3, C3_NEIE = 1u << 2, C3_FEIE = 1u << 1, C3_PEIE = 1u << 0;
constexpr uint8_t C4_MAEN1 = 1u << 7, C4_MAEN2 = 1u << 6, C4_M10 = 1u << 5, C4_BRFA = 0x1Fu;
constexpr uint8_t C5_TDMAS = 1u << 7, C5_RDMAS = 1u << 5;
constexpr uint8_t MODEM_RXRTSE = 1u << 3, MODEM_TXRTSPOL = 1u << 2, MODEM_TXRTSE = 1u << 1,
                  MODEM_TXCTSE = 1u << 0;
constexpr uint8_t IR_IREN = 1u << 2, IR_TNP = 3u << 0;
/* The ninth data bit of a 9-bit word (C3's R8 and T8), above D's eight. */
constexpr unsigned kNinthBit = 1u << 8, kDataBits = 0xFFu;
constexpr uint8_t PFIFO_TXFE = 1u << 7, PFIFO_RXFE = 1u << 3;
constexpr uint8_t CFIFO_TXFLUSH = 1u << 7, CFIFO_RXFLUSH = 1u << 6, CFIFO_RXOFE = 1u << 2,
                  CFIFO_TXOFE = 1u << 1, CFIFO_RXUFE = 1u << 0;
constexpr uint8_t SFIFO_TXEMPT = 1u << 7, SFIFO_RXEMPT = 1u << 6, SFIFO_RXOF = 1u << 2,
                  SFIFO_TXOF = 1u << 1, SFIFO_RXUF = 1u << 0;
/* UART5's buffers hold one data word each (PFIFO's size fields read 000). */
constexpr unsigned kFifoSize = 1;

constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

// ---- a receiver sampling mid-bit ----

void LineDecoder::Clear() {
  changes_.clear();
  searchFrom_ = 0;
}

void LineDecoder::AddFrame(double start, double bitLen, const std::vector<bool> &bits) {
  bool level = changes_.empty() ? true : changes_.back().second;
  for (size_t i = 0; i <= bits.size(); ++i) {
    const bool b = i < bits.size() ? bits[i] : true; /* then the line idles high */
    if (b != level) {
      changes_.emplace_back(start + bitLen * static_cast<double>(i), b);
      level = b;
    }
  }
}

bool LineDecoder::Level(double t) const {
  bool level = true;
  for (const auto &c : changes_) {
    if (c.first > t)
      break;
    level = c.second;
  }
  return level;
}

double LineDecoder::FallingAfter(double t) const {
  bool level = true;
  for (const auto &c : changes_) {
    if (c.first > t && !c.second && level)
      return c.first;
    level = c.second;
  }
  return kInf;
}

std::vector<LineDecoder::Char> LineDecoder::Until(double horizon, double bitLen,
                                                  unsigned dataBits) {
  // The receiver runs at 16 samples a bit: it sees the start edge on the
  // next sample (taken here as a full sample late, the worst case) and
  // takes each bit as the majority of samples 8, 9 and 10.
  auto bitAt = [&](double start, unsigned k) {
    const double t = start + bitLen * k;
    const int votes =
        Level(t + bitLen * 7 / 16) + Level(t + bitLen * 8 / 16) + Level(t + bitLen * 9 / 16);
    return votes >= 2;
  };
  std::vector<Char> out;
  for (;;) {
    const double edge = FallingAfter(searchFrom_);
    if (edge == kInf)
      break;
    const double start = edge + bitLen / 16;
    const double stopAt = start + bitLen * (1 + dataBits) + bitLen * 9 / 16;
    if (stopAt > horizon) {
      searchFrom_ = std::nextafter(edge, -kInf);
      break;
    }
    if (bitAt(start, 0)) { // a glitch, not a start bit
      searchFrom_ = start + bitLen / 2;
      continue;
    }
    uint16_t data = 0;
    for (unsigned i = 0; i < dataBits; ++i)
      data = static_cast<uint16_t>(data | (bitAt(start, 1 + i) ? 1u << i : 0u));
    out.push_back(Char{data, !bitAt(start, 1 + dataBits), stopAt});
    searchFrom_ = start + bitLen * (1 + dataBits) + bitLen / 2;
  }
  // Keep the level at searchFrom_ and what follows.
  while (changes_.size() > 1 && changes_[1].first <= searchFrom_)
    changes_.pop_front();
  return out;
}

double LineDecoder::NextDue(double bitLen, unsigned dataBits) const {
  const double edge = FallingAfter(searchFrom_);
  return edge == kInf ? kInf : edge + bitLen * (1 + dataBits) + bitLen * 10 / 16;
}

// ---- UART5 ----

Uart::Uart(Board &board, const Placement &place, const Clocks &clocks, const Gpio &gpio)
    : Block(board, place, &clocks), gpio_(gpio) {
  Reset();
}

void Uart::Reset() {
  bdh_ = 0;
  bdl_ = 0x04;
  bdhBuffered_ = 0;
  c1_ = c2_ = c3_ = c4_ = c5_ = ma1_ = ma2_ = modem_ = ir_ = s2_ = 0;
  pfifo_ = 0;
  cfifo_ = 0;
  sfifoFlags_ = 0;
  twfifo_ = 0;
  rwfifo_ = 1;
  or_ = nf_ = fe_ = pf_ = idle_ = false;
  armed_ = 0;
  lastData_ = 0;
  txBuf_.reset();
  shifting_ = preamble_ = false;
  rxBuf_.clear();
  idleArmed_ = false;
  idleAt_ = UINT64_MAX;
  toTerminal_.Clear();
  toUart_.Clear();
  // The terminal's characters on the wire go on; one in flight finishes
  // with the receiver off. The lines start low, whatever was sent before.
  irqStatus_ = irqError_ = false;
  board_.SetIrq(Irq(0), false);
  board_.SetIrq(Irq(1), false);
}

double Uart::Baud() const {
  const unsigned sbr = (static_cast<unsigned>(bdh_ & BDH_SBR) << 8) | bdl_;
  if (sbr == 0)
    return 0; /* the baud rate generator is off */
  const double brfa = (c4_ & C4_BRFA) / 32.0;
  return static_cast<double>(board_.BusHz()) / (16.0 * (sbr + brfa));
}

bool Uart::BaudOk() const {
  const double b = Baud();
  return b > 0 && std::fabs(b / kTerminalBaud - 1.0) <= kTolerance;
}

double Uart::BitCycles(double baud) const { return static_cast<double>(board_.CoreHz()) / baud; }

unsigned Uart::DataBits() const {
  unsigned n = (c1_ & C1_M) ? 9 : 8;
  if ((c4_ & C4_M10) && (c1_ & C1_M) && (c1_ & C1_PE))
    n = 10;
  return n;
}

bool Uart::EightN1() const {
  return !(c1_ & (C1_M | C1_PE)) && !(s2_ & (S2_MSBF | S2_RXINV)) && !(c3_ & C3_TXINV);
}

std::vector<bool> Uart::FrameBits(uint16_t data) const {
  const unsigned n = DataBits();
  const unsigned payload = (c1_ & C1_PE) ? n - 1 : n;
  std::vector<bool> bits;
  bits.push_back(false);
  std::vector<bool> d;
  unsigned ones = 0;
  for (unsigned i = 0; i < payload; ++i) {
    const bool b = (data >> i) & 1u;
    ones += b;
    d.push_back(b);
  }
  if (s2_ & S2_MSBF)
    std::reverse(d.begin(), d.end());
  bits.insert(bits.end(), d.begin(), d.end());
  if (c1_ & C1_PE)
    bits.push_back(((ones & 1u) != 0) != ((c1_ & C1_PT) != 0)); /* PT: odd parity */
  bits.push_back(true);
  if (c3_ & C3_TXINV)
    for (size_t i = 0; i < bits.size(); ++i)
      bits[i] = !bits[i];
  return bits;
}

void Uart::CheckBaud() {
  const double b = Baud();
  std::string what;
  if (!BaudOk()) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "UART5: SBR %u BRFA %u on a %u Hz bus clock give %.0f baud, %+.1f%% off %u: "
                  "the terminal reads garbage",
                  (static_cast<unsigned>(bdh_ & BDH_SBR) << 8) | bdl_, c4_ & C4_BRFA, board_.BusHz(), b,
                  (b / kTerminalBaud - 1.0) * 100.0, kTerminalBaud);
    what = buf;
  } else if (!EightN1()) {
    what = "UART5: the frame format is not 8N1: the terminal reads garbage";
  }
  if (!what.empty())
    NoteOnce(what);
}

bool Uart::PinOk(unsigned pin) {
  if (gpio_.PinMux(4, pin) == 3)
    return true;
  const std::string what = "UART5: PTE" + std::to_string(pin) +
                           " is not in its UART5 function (mux 3): the terminal " +
                           (pin == 8 ? "hears nothing" : "is not heard");
  NoteOnce(what);
  return false;
}

void Uart::TryLoadTx(uint64_t at) {
  if (shifting_ || !(c2_ & C2_TE) || !txBuf_ || Baud() == 0)
    return;
  CheckBaud();
  shiftData_ = *txBuf_;
  txBuf_.reset();
  shifting_ = true;
  preamble_ = false;
  const std::vector<bool> bits = FrameBits(shiftData_);
  shiftExact_ = BaudOk() && EightN1();
  shiftOnPin_ = PinOk(8);
  const double bit = BitCycles(Baud());
  shiftEnd_ = at + static_cast<uint64_t>(std::ceil(bit * static_cast<double>(bits.size())));
  if (!shiftExact_ && shiftOnPin_)
    toTerminal_.AddFrame(static_cast<double>(at), bit, bits);
}

void Uart::FinishTx(uint64_t at) {
  shifting_ = false;
  if (!preamble_) {
    ++sent;
    if (shiftExact_ && shiftOnPin_ && sink_)
      sink_(static_cast<uint8_t>(shiftData_));
  }
  preamble_ = false;
  TryLoadTx(at);
}

void Uart::DecodeTx(double horizon) {
  for (const LineDecoder::Char &c : toTerminal_.Until(horizon, BitCycles(kTerminalBaud), 8)) {
    if (sink_)
      sink_(static_cast<uint8_t>(c.data));
  }
}

void Uart::StartRxFrame(uint64_t at) {
  if (rxFrameActive_ || wire_.empty())
    return;
  rxFrameData_ = wire_.front();
  wire_.pop_front();
  rxFrameActive_ = true;
  const double bit = BitCycles(kTerminalBaud);
  rxFrameEnd_ = at + static_cast<uint64_t>(std::ceil(bit * 10));
  // The terminal sends 8N1 at 38400; a receiver at another rate or format
  // samples the frame itself.
  rxFrameExact_ = BaudOk() && EightN1();
  rxFrameOnPin_ = PinOk(9);
  if (!rxFrameExact_ && rxFrameOnPin_ && (c2_ & C2_RE)) {
    std::vector<bool> bits{false};
    for (unsigned i = 0; i < 8; ++i)
      bits.push_back((rxFrameData_ >> i) & 1u);
    bits.push_back(true);
    if (s2_ & S2_RXINV)
      for (size_t i = 0; i < bits.size(); ++i)
        bits[i] = !bits[i];
    toUart_.AddFrame(static_cast<double>(at), bit, bits);
  }
  idleAt_ = UINT64_MAX;
}

void Uart::FinishRxFrame(uint64_t at) {
  rxFrameActive_ = false;
  lineFreeAt_ = at;
  if (rxFrameExact_ && rxFrameOnPin_ && (c2_ & C2_RE))
    Receive(rxFrameData_, false, at);
  if (!wire_.empty()) {
    StartRxFrame(at);
  } else if (idleArmed_) {
    idleAt_ = at + static_cast<uint64_t>(std::ceil(BitCycles(kTerminalBaud) * 10));
  }
}

void Uart::DecodeRx(double horizon) {
  if (Baud() == 0)
    return;
  for (const LineDecoder::Char &c : toUart_.Until(horizon, BitCycles(Baud()), DataBits())) {
    if (c2_ & C2_RE)
      Receive(c.data, c.framingError, static_cast<uint64_t>(c.at));
  }
}

void Uart::Receive(uint16_t data, bool fe, uint64_t at) {
  (void)at;
  if (!rxFrameExact_)
    CheckBaud();
  idleArmed_ = true;
  if (or_ || rxBuf_.size() >= kFifoSize) {
    // The buffer is full: the character is lost and OR tells so. While OR
    // is set nothing is stored, even with room in the buffer.
    or_ = true;
    ++overruns;
    if (pfifo_ & PFIFO_RXFE)
      sfifoFlags_ |= SFIFO_RXOF;
    return;
  }
  rxBuf_.push_back(RxEntry{data, fe, false});
  ++received;
  if (fe) {
    fe_ = true;
    ++framing;
  }
}

void Uart::Send(const uint8_t *data, size_t n) {
  const uint64_t now = board_.Now();
  Advance(now);
  wire_.insert(wire_.end(), data, data + n);
  if (!rxFrameActive_)
    StartRxFrame(std::max(now, lineFreeAt_));
  UpdateIrqs();
}

bool Uart::Tdre() const {
  // One-entry buffer: empty, or at most TXWATER words with the FIFO on.
  const unsigned count = txBuf_ ? 1 : 0;
  return (pfifo_ & PFIFO_TXFE) ? count <= twfifo_ : count == 0;
}

bool Uart::Tc() const { return Tdre() && !txBuf_ && !shifting_; }

bool Uart::Rdrf() const {
  const unsigned water = (pfifo_ & PFIFO_RXFE) ? std::max<unsigned>(1, rwfifo_) : 1;
  return rxBuf_.size() >= water;
}

uint8_t Uart::S1() const {
  return static_cast<uint8_t>((Tdre() ? S1_TDRE : 0) | (Tc() ? S1_TC : 0) | (Rdrf() ? S1_RDRF : 0) |
                              (idle_ ? S1_IDLE : 0) | (or_ ? S1_OR : 0) | (nf_ ? S1_NF : 0) |
                              (fe_ ? S1_FE : 0) | (pf_ ? S1_PF : 0));
}

void Uart::UpdateIrqs() {
  const uint8_t s1 = S1();
  const bool status = ((c2_ & C2_TIE) && (s1 & S1_TDRE)) || ((c2_ & C2_TCIE) && (s1 & S1_TC)) ||
                      ((c2_ & C2_RIE) && (s1 & S1_RDRF)) || ((c2_ & C2_ILIE) && (s1 & S1_IDLE));
  // The FIFO's overflow and underflow flags, when enabled in CFIFO, go to
  // the error line with the receiver's errors.
  const bool error = ((c3_ & C3_ORIE) && or_) || ((c3_ & C3_NEIE) && nf_) ||
                     ((c3_ & C3_FEIE) && fe_) || ((c3_ & C3_PEIE) && pf_) ||
                     ((cfifo_ & CFIFO_RXOFE) && (sfifoFlags_ & SFIFO_RXOF)) ||
                     ((cfifo_ & CFIFO_TXOFE) && (sfifoFlags_ & SFIFO_TXOF)) ||
                     ((cfifo_ & CFIFO_RXUFE) && (sfifoFlags_ & SFIFO_RXUF));
  if (status != irqStatus_) {
    irqStatus_ = status;
    board_.SetIrq(Irq(0), status);
  }
  if (error != irqError_) {
    irqError_ = error;
    board_.SetIrq(Irq(1), error);
  }
}

uint64_t Uart::Advance(uint64_t now) {
  for (;;) {
    // The earliest of the pending line events that has fallen due.
    uint64_t t = UINT64_MAX;
    int which = -1;
    if (shifting_ && shiftEnd_ < t)
      t = shiftEnd_, which = 0;
    if (rxFrameActive_ && rxFrameEnd_ < t)
      t = rxFrameEnd_, which = 1;
    if (idleAt_ < t)
      t = idleAt_, which = 2;
    if (t > now)
      break;
    DecodeTx(static_cast<double>(t));
    DecodeRx(static_cast<double>(t));
    if (which == 0)
      FinishTx(t);
    else if (which == 1)
      FinishRxFrame(t);
    else {
      idleAt_ = UINT64_MAX;
      idleArmed_ = false;
      idle_ = true;
    }
  }
  DecodeTx(static_cast<double>(now));
  DecodeRx(static_cast<double>(now));
  UpdateIrqs();

  uint64_t next = UINT64_MAX;
  if (shifting_)
    next = std::min(next, shiftEnd_);
  if (rxFrameActive_)
    next = std::min(next, rxFrameEnd_);
  next = std::min(next, idleAt_);
  const double tx = toTerminal_.NextDue(BitCycles(kTerminalBaud), 8);
  if (tx != kInf)
    next = std::min(next, static_cast<uint64_t>(std::ceil(tx)) + 1);
  if (Baud() > 0) {
    const double rx = toUart_.NextDue(BitCycles(Baud()), DataBits());
    if (rx != kInf)
      next = std::min(next, static_cast<uint64_t>(std::ceil(rx)) + 1);
  }
  return next;
}

bool Uart::ReadRegister(uint32_t offset, unsigned, uint32_t &value) {
  Advance(board_.Now());
  switch (offset) {
  case BDH:
    value = bdh_;
    break;
  case BDL:
    value = bdl_;
    break;
  case C1:
    value = c1_;
    break;
  case C2:
    value = c2_;
    break;
  case S1R: {
    const uint8_t s1 = S1();
    armed_ = s1 & (S1_IDLE | S1_OR | S1_NF | S1_FE | S1_PF);
    value = s1;
    return true;
  }
  case S2:
    value = static_cast<uint8_t>(s2_ | (rxFrameActive_ && (c2_ & C2_RE) ? 1u : 0u)); /* RAF */
    break;
  case C3:
    value = static_cast<uint8_t>((c3_ & ~C3_R8) | ((lastData_ & kNinthBit) ? C3_R8 : 0));
    break;
  case D: {
    if (!rxBuf_.empty()) {
      lastData_ = rxBuf_.front().data;
      rxBuf_.pop_front();
    } else if (pfifo_ & PFIFO_RXFE) {
      sfifoFlags_ |= SFIFO_RXUF; /* read from an empty buffer */
    }
    // Reading D after S1 clears the error and idle flags S1 showed.
    if (armed_ & S1_OR)
      or_ = false;
    if (armed_ & S1_NF)
      nf_ = false;
    if (armed_ & S1_FE)
      fe_ = false;
    if (armed_ & S1_PF)
      pf_ = false;
    if (armed_ & S1_IDLE)
      idle_ = false;
    armed_ = 0;
    value = lastData_ & kDataBits;
    UpdateIrqs();
    return true;
  }
  case MA1:
    value = ma1_;
    break;
  case MA2:
    value = ma2_;
    break;
  case C4:
    value = c4_;
    break;
  case C5:
    value = c5_;
    break;
  case ED:
    value = 0;
    break;
  case MODEM:
    value = modem_;
    break;
  case IR:
    value = ir_;
    break;
  case PFIFO: /* sizes 000: one data word each way */
    value = pfifo_ & (PFIFO_TXFE | PFIFO_RXFE);
    break;
  case CFIFO:
    value = cfifo_ & (CFIFO_RXOFE | CFIFO_TXOFE | CFIFO_RXUFE);
    break;
  case SFIFO:
    value = static_cast<uint8_t>((txBuf_ ? 0 : SFIFO_TXEMPT) | (rxBuf_.empty() ? SFIFO_RXEMPT : 0) |
                                 sfifoFlags_);
    break;
  case TWFIFO:
    value = twfifo_;
    break;
  case TCFIFO:
    value = txBuf_ ? 1 : 0;
    break;
  case RWFIFO:
    value = rwfifo_;
    break;
  case RCFIFO:
    value = static_cast<uint32_t>(rxBuf_.size());
    break;
  default:
    return Refuse(offset, "reserved address");
  }
  return true;
}

bool Uart::WriteRegister(uint32_t offset, unsigned, uint32_t value) {
  const uint64_t now = board_.Now();
  Advance(now);
  const uint8_t v = static_cast<uint8_t>(value);
  switch (offset) {
  case BDH:
    // SBR's high bits take effect with the next write of BDL.
    bdhBuffered_ = static_cast<uint8_t>(v & (BDH_LBKDIE | BDH_RXEDGIE | BDH_SBR));
    break;
  case BDL:
    bdh_ = bdhBuffered_;
    bdl_ = v;
    break;
  case C1:
    c1_ = v;
    break;
  case C2: {
    const bool teOn = !(c2_ & C2_TE) && (v & C2_TE);
    c2_ = static_cast<uint8_t>(v & ~C2_SBK);
    if (teOn && !shifting_ && Baud() > 0) {
      // Enabling the transmitter queues an idle character (the preamble).
      shifting_ = preamble_ = true;
      shiftEnd_ = now + static_cast<uint64_t>(
                            std::ceil(BitCycles(Baud()) * static_cast<double>(DataBits() + 2)));
    }
    if (v & C2_SBK)
      board_.Note("UART5: break characters are not modelled");
    if (!(c2_ & C2_RE))
      toUart_.Clear();
    TryLoadTx(now);
    break;
  }
  case S1R:
    break; /* read only */
  case S2:
    if (v & (S2_LBKDIF | S2_RXEDGIF)) /* write 1 to clear (never set here) */
      s2_ = static_cast<uint8_t>(s2_ & ~(v & (S2_LBKDIF | S2_RXEDGIF)));
    s2_ = static_cast<uint8_t>((s2_ & (S2_LBKDIF | S2_RXEDGIF)) |
                               (v & (S2_MSBF | S2_RXINV | S2_RWUID | S2_BRK13 | S2_LBKDE)));
    break;
  case C3:
    c3_ = static_cast<uint8_t>(v & ~C3_R8); /* R8 is read only */
    break;
  case D: {
    const unsigned nine = (c3_ & C3_T8) ? kNinthBit : 0u;
    if (txBuf_) {
      // The buffer holds one word: this character is lost.
      sfifoFlags_ |= SFIFO_TXOF;
      ++txLost;
      NoteOnce("UART5: character written to a full transmit buffer (one entry; PFIFO tells the "
               "size) is lost");
    } else {
      txBuf_ = static_cast<uint16_t>(v | nine);
      TryLoadTx(now);
    }
    break;
  }
  case MA1:
    ma1_ = v;
    break;
  case MA2:
    ma2_ = v;
    break;
  case C4:
    c4_ = v;
    break;
  case C5:
    c5_ = static_cast<uint8_t>(v & (C5_TDMAS | C5_RDMAS));
    if (c5_)
      board_.Note("UART5: DMA requests are not modelled");
    break;
  case ED:
    break;
  case MODEM:
    modem_ = static_cast<uint8_t>(v & (MODEM_RXRTSE | MODEM_TXRTSPOL | MODEM_TXRTSE | MODEM_TXCTSE));
    break;
  case IR:
    ir_ = static_cast<uint8_t>(v & (IR_IREN | IR_TNP));
    break;
  case PFIFO:
    if ((c2_ & (C2_TE | C2_RE)) && ((v ^ pfifo_) & (PFIFO_TXFE | PFIFO_RXFE)))
      board_.Note("UART5: PFIFO changed with the transmitter or receiver on");
    pfifo_ = v & (PFIFO_TXFE | PFIFO_RXFE);
    break;
  case CFIFO:
    if (v & CFIFO_TXFLUSH)
      txBuf_.reset();
    if (v & CFIFO_RXFLUSH)
      rxBuf_.clear();
    cfifo_ = v & (CFIFO_RXOFE | CFIFO_TXOFE | CFIFO_RXUFE);
    break;
  case SFIFO:
    sfifoFlags_ = static_cast<uint8_t>(sfifoFlags_ & ~(v & (SFIFO_RXOF | SFIFO_TXOF | SFIFO_RXUF)));
    break;
  case TWFIFO:
    twfifo_ = v;
    break;
  case RWFIFO:
    rwfifo_ = v;
    break;
  case TCFIFO:
  case RCFIFO:
    break; /* read only */
  default:
    return Refuse(offset, "reserved address");
  }
  UpdateIrqs();
  return true;
}

} // namespace vk60f
