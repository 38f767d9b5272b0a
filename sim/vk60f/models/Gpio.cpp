#include "Gpio.h"

namespace vk60f {

namespace {

/* The GPIO block's ports PTA..PTE, each a register set this far apart. */
constexpr uint32_t kGpioStride = 0x40;

constexpr uint32_t PCR_PS = 1u << 0, PCR_PE = 1u << 1, PCR_SRE = 1u << 2, PCR_PFE = 1u << 4,
                   PCR_ODE = 1u << 5, PCR_DSE = 1u << 6, PCR_MUX_SHIFT = 8,
                   PCR_MUX = 7u << PCR_MUX_SHIFT, PCR_LK = 1u << 15, PCR_IRQC_MASK = 0xFu << 16,
                   PCR_ISF = 1u << 24;
constexpr uint32_t kPcrWritable = PCR_PS | PCR_PE | PCR_SRE | PCR_PFE | PCR_ODE | PCR_DSE |
                                  PCR_MUX | PCR_LK | PCR_IRQC_MASK;
/* What LK locks, and what the global pin control registers write: the
   PCR's low half (bits 15:0). */
constexpr uint32_t kPcrLowHalf = 0xFFFFu;
/* DFCR: CS. DFWR: FILT (4:0). */
constexpr uint32_t DFCR_CS = 1u << 0, DFWR_FILT = 0x1Fu;
constexpr uint32_t GPCLR = 0x80, GPCHR = 0x84, ISFR = 0xA0, DFER = 0xC0, DFCR = 0xC4, DFWR = 0xC8;

unsigned Mux(uint32_t pcr) { return (pcr >> PCR_MUX_SHIFT) & 7u; }

} // namespace

// ---- PORTx ----

Port::Port(Board &board, const Placement &place, const Clocks &clocks, Gpio &gpio,
           unsigned index)
    : Block(board, place, &clocks), gpio_(gpio), index_(index) {
  Reset();
}

void Port::Reset() {
  pcr_.fill(0);
  if (index_ == 0) {
    // The debug port's pins come up in their debug function (mux 7): JTCLK
    // with a pull-down, JTDI, JTMS, NMI and JTRST with pull-ups, JTDO without.
    constexpr uint32_t kDebug = 7u << PCR_MUX_SHIFT, kDown = PCR_PE, kUp = PCR_PE | PCR_PS;
    pcr_[0] = kDebug | kDown;
    pcr_[1] = kDebug | kUp;
    pcr_[2] = kDebug;
    pcr_[3] = kDebug | kUp;
    pcr_[4] = kDebug | kUp;
    pcr_[5] = kDebug | kUp;
  }
  dfer_ = dfcr_ = dfwr_ = 0;
  irqNoted_ = false;
  nmiNoted_ = false;
}

void Port::SetPcr(unsigned pin, uint32_t value, uint32_t mask) {
  uint32_t &pcr = pcr_[pin];
  if (mask & value & PCR_ISF)
    pcr &= ~PCR_ISF;
  uint32_t writable = kPcrWritable & mask;
  if (pcr & PCR_LK)
    writable &= ~kPcrLowHalf; /* locked until reset */
  pcr = (pcr & ~writable) | (value & writable);
  if (index_ == 0 && pin == 4 && Mux(pcr) == 7 && (pcr & PCR_PE) == 0 && !nmiNoted_) {
    nmiNoted_ = true;
    board_.Note("PORTA: PTA4 in its NMI function without a pull-up (PCR[PE] clear): the input "
                "floats, and a floating NMI input may fire at any time");
  }
  if ((pcr & PCR_IRQC_MASK) && !irqNoted_) {
    irqNoted_ = true;
    board_.Note(std::string(Name()) + ": pin " + std::to_string(pin) +
                " interrupt/DMA request configured; the virtual board raises none");
  }
}

bool Port::ReadRegister(uint32_t offset, unsigned size, uint32_t &value) {
  if (!Lanes::Aligned(offset, size))
    return Refuse(offset, "misaligned access");
  const Lanes l = Lanes::Of(offset, size);
  uint32_t reg;
  if (l.word < 0x80)
    reg = pcr_[l.word / 4];
  else if (l.word == GPCLR || l.word == GPCHR)
    reg = 0; /* write only */
  else if (l.word == ISFR) {
    reg = 0;
    for (unsigned i = 0; i < 32; ++i)
      reg |= ((pcr_[i] & PCR_ISF) ? 1u : 0u) << i;
  } else if (l.word == DFER)
    reg = dfer_;
  else if (l.word == DFCR)
    reg = dfcr_;
  else if (l.word == DFWR)
    reg = dfwr_;
  else
    return Refuse(offset, "reserved address");
  value = (reg & l.mask) >> l.shift;
  return true;
}

bool Port::WriteRegister(uint32_t offset, unsigned size, uint32_t value) {
  if (!Lanes::Aligned(offset, size))
    return Refuse(offset, "misaligned access");
  const Lanes l = Lanes::Of(offset, size);
  const uint32_t v = value << l.shift;
  if (l.word < 0x80) {
    SetPcr(l.word / 4, v, l.mask);
  } else if (l.word == GPCLR || l.word == GPCHR) {
    // Bits 31:16 pick pins 0..15 (or 16..31); bits 15:0 go into their PCR's low half.
    if (l.mask != 0xFFFFFFFFu)
      return Refuse(offset, "the global pin control registers take 32-bit writes");
    const unsigned first = l.word == GPCLR ? 0 : 16;
    for (unsigned i = 0; i < 16; ++i)
      if (v & (1u << (16 + i)))
        SetPcr(first + i, v & kPcrLowHalf, kPcrLowHalf);
  } else if (l.word == ISFR) {
    for (unsigned i = 0; i < 32; ++i)
      if (v & (1u << i))
        pcr_[i] &= ~PCR_ISF;
  } else if (l.word == DFER) {
    dfer_ = (dfer_ & ~l.mask) | (v & l.mask);
  } else if (l.word == DFCR) {
    dfcr_ = (dfcr_ & ~l.mask) | (v & l.mask & DFCR_CS);
  } else if (l.word == DFWR) {
    dfwr_ = (dfwr_ & ~l.mask) | (v & l.mask & DFWR_FILT);
  } else {
    return Refuse(offset, "reserved address");
  }
  gpio_.OutputsChanged();
  return true;
}

// ---- GPIO PTA..PTE ----

// The GPIO registers have no clock gate of their own (the ports' gates
// cover their pin control registers only).
GpioRegs::GpioRegs(Board &board, const Placement &place, Gpio &gpio)
    : Block(board, place), gpio_(gpio) {}

bool GpioRegs::ReadRegister(uint32_t offset, unsigned size, uint32_t &value) {
  if (!Lanes::Aligned(offset, size))
    return Refuse(offset, "misaligned access");
  const unsigned port = offset / kGpioStride;
  if (port >= Gpio::kPorts)
    return Refuse(offset, "no such port on the 144-pin part");
  const Lanes l = Lanes::Of(offset % kGpioStride, size);
  uint32_t reg;
  switch (l.word) {
  case 0x00:
    reg = gpio_.pdor[port];
    break;
  case 0x04: /* PSOR, PCOR, PTOR read as zero */
  case 0x08:
  case 0x0C:
    reg = 0;
    break;
  case 0x10:
    reg = gpio_.Pdir(port);
    break;
  case 0x14:
    reg = gpio_.pddr[port];
    break;
  default:
    return Refuse(offset, "reserved address");
  }
  value = (reg & l.mask) >> l.shift;
  return true;
}

bool GpioRegs::WriteRegister(uint32_t offset, unsigned size, uint32_t value) {
  if (!Lanes::Aligned(offset, size))
    return Refuse(offset, "misaligned access");
  const unsigned port = offset / kGpioStride;
  if (port >= Gpio::kPorts)
    return Refuse(offset, "no such port on the 144-pin part");
  const Lanes l = Lanes::Of(offset % kGpioStride, size);
  const uint32_t v = (value << l.shift) & l.mask;
  uint32_t &pdor = gpio_.pdor[port];
  switch (l.word) {
  case 0x00:
    pdor = (pdor & ~l.mask) | v;
    break;
  case 0x04:
    pdor |= v;
    break;
  case 0x08:
    pdor &= ~v;
    break;
  case 0x0C:
    pdor ^= v;
    break;
  case 0x10:
    return true; /* PDIR is read only */
  case 0x14:
    gpio_.pddr[port] = (gpio_.pddr[port] & ~l.mask) | v;
    break;
  default:
    return Refuse(offset, "reserved address");
  }
  gpio_.OutputsChanged();
  return true;
}

// ---- the pins together ----

Gpio::Gpio(Board &board, const Clocks &clocks, const PartMap &map)
    : ports_{Port(board, map.port[0], clocks, *this, 0), Port(board, map.port[1], clocks, *this, 1),
             Port(board, map.port[2], clocks, *this, 2), Port(board, map.port[3], clocks, *this, 3),
             Port(board, map.port[4], clocks, *this, 4)},
      regs_(board, map.gpio, *this) {}

std::vector<Device *> Gpio::Devices() {
  std::vector<Device *> d;
  for (Port &p : ports_)
    d.push_back(&p);
  d.push_back(&regs_);
  return d;
}

void Gpio::Reset() {
  for (Port &p : ports_)
    p.Reset();
  for (unsigned i = 0; i < kPorts; ++i)
    pdor[i] = pddr[i] = 0;
  ledOutput_.fill(false);
  ledLevel_.fill(false);
  ledChanges_.fill(0);
}

unsigned Gpio::PinMux(unsigned port, unsigned pin) const { return Mux(ports_[port].Pcr(pin)); }

bool Gpio::PinHighDrive(unsigned port, unsigned pin) const {
  return (ports_[port].Pcr(pin) & PCR_DSE) != 0;
}

bool Gpio::Driven(unsigned port, unsigned pin) const {
  return Mux(ports_[port].Pcr(pin)) == 1 && ((pddr[port] >> pin) & 1u);
}

bool Gpio::PinLevel(unsigned port, unsigned pin) const {
  if (Driven(port, pin))
    return (pdor[port] >> pin) & 1u;
  if (port == kCardDetectPort && pin == kCardDetectPin && cardSwitch_)
    return false; /* the switch pulls it to ground */
  const uint32_t pcr = ports_[port].Pcr(pin);
  if (pcr & PCR_PE)
    return (pcr & PCR_PS) != 0;
  // Nothing drives it: an open switch without the pull-up reads high, as
  // the simulated board's does.
  return true;
}

uint32_t Gpio::Pdir(unsigned port) const {
  uint32_t v = 0;
  for (unsigned pin = 0; pin < 32; ++pin) {
    if (Mux(ports_[port].Pcr(pin)) != 0 && PinLevel(port, pin))
      v |= 1u << pin;
  }
  return v;
}

bool Gpio::LedPinHigh(unsigned led) const {
  // An LED pin nobody drives leaves the LED dark, as a high level does.
  return !ledOutput_[led] || ledLevel_[led];
}

void Gpio::OutputsChanged() {
  for (unsigned i = 0; i < 4; ++i) {
    const bool out = Driven(0, kLedPins[i]);
    const bool level = (pdor[0] >> kLedPins[i]) & 1u;
    if (out && !ledOutput_[i]) {
      ledChanges_[i] = 0; /* counted from the moment the pin became an output */
    } else if (out && level != ledLevel_[i]) {
      ++ledChanges_[i];
    }
    ledOutput_[i] = out;
    ledLevel_[i] = level;
  }
}

} // namespace vk60f
