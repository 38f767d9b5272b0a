#include "Clocks.h"

#include <algorithm>
#include <cstdio>

namespace vk60f {

namespace {

// SIM_SCGC1..7 at +0x28 + 4 x (n - 1).
constexpr uint32_t kScgc1 = 0x028, kScgc7 = 0x040;

struct GateBit {
  unsigned scgc; /* 1..7 */
  unsigned bit;
};
constexpr GateBit GateOf(Gate g) {
  switch (g) {
  case Gate::Uart5:
    return {1, 11};
  case Gate::Sdhc:
    return {3, 17};
  case Gate::PortA:
    return {5, 9};
  case Gate::PortB:
    return {5, 10};
  case Gate::PortC:
    return {5, 11};
  case Gate::PortD:
    return {5, 12};
  case Gate::PortE:
    return {5, 13};
  case Gate::Mpu:
    return {7, 2};
  case Gate::None:
    break;
  }
  return {1, 0};
}

// MCG register bits.
constexpr uint8_t C1_CLKS_SHIFT = 6, C1_IREFS = 1u << 2;
constexpr unsigned C1_FRDIV_SHIFT = 3;
constexpr uint8_t C2_LOCRE0 = 1u << 7, C2_RANGE0_SHIFT = 4, C2_RANGE0 = 3u << 4, C2_HGO0 = 1u << 3,
                  C2_EREFS0 = 1u << 2, C2_LP = 1u << 1, C2_IRCS = 1u << 0;
constexpr uint8_t C4_DMX32 = 1u << 7;
constexpr uint8_t C5_PLLREFSEL0 = 1u << 7, C5_PLLCLKEN0 = 1u << 6, C5_PLLSTEN0 = 1u << 5,
                  C5_PRDIV0_MASK = 0x07;
constexpr uint8_t C6_PLLS = 1u << 6, C6_VDIV0_MASK = 0x1F;
constexpr uint8_t S_LOLS0 = 1u << 7, S_LOCK0 = 1u << 6, S_PLLST = 1u << 5, S_IREFST = 1u << 4,
                  S_OSCINIT0 = 1u << 1;
constexpr uint8_t SC_ATME = 1u << 7, SC_ATMS = 1u << 6, SC_ATMF = 1u << 5, SC_FLTPRSRV = 1u << 4,
                  SC_FCRDIV = 7u << 1, SC_LOCS0 = 1u << 0;
constexpr uint8_t C7_OSCSEL = 1u << 0;
constexpr uint8_t C8_LOCRE1 = 1u << 7, C8_LOLRE = 1u << 6, C8_CME1 = 1u << 5, C8_LOCS1 = 1u << 0;
constexpr uint8_t C10_LOCRE2 = 1u << 7, C10_RANGE1 = 3u << 4, C10_HGO1 = 1u << 3,
                  C10_EREFS1 = 1u << 2;
constexpr uint8_t C11_PLLREFSEL1 = 1u << 7, C11_PLLCLKEN1 = 1u << 6, C11_PLLSTEN1 = 1u << 5,
                  C11_PLLCS = 1u << 4, C11_PRDIV1 = 7u << 0;
constexpr uint8_t C12_LOLIE1 = 1u << 7, C12_CME2 = 1u << 5, C12_VDIV1 = 0x1Fu;
constexpr uint8_t OSC_CR_ERCLKEN = 1u << 7, OSC_CR_EREFSTEN = 1u << 5, OSC_CR_SC2P = 1u << 3,
                  OSC_CR_SC4P = 1u << 2, OSC_CR_SC8P = 1u << 1, OSC_CR_SC16P = 1u << 0;
// SIM_SOPT1: USBREGEN, USBSSTBY, USBVSTBY, OSC32KSEL (19:18), RAMSIZE (15:12,
// read only). SIM_SOPT1CFG: USSWE, UVSWE, URWE.
constexpr uint32_t SOPT1_USBREGEN = 1u << 31, SOPT1_USBSSTBY = 1u << 30,
                   SOPT1_USBVSTBY = 1u << 29, SOPT1_OSC32KSEL = 3u << 18,
                   SOPT1_RAMSIZE_SHIFT = 12;
constexpr uint32_t SOPT1CFG_USSWE = 1u << 26, SOPT1CFG_UVSWE = 1u << 25, SOPT1CFG_URWE = 1u << 24;

// PLL0's input and VCO ranges on this part: the 8..16 MHz input is the
// manual's PRDIV0 note; the 180..360 MHz VCO comes from the part's data
// sheet (the manual gives the multiplier range only).
constexpr uint32_t kPllRefMinHz = 8'000'000, kPllRefMaxHz = 16'000'000;
constexpr uint64_t kVcoMinHz = 180'000'000, kVcoMaxHz = 360'000'000;

// Delays of the status bits: the clock domains synchronise a mux change in
// a few cycles of the clocks involved; the PLL locks in 150 us plus 1075
// reference periods; a crystal oscillator starts in about a millisecond.
constexpr uint64_t kMuxNs = 1'000;
constexpr uint64_t kOscStartNs = 1'000'000;

std::string Mhz(uint64_t hz) {
  char buf[32];
  if (hz % 1'000'000 == 0)
    std::snprintf(buf, sizeof buf, "%llu MHz", static_cast<unsigned long long>(hz / 1'000'000));
  else
    std::snprintf(buf, sizeof buf, "%.3f MHz", static_cast<double>(hz) / 1e6);
  return buf;
}

} // namespace

// ---- SIM: SOPT1 and SOPT1CFG, in the bridge slot below the others ----

SimLow::SimLow(Board &board, const Placement &place) : Block(board, place) { Reset(); }

void SimLow::Reset() {
  // USBREGEN set; RAMSIZE 0b1001: 128 KB of SRAM.
  sopt1_ = SOPT1_USBREGEN | 0x9u << SOPT1_RAMSIZE_SHIFT;
  sopt1cfg_ = 0;
}

bool SimLow::ReadRegister(uint32_t offset, unsigned size, uint32_t &value) {
  if (!Lanes::Aligned(offset, size))
    return Refuse(offset, "misaligned access");
  const Lanes l = Lanes::Of(offset, size);
  uint32_t reg;
  if (l.word == 0x0)
    reg = sopt1_;
  else if (l.word == 0x4)
    reg = sopt1cfg_;
  else
    return Refuse(offset, "reserved address");
  value = (reg & l.mask) >> l.shift;
  return true;
}

bool SimLow::WriteRegister(uint32_t offset, unsigned size, uint32_t value) {
  if (!Lanes::Aligned(offset, size))
    return Refuse(offset, "misaligned access");
  const Lanes l = Lanes::Of(offset, size);
  const uint32_t v = value << l.shift;
  if (l.word == 0x0) {
    const uint32_t writable =
        l.mask & (SOPT1_USBREGEN | SOPT1_USBSSTBY | SOPT1_USBVSTBY | SOPT1_OSC32KSEL);
    sopt1_ = (sopt1_ & ~writable) | (v & writable);
  } else if (l.word == 0x4) {
    const uint32_t writable = l.mask & (SOPT1CFG_USSWE | SOPT1CFG_UVSWE | SOPT1CFG_URWE);
    sopt1cfg_ = (sopt1cfg_ & ~writable) | (v & writable);
  } else {
    return Refuse(offset, "reserved address");
  }
  return true;
}

// ---- SIM: options, identification, clock gates and dividers ----

Sim::Sim(Board &board, const Placement &place, Clocks &clocks)
    : Block(board, place), clocks_(clocks) {
  Reset();
}

void Sim::Reset() {
  // SOPT2's reset value from the K60 reference manual's SIM register table
  // (the board notes do not list it): TRACECLKSEL set, every clock source
  // select 0, SDHCSRC (bits 29:28) among them: the SDHC runs on the
  // core/system clock.
  sopt2_ = 0x00001000u;
  sopt4_ = sopt5_ = sopt6_ = sopt7_ = 0;
  // Gates at reset: SCGC4 has its always-set reserved bits, SCGC5 the
  // LPTMR's neighbours, SCGC6 the flash memory controller, SCGC7 the DMA
  // and the MPU.
  scgc_[0] = 0;
  scgc_[1] = 0;
  scgc_[2] = 0;
  scgc_[3] = 0xF0100030u;
  scgc_[4] = 0x00040182u;
  scgc_[5] = 0x40000001u;
  scgc_[6] = 0x00000006u;
  // OUTDIV4 = 1 (flash clock = MCGOUTCLK / 2), the others divide by one:
  // the manual's reset value; the start-up writes the whole register anyway.
  clkdiv1_ = 0x00010000u;
  clkdiv2_ = 0;
  clkdiv4_ = 0;
  fcfg1_ = 0xF00F0F00u; /* 1 MB program flash, no FlexNVM */
}

bool Sim::GateOpen(Gate g) const {
  const GateBit gb = GateOf(g);
  return (scgc_[gb.scgc - 1] >> gb.bit) & 1u;
}

uint32_t *Sim::Reg(uint32_t word) {
  switch (word) {
  case 0x004:
    return &sopt2_;
  case 0x00C:
    return &sopt4_;
  case 0x010:
    return &sopt5_;
  case 0x014:
    return &sopt6_;
  case 0x018:
    return &sopt7_;
  case 0x044:
    return &clkdiv1_;
  case 0x048:
    return &clkdiv2_;
  case 0x04C:
    return &fcfg1_;
  case 0x068:
    return &clkdiv4_;
  default:
    if (word >= kScgc1 && word <= kScgc7)
      return &scgc_[(word - kScgc1) / 4];
    return nullptr;
  }
}

bool Sim::ReadRegister(uint32_t offset, unsigned size, uint32_t &value) {
  if (!Lanes::Aligned(offset, size))
    return Refuse(offset, "misaligned access");
  const Lanes l = Lanes::Of(offset, size);
  uint32_t reg;
  switch (l.word) {
  case 0x024: /* SDID: K60 family, 144 pins */
    reg = 0x0000004Au;
    break;
  case 0x050: /* FCFG2: two 512 KB program flash blocks */
    reg = 0x7F7F0000u;
    break;
  case 0x054: /* UIDH..UIDL: the part's unique identification */
    reg = 0x00000000u;
    break;
  case 0x058:
    reg = 0x0000004Bu;
    break;
  case 0x05C:
    reg = 0x36304631u;
    break;
  case 0x060:
    reg = 0x20260001u;
    break;
  default: {
    uint32_t *r = Reg(l.word);
    if (r == nullptr)
      return Refuse(offset, "reserved address");
    reg = *r;
  }
  }
  value = (reg & l.mask) >> l.shift;
  return true;
}

bool Sim::WriteRegister(uint32_t offset, unsigned size, uint32_t value) {
  if (!Lanes::Aligned(offset, size))
    return Refuse(offset, "misaligned access");
  const Lanes l = Lanes::Of(offset, size);
  if (l.word == 0x024 || (l.word >= 0x050 && l.word <= 0x060))
    return true; /* read-only: the write is ignored */
  uint32_t *r = Reg(l.word);
  if (r == nullptr)
    return Refuse(offset, "reserved address");
  uint32_t writable = l.mask;
  if (r == &fcfg1_)
    writable &= 0x3u; /* FLASHDOZE, FLASHDIS; the sizes are read only */
  *r = (*r & ~writable) | ((value << l.shift) & writable);
  if (r == &clkdiv1_)
    clocks_.CheckLimits();
  return true;
}

// ---- MCG ----

Mcg::Mcg(Board &board, const Placement &place, Clocks &clocks)
    : Block(board, place), clocks_(clocks) {
  Reset();
}

void Mcg::Reset() {
  // FEI: the FLL on the slow internal reference, x640.
  c1_ = 0x04;
  c2_ = 0x80; /* LOCRE0 */
  c3_ = 0x80; /* factory trim */
  c4_ = 0x10;
  c5_ = 0x00;
  c6_ = 0x00;
  sc_ = 0x02; /* FCRDIV = 1: fast IRC / 2 */
  atcvh_ = atcvl_ = 0;
  c7_ = 0x00;
  c8_ = 0x80;
  c10_ = 0x80;
  c11_ = 0x00;
  c12_ = 0x00;
  lols0_ = false;
  irefst_ = Follow{1};
  clkst_ = Follow{0};
  pllst_ = Follow{0};
  lock0_ = Follow{0};
  oscinit0_ = Follow{0};
  lockedDividers_ = 0;
  wasLocked_ = false;
}

uint32_t Mcg::ExternalHz() const {
  // OSCSEL = 1 picks the 32 kHz RTC oscillator, which is not running.
  return (c7_ & C7_OSCSEL) ? 0 : Clocks::kExtal0Hz;
}

uint32_t Mcg::FllRefHz(bool internal) const {
  if (internal)
    return Clocks::kSlowIrcHz;
  const unsigned frdiv = (c1_ >> C1_FRDIV_SHIFT) & 7u;
  const unsigned range = (c2_ >> C2_RANGE0_SHIFT) & 3u;
  uint32_t divide;
  if (range == 0 || (c7_ & C7_OSCSEL)) {
    divide = 1u << frdiv;
  } else {
    static constexpr uint32_t kHigh[8] = {32, 64, 128, 256, 512, 1024, 1280, 1536};
    divide = kHigh[frdiv];
  }
  return ExternalHz() / divide;
}

uint32_t Mcg::FllOutHz() const {
  static constexpr uint32_t kFactor[2][4] = {{640, 1280, 1920, 2560}, {732, 1464, 2197, 2929}};
  const unsigned drs = (c4_ >> 5) & 3u;
  return FllRefHz(irefst_.value != 0) * kFactor[(c4_ & C4_DMX32) ? 1 : 0][drs];
}

uint32_t Mcg::Pll0RefHz() const {
  // PLLREFSEL0 = 1 picks OSC1, which has no crystal on this board.
  const uint32_t in = (c5_ & C5_PLLREFSEL0) ? 0 : ExternalHz();
  return in / ((c5_ & C5_PRDIV0_MASK) + 1u);
}

uint32_t Mcg::Pll0OutHz() const {
  const uint64_t vco = static_cast<uint64_t>(Pll0RefHz()) * ((c6_ & C6_VDIV0_MASK) + 16u);
  return static_cast<uint32_t>(vco / 2);
}

bool Mcg::Pll0Enabled() const {
  // PLLS or PLLCLKEN0 turn PLL0 on; LP turns it off in the bypass modes.
  const bool bypass = ((c1_ >> C1_CLKS_SHIFT) & 3u) != 0;
  if ((c2_ & C2_LP) && bypass)
    return false;
  return (c6_ & C6_PLLS) || (c5_ & C5_PLLCLKEN0);
}

bool Mcg::Pll0Valid(std::string *why) const {
  const uint32_t ref = Pll0RefHz();
  const uint64_t vco = static_cast<uint64_t>(ref) * ((c6_ & C6_VDIV0_MASK) + 16u);
  if (ref < kPllRefMinHz || ref > kPllRefMaxHz) {
    *why = "PLL0 reference " + Mhz(ref) +
           " outside 8..16 MHz (PRDIV0 = " + std::to_string(c5_ & C5_PRDIV0_MASK) +
           "): the PLL does not lock";
    return false;
  }
  if (vco < kVcoMinHz || vco > kVcoMaxHz) {
    *why = "PLL0 VCO " + Mhz(vco) +
           " outside 180..360 MHz (VDIV0 = " + std::to_string(c6_ & C6_VDIV0_MASK) +
           "): the PLL does not lock";
    return false;
  }
  return true;
}

uint32_t Mcg::OutHz() const {
  switch (clkst_.value) {
  case 0:
    return FllOutHz();
  case 1:
    if (c2_ & C2_IRCS)
      return Clocks::kFastIrcHz >> ((sc_ >> 1) & 7u);
    return Clocks::kSlowIrcHz;
  case 2:
    return ExternalHz();
  default:
    return (c11_ & C11_PLLCS) ? 0 : Pll0OutHz();
  }
}

void Mcg::Aim(Follow &f, uint8_t target, uint64_t due) {
  if (f.value == target) {
    f.pending = false;
  } else if (!f.pending || f.target != target) {
    f.pending = true;
    f.target = target;
    f.due = due;
  }
}

void Mcg::Retarget(uint64_t now) {
  // FLL reference: the change takes effect on an edge of the new reference.
  const bool internal = (c1_ & C1_IREFS) != 0;
  const uint32_t newRef = FllRefHz(internal), oldRef = FllRefHz(irefst_.value != 0);
  Aim(irefst_, internal ? 1 : 0,
      newRef == 0 ? UINT64_MAX : now + CyclesForClocks(2, std::min(newRef, oldRef)));

  // PLLS mux, then the clock mux (CLKS = 00 shows the FLL or the PLL,
  // whichever the PLLS mux has switched to).
  Aim(pllst_, (c6_ & C6_PLLS) ? 1 : 0, now + CyclesForNs(kMuxNs));
  const unsigned clks = (c1_ >> C1_CLKS_SHIFT) & 3u;
  const uint8_t target = clks == 0 ? (pllst_.value ? 3 : 0) : static_cast<uint8_t>(clks);
  // The mux needs edges of the clock it switches to: an absent clock (or the
  // reserved encoding 11) leaves it where it is.
  const bool present = target == 0   ? FllRefHz(irefst_.value != 0) != 0
                       : target == 2 ? ExternalHz() != 0
                       : target == 3 ? Pll0Enabled() && Pll0RefHz() != 0
                                     : clks != 3;
  Aim(clkst_, target, present ? now + CyclesForNs(kMuxNs) : UINT64_MAX);

  // PLL0 lock: lost at once when the PLL goes off or its dividers change.
  const uint8_t dividers =
      static_cast<uint8_t>((c5_ & (C5_PRDIV0_MASK | C5_PLLREFSEL0)) ^ ((c6_ & C6_VDIV0_MASK) << 3));
  std::string why;
  const bool run = Pll0Enabled() && Pll0Valid(&why);
  if (!run || dividers != lockedDividers_) {
    if (lock0_.value && wasLocked_)
      lols0_ = true;
    lock0_.value = 0;
    lock0_.pending = false;
    wasLocked_ = false;
    lockedDividers_ = dividers;
  }
  if (Pll0Enabled() && !run)
    clocks_.NoteOnce("MCG: " + why);
  if (run && !lock0_.value && !lock0_.pending) {
    const uint64_t ref = Pll0RefHz();
    const uint64_t lockNs = 150'000 + 1075ull * 1'000'000'000ull / ref;
    Aim(lock0_, 1, now + CyclesForNs(lockNs));
  }

  // The crystal oscillator runs when asked for (EREFS0) and used; with an
  // external clock on EXTAL0 (EREFS0 = 0) it stays off and OSCINIT0 clear.
  const bool used =
      !internal || clks == 2 || Pll0Enabled() || (clocks_.OscBlock().Cr() & OSC_CR_ERCLKEN);
  if ((c2_ & C2_EREFS0) && used) {
    if (!oscinit0_.value)
      Aim(oscinit0_, 1, now + CyclesForNs(kOscStartNs));
  } else {
    oscinit0_ = Follow{0};
  }
}

void Mcg::Apply(uint64_t now) {
  bool changed = false;
  // In order: a PLLST change moves the clock mux's target.
  for (Follow *f : {&irefst_, &pllst_, &lock0_, &oscinit0_, &clkst_}) {
    if (f->pending && f->due <= now) {
      f->value = f->target;
      f->pending = false;
      changed = true;
      if (f == &lock0_)
        wasLocked_ = true;
      if (f == &pllst_)
        Retarget(now);
    }
  }
  if (changed) {
    if (clkst_.value == 3 && !lock0_.value)
      clocks_.NoteOnce("MCG: the system clocks run from PLL0 before it has locked");
    const uint32_t ref = FllRefHz(irefst_.value != 0);
    if (clkst_.value == 0 && (ref < 31'250 || ref > 39'063))
      clocks_.NoteOnce("MCG: FLL reference " + std::to_string(ref) +
                       " Hz outside 31.25..39.0625 kHz: the FLL output is out of range");
    clocks_.CheckLimits();
  }
}

uint8_t Mcg::Status(uint64_t now) {
  Apply(now);
  return static_cast<uint8_t>((lols0_ ? S_LOLS0 : 0) | (lock0_.value ? S_LOCK0 : 0) |
                              (pllst_.value ? S_PLLST : 0) | (irefst_.value ? S_IREFST : 0) |
                              (clkst_.value << 2) | (oscinit0_.value ? S_OSCINIT0 : 0));
}

uint64_t Mcg::Advance(uint64_t now) {
  Apply(now);
  uint64_t next = UINT64_MAX;
  for (const Follow *f : {&irefst_, &pllst_, &lock0_, &oscinit0_, &clkst_})
    if (f->pending)
      next = std::min(next, f->due);
  return next;
}

bool Mcg::ReadRegister(uint32_t offset, unsigned, uint32_t &value) {
  const uint64_t now = board_.Now();
  switch (offset) {
  case 0x0:
    value = c1_;
    return true;
  case 0x1:
    value = c2_;
    return true;
  case 0x2:
    value = c3_;
    return true;
  case 0x3:
    value = c4_;
    return true;
  case 0x4:
    value = c5_;
    return true;
  case 0x5:
    value = c6_;
    return true;
  case 0x6:
    value = Status(now);
    return true;
  case 0x8:
    value = sc_;
    return true;
  case 0xA:
    value = atcvh_;
    return true;
  case 0xB:
    value = atcvl_;
    return true;
  case 0xC:
    value = c7_;
    return true;
  case 0xD:
    value = c8_;
    return true;
  case 0xF:
    value = c10_;
    return true;
  case 0x10:
    value = c11_;
    return true;
  case 0x11:
    value = c12_;
    return true;
  case 0x12:
    value = 0; /* S2: PLL1 off, OSC1 not started */
    return true;
  default:
    // 0x07, 0x09 and 0x0E are holes in the map of this part's MCG (the
    // second oscillator's and PLL1's registers start at C10, 0x0F).
    return Refuse(offset, "reserved address");
  }
}

bool Mcg::WriteRegister(uint32_t offset, unsigned, uint32_t value) {
  const uint64_t now = board_.Now();
  Apply(now);
  const uint8_t v = static_cast<uint8_t>(value);
  switch (offset) {
  case 0x0:
    c1_ = v;
    break;
  case 0x1:
    c2_ = static_cast<uint8_t>(v & (C2_LOCRE0 | C2_RANGE0 | C2_HGO0 | C2_EREFS0 | C2_LP | C2_IRCS));
    break;
  case 0x2:
    c3_ = v;
    break;
  case 0x3:
    c4_ = v;
    break;
  case 0x4:
    c5_ = static_cast<uint8_t>(v & (C5_PLLREFSEL0 | C5_PLLCLKEN0 | C5_PLLSTEN0 | C5_PRDIV0_MASK));
    break;
  case 0x5:
    c6_ = v;
    break;
  case 0x6: /* S: LOLS0 is write-1-to-clear, the rest read only */
    if (v & S_LOLS0)
      lols0_ = false;
    return true;
  case 0x8: /* SC: LOCS0 and ATMF write-1-to-clear; an auto trim ends at once */
    sc_ = static_cast<uint8_t>((sc_ & (SC_ATMF | SC_LOCS0) & ~(v & (SC_ATMF | SC_LOCS0))) |
                               (v & (SC_ATMS | SC_FLTPRSRV | SC_FCRDIV)));
    sc_ = static_cast<uint8_t>(sc_ & ~SC_ATME);
    return true;
  case 0xA:
    atcvh_ = v;
    return true;
  case 0xB:
    atcvl_ = v;
    return true;
  case 0xC:
    c7_ = static_cast<uint8_t>(v & C7_OSCSEL);
    break;
  case 0xD:
    c8_ = static_cast<uint8_t>((c8_ & C8_LOCS1 & ~(v & C8_LOCS1)) |
                               (v & (C8_LOCRE1 | C8_LOLRE | C8_CME1)));
    return true;
  case 0xF:
    c10_ = static_cast<uint8_t>(v & (C10_LOCRE2 | C10_RANGE1 | C10_HGO1 | C10_EREFS1));
    return true;
  case 0x10:
    c11_ = static_cast<uint8_t>(
        v & (C11_PLLREFSEL1 | C11_PLLCLKEN1 | C11_PLLSTEN1 | C11_PLLCS | C11_PRDIV1));
    if (c11_ & C11_PLLCS)
      clocks_.NoteOnce("MCG: PLLCS selects PLL1, which has no reference on this board");
    break;
  case 0x11:
    c12_ = static_cast<uint8_t>(v & (C12_LOLIE1 | C12_CME2 | C12_VDIV1));
    return true;
  case 0x12:
    return true; /* S2: nothing to clear */
  default:
    return Refuse(offset, "reserved address");
  }
  Retarget(now);
  clocks_.CheckLimits();
  return true;
}

// ---- OSC0 ----

Osc::Osc(Board &board, const Placement &place) : Block(board, place) {}

bool Osc::ReadRegister(uint32_t offset, unsigned, uint32_t &value) {
  if (offset != 0)
    return Refuse(offset, "reserved address");
  value = cr_;
  return true;
}

bool Osc::WriteRegister(uint32_t offset, unsigned, uint32_t value) {
  if (offset != 0)
    return Refuse(offset, "reserved address");
  cr_ = static_cast<uint8_t>(value & (OSC_CR_ERCLKEN | OSC_CR_EREFSTEN | OSC_CR_SC2P |
                                      OSC_CR_SC4P | OSC_CR_SC8P | OSC_CR_SC16P));
  return true;
}

// ---- the clocks together ----

Clocks::Clocks(Board &board, const PartMap &map)
    : board_(board), simLow_(board, map.simLow), sim_(board, map.sim, *this),
      mcg_(board, map.mcg, *this), osc_(board, map.osc0) {}

std::string Clocks::GateName(Gate g) const {
  const GateBit gb = GateOf(g);
  static const char *const kNames[] = {"", "UART5", "SDHC", "PORTA", "PORTB",
                                       "PORTC", "PORTD", "PORTE", "MPU"};
  return "SIM_SCGC" + std::to_string(gb.scgc) + "[" + kNames[int(g)] + "]";
}

void Clocks::Reset() {
  simLow_.Reset();
  sim_.Reset();
  mcg_.Reset();
  osc_.Reset();
}

void Clocks::NoteOnce(const std::string &what) {
  if (noted_.insert(what).second)
    board_.Note(what);
}

void Clocks::CheckLimits() {
  const uint32_t div = sim_.Clkdiv1();
  auto complain = [&](const std::string &what) { NoteOnce(what); };
  struct Limit {
    const char *name;
    uint32_t hz, max;
  };
  const Limit limits[] = {{"core", CoreHz(), kCoreMaxHz},
                          {"bus", BusHz(), kBusMaxHz},
                          {"FlexBus", FlexBusHz(), kFlexBusMaxHz},
                          {"flash", FlashHz(), kFlashMaxHz}};
  for (const Limit &l : limits) {
    if (l.hz > l.max)
      complain(std::string("SIM: ") + l.name + " clock " + Mhz(l.hz) + " above the part's " +
               Mhz(l.max) + " limit");
  }
  // The bus, FlexBus and flash clocks are whole divisions of the core clock.
  const unsigned core = (div >> 28) + 1;
  const char *names[] = {"bus", "FlexBus", "flash"};
  for (unsigned i = 0; i < 3; ++i) {
    const unsigned d = ((div >> (24 - 4 * i)) & 0xF) + 1;
    if (d % core != 0)
      complain(std::string("SIM: ") + names[i] + " divider /" + std::to_string(d) +
               " is not a multiple of the core divider /" + std::to_string(core));
  }
}

} // namespace vk60f
