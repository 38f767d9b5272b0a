/* The System Control Space and the DWT of the virtual K60F's core. */
#include "Scs.h"

#include <algorithm>

namespace vk60f {

namespace {

/* Register offsets from the System Control Space's base. */
enum : uint32_t {
  ICTR = 0x004,
  ACTLR = 0x008,
  SYST_CSR = 0x010,
  SYST_RVR = 0x014,
  SYST_CVR = 0x018,
  SYST_CALIB = 0x01C,
  NVIC_ISER = 0x100, /* 32 lines a word, set-enable ... */
  NVIC_ICER = 0x180, /* ... clear-enable */
  NVIC_ISPR = 0x200, /* set-pending */
  NVIC_ICPR = 0x280, /* clear-pending */
  NVIC_IABR = 0x300, /* active */
  NVIC_BANK = 0x020, /* the size of each of these banks */
  NVIC_IPR = 0x400,  /* a byte a line */
  NVIC_IPR_SIZE = 0x080,
  CPUID = 0xD00,
  ICSR = 0xD04,
  VTOR = 0xD08,
  AIRCR = 0xD0C,
  SCR = 0xD10,
  CCR = 0xD14,
  SHPR1 = 0xD18, /* SHPR1..3: a byte for each of exceptions 4..15 */
  SHCSR = 0xD24,
  CFSR = 0xD28,
  HFSR = 0xD2C,
  DFSR = 0xD30,
  MMFAR = 0xD34,
  BFAR = 0xD38,
  AFSR = 0xD3C,
  ID_PFR0 = 0xD40, /* the feature registers ID_PFR0..ID_ISAR4, to 0xD7F */
  CPACR = 0xD88,
  MPU_TYPE = 0xD90,
  DHCSR = 0xDF0,
  DEMCR = 0xDFC,
  STIR = 0xF00,
  FPCCR = 0xF34,
  FPCAR = 0xF38,
  FPDSCR = 0xF3C,
  MVFR0 = 0xF40,
  MVFR1 = 0xF44,
};

/* ACTLR: DISMCYCINT, DISDEFWBUF, DISFOLD, DISFPCA, DISOOFP. */
constexpr uint32_t ACTLR_WRITABLE = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 8 | 1u << 9;
/* SCR: SLEEPONEXIT, SLEEPDEEP, SEVONPEND. */
constexpr uint32_t SCR_SLEEPONEXIT = 1u << 1, SCR_SLEEPDEEP = 1u << 2, SCR_SEVONPEND = 1u << 4;
/* VTOR: TBLOFF, bits 29:7. */
constexpr uint32_t VTOR_TBLOFF = 0x3FFFFF80u;
/* CPACR: CP10 and CP11 (bits 23:20), the FPU's access. */
constexpr uint32_t CPACR_CP10_CP11 = 0xFu << 20;
/* DEMCR: the vector catches, the debug monitor's bits (TRCENA: Scs.h). */
constexpr uint32_t DEMCR_VC_CORERESET = 1u << 0, DEMCR_VC_MMERR = 1u << 4,
                   DEMCR_VC_NOCPERR = 1u << 5, DEMCR_VC_CHKERR = 1u << 6,
                   DEMCR_VC_STATERR = 1u << 7, DEMCR_VC_BUSERR = 1u << 8,
                   DEMCR_VC_INTERR = 1u << 9, DEMCR_VC_HARDERR = 1u << 10,
                   DEMCR_MON_EN = 1u << 16, DEMCR_MON_PEND = 1u << 17, DEMCR_MON_STEP = 1u << 18,
                   DEMCR_MON_REQ = 1u << 19;
/* STIR: INTID. */
constexpr uint32_t STIR_INTID = 0x1FFu;
/* FPCCR: LSPACT, USER, THREAD, HFRDY, MMRDY, BFRDY, MONRDY (status), LSPEN, ASPEN. */
constexpr uint32_t FPCCR_LSPACT = 1u << 0, FPCCR_USER = 1u << 1, FPCCR_THREAD = 1u << 3,
                   FPCCR_HFRDY = 1u << 4, FPCCR_MMRDY = 1u << 5, FPCCR_BFRDY = 1u << 6,
                   FPCCR_MONRDY = 1u << 8;
/* FPCAR: ADDRESS, bits 31:3. FPDSCR: AHP, DN, FZ, RMode (bits 26:22). */
constexpr uint32_t FPCAR_ADDRESS = ~7u;
constexpr uint32_t FPDSCR_AHP = 1u << 26, FPDSCR_DN = 1u << 25, FPDSCR_FZ = 1u << 24,
                   FPDSCR_RMODE = 3u << 22;
/* SYST_RVR: RELOAD, 24 bits. SYST_CALIB: NOREF (no reference clock). */
constexpr uint32_t SYST_RVR_RELOAD = 0x00FFFFFFu, SYST_CALIB_NOREF = 1u << 31;
/* ICTR: INTLINESNUM 3 (up to 128 lines). CPUID: Cortex-M4 r0p1. MVFR0/1:
   single precision FPv4. The feature registers ID_PFR0..ID_ISAR4 as the
   core's manual gives them. */
constexpr uint32_t ICTR_INTLINESNUM = 3, CPUID_CORTEX_M4_R0P1 = 0x410FC241u,
                   MVFR0_VALUE = 0x10110021u, MVFR1_VALUE = 0x11000011u;
/* DWT: CTRL (NUMCOMP in 31:28 read only; CYCCNTENA, POSTPRESET, POSTINIT,
   CYCTAP, SYNCTAP, PCSAMPLENA in 12:0 writable), CYCCNT, CPICNT, EXCCNT,
   SLEEPCNT, LSUCNT, FOLDCNT. */
enum : uint32_t {
  DWT_CTRL = 0x000,
  DWT_CYCCNT = 0x004,
  DWT_CPICNT = 0x008,
  DWT_EXCCNT = 0x00C,
  DWT_SLEEPCNT = 0x010,
  DWT_LSUCNT = 0x014,
  DWT_FOLDCNT = 0x018,
};
constexpr uint32_t DWT_CTRL_NUMCOMP_4 = 4u << 28, DWT_CTRL_READ_ONLY = 0xFFFF0000u,
                   DWT_CTRL_WRITABLE = 0x1FFFu;

/* SHCSR: the configurable faults' enables, active and pending bits. */
constexpr uint32_t SHCSR_MEMFAULTACT = 1u << 0, SHCSR_BUSFAULTACT = 1u << 1,
                   SHCSR_USGFAULTACT = 1u << 3, SHCSR_SVCALLACT = 1u << 7,
                   SHCSR_MONITORACT = 1u << 8, SHCSR_PENDSVACT = 1u << 10,
                   SHCSR_SYSTICKACT = 1u << 11, SHCSR_USGFAULTPENDED = 1u << 12,
                   SHCSR_MEMFAULTPENDED = 1u << 13, SHCSR_BUSFAULTPENDED = 1u << 14,
                   SHCSR_SVCALLPENDED = 1u << 15, SHCSR_MEMFAULTENA = 1u << 16,
                   SHCSR_BUSFAULTENA = 1u << 17, SHCSR_USGFAULTENA = 1u << 18;
/* The K60's priority registers implement their top 4 bits. */
constexpr uint8_t kPriorityBits = 0xF0u;

/* SysTick CSR. */
constexpr uint32_t kStEnable = 1u << 0, kStTickInt = 1u << 1, kStClkSource = 1u << 2,
                   kStCountFlag = 1u << 16;

/* ICSR. */
constexpr uint32_t ICSR_RETTOBASE = 1u << 11, ICSR_VECTPENDING_SHIFT = 12,
                   ICSR_ISRPENDING = 1u << 22, kPendStClr = 1u << 25, kPendStSet = 1u << 26,
                   kPendSvClr = 1u << 27, kPendSvSet = 1u << 28, kNmiPendSet = 1u << 31;

/* AIRCR. */
constexpr uint32_t AIRCR_SYSRESETREQ = 1u << 2, AIRCR_PRIGROUP_SHIFT = 8,
                   AIRCR_VECTKEY = 0x05FAu, AIRCR_VECTKEYSTAT = 0xFA05u;

/* FPCCR: ASPEN and LSPEN set at reset. */
constexpr uint32_t FPCCR_ASPEN = 1u << 31, FPCCR_LSPEN = 1u << 30;

} // namespace

void SystemControlSpace::Reset() {
  pending_.fill(false);
  active_.fill(false);
  priority_.fill(0);
  enabled_.fill(false);
  /* Lines that a model still holds high pend again at once. */
  for (unsigned i = 0; i < kIrqLines; ++i)
    pending_[kFirstIrq + i] = level_[i];
  vtor_ = 0;
  aircrPrigroup_ = 0;
  scr_ = 0;
  ccr_ = CCR_STKALIGN; /* 8-byte aligned frames */
  shcsrEnables_ = 0;
  cfsr_ = hfsr_ = dfsr_ = mmfar_ = bfar_ = afsr_ = 0;
  cpacr_ = 0;
  fpccr_ = FPCCR_ASPEN | FPCCR_LSPEN;
  fpcar_ = fpdscr_ = demcr_ = actlr_ = 0;
  resetRequested_ = false;
  stCsr_ = kStClkSource;
  stRvr_ = 0;
  stCvr_ = 0;
  stCountFlag_ = false;
  stRunning_ = false;
}

bool SystemControlSpace::AnyActive() const {
  return std::any_of(active_.begin(), active_.end(), [](bool a) { return a; });
}

bool SystemControlSpace::SetLine(unsigned irq, bool level) {
  if (irq >= kIrqLines)
    return false;
  const bool rose = level && !level_[irq];
  level_[irq] = level;
  if (rose && !active_[kFirstIrq + irq]) {
    pending_[kFirstIrq + irq] = true;
    return true;
  }
  return false;
}

/* ---- SysTick ---- */

uint64_t SystemControlSpace::Advance(uint64_t now) {
  if (!stRunning_)
    return UINT64_MAX;
  while (now >= stZeroAt_) {
    stCountFlag_ = true;
    if ((stCsr_ & kStTickInt) != 0)
      pending_[kSysTick] = true;
    if (stRvr_ == 0) {
      /* A reload value of 0 stops the counter at its next wrap. */
      stRunning_ = false;
      stCvr_ = 0;
      return UINT64_MAX;
    }
    stZeroAt_ += uint64_t(stRvr_) + 1;
  }
  return stZeroAt_;
}

uint32_t SystemControlSpace::SysTickValue() const {
  if (!stRunning_)
    return stCvr_;
  /* Counts down one a clock, reaching 0 at stZeroAt_, then reloads. */
  return uint32_t(stZeroAt_ - std::min(host_.Now(), stZeroAt_));
}

void SystemControlSpace::SysTickReload(uint64_t from) {
  /* From a current value of 0 the counter loads the reload value on the
     next clock. */
  stZeroAt_ = stCvr_ == 0 ? from + 1 + stRvr_ : from + stCvr_;
}

/* ---- Priorities ---- */

int SystemControlSpace::Group(unsigned e) const {
  if (e == 1)
    return -3;
  if (e == kNmi)
    return -2;
  if (e == kHardFault)
    return -1;
  return priority_[e] & GroupMask();
}

int SystemControlSpace::ExecutionPriority(uint32_t basepri, bool primask, bool faultmask) const {
  int p = 256;
  for (unsigned e = 1; e < kExceptions; ++e) {
    if (active_[e])
      p = std::min(p, Group(e));
  }
  basepri &= kPriorityBits;
  if (basepri != 0) {
    p = std::min(p, int(basepri & GroupMask()));
  }
  if (primask)
    p = std::min(p, 0);
  if (faultmask)
    p = std::min(p, -1);
  return p;
}

bool SystemControlSpace::Enabled(unsigned e) const {
  if (e >= kFirstIrq)
    return enabled_[e - kFirstIrq];
  switch (e) {
  case kMemManage:
    return (shcsrEnables_ & SHCSR_MEMFAULTENA) != 0;
  case kBusFault:
    return (shcsrEnables_ & SHCSR_BUSFAULTENA) != 0;
  case kUsageFault:
    return (shcsrEnables_ & SHCSR_USGFAULTENA) != 0;
  case kDebugMonitor:
    return false;
  default:
    return true;
  }
}

int SystemControlSpace::BestPending(bool requireEnabled) const {
  /* Lowest group priority first, then the lowest full priority, then the
     lowest exception number. */
  int best = -1;
  auto key = [&](unsigned e) {
    return std::array<int, 3>{Group(e), e <= kHardFault ? Group(e) : int(priority_[e]), int(e)};
  };
  for (unsigned e = 2; e < kExceptions; ++e) {
    if (!pending_[e] || (requireEnabled && !Enabled(e)))
      continue;
    if (best < 0 || key(e) < key(unsigned(best)))
      best = int(e);
  }
  return best;
}

/* ---- Registers ---- */

bool SystemControlSpace::Read(uint32_t off, unsigned size, uint32_t &v) {
  /* Byte-wide priority registers and fault status halves. */
  if (off >= NVIC_IPR && off < NVIC_IPR + NVIC_IPR_SIZE) {
    v = 0;
    for (unsigned i = 0; i < size; ++i) {
      const unsigned irq = off - NVIC_IPR + i;
      v |= uint32_t(irq < kIrqLines ? priority_[kFirstIrq + irq] : 0) << (8 * i);
    }
    return true;
  }
  if (off >= SHPR1 && off < SHCSR) {
    v = 0;
    for (unsigned i = 0; i < size; ++i)
      v |= uint32_t(priority_[kMemManage + off - SHPR1 + i]) << (8 * i);
    return true;
  }
  if (off >= CFSR && off < HFSR) {
    v = cfsr_ >> (8 * (off - CFSR));
    if (size < 4)
      v &= (1u << (8 * size)) - 1;
    return true;
  }
  if (size != 4)
    return false;
  auto bits = [&](unsigned base, auto get) {
    v = 0;
    for (unsigned i = 0; i < 32; ++i) {
      const unsigned irq = (off - base) / 4 * 32 + i;
      if (irq < kIrqLines && get(irq))
        v |= 1u << i;
    }
  };
  if (off >= NVIC_ISER && off < NVIC_ISER + NVIC_BANK) {
    bits(NVIC_ISER, [&](unsigned i) { return enabled_[i]; });
    return true;
  }
  if (off >= NVIC_ICER && off < NVIC_ICER + NVIC_BANK) {
    bits(NVIC_ICER, [&](unsigned i) { return enabled_[i]; });
    return true;
  }
  if (off >= NVIC_ISPR && off < NVIC_ISPR + NVIC_BANK) {
    bits(NVIC_ISPR, [&](unsigned i) { return pending_[kFirstIrq + i]; });
    return true;
  }
  if (off >= NVIC_ICPR && off < NVIC_ICPR + NVIC_BANK) {
    bits(NVIC_ICPR, [&](unsigned i) { return pending_[kFirstIrq + i]; });
    return true;
  }
  if (off >= NVIC_IABR && off < NVIC_IABR + NVIC_BANK) {
    bits(NVIC_IABR, [&](unsigned i) { return active_[kFirstIrq + i]; });
    return true;
  }
  if (off >= ID_PFR0 && off < ID_PFR0 + 0x40) {
    static const uint32_t ids[16] = {
        0x00000030, 0x00000200, 0x00100000, 0,          0x00100030, 0, 0x01000000, 0,
        0x01101110, 0x02111000, 0x21112231, 0x01111110, 0x01310132, 0, 0,          0};
    v = ids[(off - ID_PFR0) / 4];
    return true;
  }
  const uint32_t ipsr = host_.Ipsr();
  switch (off) {
  case ICTR:
    v = ICTR_INTLINESNUM;
    return true;
  case ACTLR:
    v = actlr_;
    return true;
  case SYST_CSR:
    v = (stCsr_ & (kStEnable | kStTickInt | kStClkSource)) | (stCountFlag_ ? kStCountFlag : 0u);
    stCountFlag_ = false;
    return true;
  case SYST_RVR:
    v = stRvr_;
    return true;
  case SYST_CVR:
    v = SysTickValue();
    return true;
  case SYST_CALIB: /* no reference clock, no calibration value */
    v = SYST_CALIB_NOREF;
    return true;
  case CPUID:
    v = CPUID_CORTEX_M4_R0P1;
    return true;
  case ICSR: {
    const int best = BestPending(true);
    unsigned actives = 0;
    for (unsigned e = 1; e < kExceptions; ++e)
      actives += active_[e] ? 1u : 0u;
    bool isrPending = false;
    for (unsigned i = 0; i < kIrqLines; ++i)
      isrPending = isrPending || pending_[kFirstIrq + i];
    v = ipsr /* VECTACTIVE */ | (best > 0 ? uint32_t(best) << ICSR_VECTPENDING_SHIFT : 0u) |
        (isrPending ? ICSR_ISRPENDING : 0u) | (actives <= 1 ? ICSR_RETTOBASE : 0u) |
        (pending_[kSysTick] ? kPendStSet : 0u) |
        (pending_[kPendSv] ? kPendSvSet : 0u) | (pending_[kNmi] ? kNmiPendSet : 0u);
    return true;
  }
  case VTOR:
    v = vtor_;
    return true;
  case AIRCR:
    v = AIRCR_VECTKEYSTAT << 16 | aircrPrigroup_ << AIRCR_PRIGROUP_SHIFT;
    return true;
  case SCR:
    v = scr_;
    return true;
  case CCR:
    v = ccr_;
    return true;
  case SHCSR:
    v = shcsrEnables_ | (active_[kMemManage] ? SHCSR_MEMFAULTACT : 0u) |
        (active_[kBusFault] ? SHCSR_BUSFAULTACT : 0u) |
        (active_[kUsageFault] ? SHCSR_USGFAULTACT : 0u) |
        (active_[kSvCall] ? SHCSR_SVCALLACT : 0u) |
        (active_[kDebugMonitor] ? SHCSR_MONITORACT : 0u) |
        (active_[kPendSv] ? SHCSR_PENDSVACT : 0u) | (active_[kSysTick] ? SHCSR_SYSTICKACT : 0u) |
        (pending_[kUsageFault] ? SHCSR_USGFAULTPENDED : 0u) |
        (pending_[kMemManage] ? SHCSR_MEMFAULTPENDED : 0u) |
        (pending_[kBusFault] ? SHCSR_BUSFAULTPENDED : 0u) |
        (pending_[kSvCall] ? SHCSR_SVCALLPENDED : 0u);
    return true;
  case HFSR:
    v = hfsr_;
    return true;
  case DFSR:
    v = dfsr_;
    return true;
  case MMFAR:
    v = mmfar_;
    return true;
  case BFAR:
    v = bfar_;
    return true;
  case AFSR:
    v = afsr_;
    return true;
  case CPACR:
    v = cpacr_;
    return true;
  case MPU_TYPE: /* no core MPU (the part has its own) */
    v = 0;
    return true;
  case DHCSR: /* no debugger attached through the part's debug port */
    v = 0;
    return true;
  case DEMCR:
    v = demcr_;
    return true;
  case FPCCR:
    v = fpccr_;
    return true;
  case FPCAR:
    v = fpcar_;
    return true;
  case FPDSCR:
    v = fpdscr_;
    return true;
  case MVFR0:
    v = MVFR0_VALUE;
    return true;
  case MVFR1:
    v = MVFR1_VALUE;
    return true;
  default:
    return false;
  }
}

bool SystemControlSpace::Write(uint32_t off, unsigned size, uint32_t v) {
  if (off >= NVIC_IPR && off < NVIC_IPR + NVIC_IPR_SIZE) {
    for (unsigned i = 0; i < size; ++i) {
      const unsigned irq = off - NVIC_IPR + i;
      if (irq < kIrqLines)
        priority_[kFirstIrq + irq] = uint8_t(v >> (8 * i)) & kPriorityBits;
    }
    host_.ExceptionStateChanged();
    return true;
  }
  if (off >= SHPR1 && off < SHCSR) {
    for (unsigned i = 0; i < size; ++i) {
      const unsigned e = kMemManage + off - SHPR1 + i;
      /* SHPR1..3 hold 4..15; 7..10 and 13 are reserved. */
      if (e != 7 && e != 8 && e != 9 && e != 10 && e != 13)
        priority_[e] = uint8_t(v >> (8 * i)) & kPriorityBits;
    }
    host_.ExceptionStateChanged();
    return true;
  }
  if (off >= CFSR && off < HFSR) {
    cfsr_ &= ~(v << (8 * (off - CFSR))); /* write 1 to clear */
    return true;
  }
  if (size != 4)
    return false;
  auto each = [&](unsigned base, auto set) {
    for (unsigned i = 0; i < 32; ++i) {
      const unsigned irq = (off - base) / 4 * 32 + i;
      if ((v & (1u << i)) != 0 && irq < kIrqLines)
        set(irq);
    }
    host_.ExceptionStateChanged();
  };
  if (off >= NVIC_ISER && off < NVIC_ISER + NVIC_BANK) {
    each(NVIC_ISER, [&](unsigned i) { enabled_[i] = true; });
    return true;
  }
  if (off >= NVIC_ICER && off < NVIC_ICER + NVIC_BANK) {
    each(NVIC_ICER, [&](unsigned i) { enabled_[i] = false; });
    return true;
  }
  if (off >= NVIC_ISPR && off < NVIC_ISPR + NVIC_BANK) {
    each(NVIC_ISPR, [&](unsigned i) { pending_[kFirstIrq + i] = true; });
    return true;
  }
  if (off >= NVIC_ICPR && off < NVIC_ICPR + NVIC_BANK) {
    /* A line a model still holds high stays pending. */
    each(NVIC_ICPR, [&](unsigned i) { pending_[kFirstIrq + i] = level_[i] && !active_[kFirstIrq + i]; });
    return true;
  }
  if (off >= NVIC_IABR && off < NVIC_IABR + NVIC_BANK)
    return true; /* IABR is read-only */
  switch (off) {
  case ACTLR:
    actlr_ = v & ACTLR_WRITABLE;
    return true;
  case SYST_CSR: {
    const bool wasOn = (stCsr_ & kStEnable) != 0;
    if (stRunning_)
      stCvr_ = SysTickValue();
    stCsr_ = (v & (kStEnable | kStTickInt)) | kStClkSource; /* the core clock only */
    const bool on = (stCsr_ & kStEnable) != 0;
    if (on && !wasOn) {
      stRunning_ = true;
      SysTickReload(host_.Now());
    } else if (!on) {
      stRunning_ = false;
    }
    host_.ExceptionStateChanged();
    return true;
  }
  case SYST_RVR:
    stRvr_ = v & SYST_RVR_RELOAD;
    return true;
  case SYST_CVR:
    /* Any write clears the counter and COUNTFLAG; it reloads on the next clock. */
    stCvr_ = 0;
    stCountFlag_ = false;
    if (stRunning_)
      SysTickReload(host_.Now());
    host_.ExceptionStateChanged();
    return true;
  case ICSR:
    if ((v & kNmiPendSet) != 0)
      pending_[kNmi] = true;
    if ((v & kPendSvSet) != 0)
      pending_[kPendSv] = true;
    else if ((v & kPendSvClr) != 0)
      pending_[kPendSv] = false;
    if ((v & kPendStSet) != 0)
      pending_[kSysTick] = true;
    else if ((v & kPendStClr) != 0)
      pending_[kSysTick] = false;
    host_.ExceptionStateChanged();
    return true;
  case VTOR:
    vtor_ = v & VTOR_TBLOFF;
    return true;
  case AIRCR:
    if ((v >> 16) != AIRCR_VECTKEY)
      return true; /* without the key the write is ignored */
    aircrPrigroup_ = (v >> AIRCR_PRIGROUP_SHIFT) & 7u;
    if ((v & AIRCR_SYSRESETREQ) != 0)
      resetRequested_ = true;
    host_.ExceptionStateChanged();
    return true;
  case SCR:
    scr_ = v & (SCR_SLEEPONEXIT | SCR_SLEEPDEEP | SCR_SEVONPEND);
    return true;
  case CCR:
    ccr_ = (v & (CCR_NONBASETHRDENA | CCR_USERSETMPEND | CCR_UNALIGN_TRP | CCR_DIV_0_TRP |
                 CCR_BFHFNMIGN | CCR_STKALIGN)) |
           CCR_STKALIGN;
    return true;
  case SHCSR:
    shcsrEnables_ = v & (SHCSR_MEMFAULTENA | SHCSR_BUSFAULTENA | SHCSR_USGFAULTENA);
    pending_[kUsageFault] = (v & SHCSR_USGFAULTPENDED) != 0;
    pending_[kMemManage] = (v & SHCSR_MEMFAULTPENDED) != 0;
    pending_[kBusFault] = (v & SHCSR_BUSFAULTPENDED) != 0;
    pending_[kSvCall] = (v & SHCSR_SVCALLPENDED) != 0;
    host_.ExceptionStateChanged();
    return true;
  case HFSR:
    hfsr_ &= ~v;
    return true;
  case DFSR:
    dfsr_ &= ~v;
    return true;
  case MMFAR:
    mmfar_ = v;
    return true;
  case BFAR:
    bfar_ = v;
    return true;
  case AFSR:
    afsr_ &= ~v;
    return true;
  case CPACR:
    cpacr_ = v & CPACR_CP10_CP11;
    return true;
  case DHCSR: /* without the debug key: ignored */
    return true;
  case DEMCR:
    if (dwt_ != nullptr)
      dwt_->Rebase();
    demcr_ = v & (DEMCR_VC_CORERESET | DEMCR_VC_MMERR | DEMCR_VC_NOCPERR | DEMCR_VC_CHKERR |
                  DEMCR_VC_STATERR | DEMCR_VC_BUSERR | DEMCR_VC_INTERR | DEMCR_VC_HARDERR |
                  DEMCR_MON_EN | DEMCR_MON_PEND | DEMCR_MON_STEP | DEMCR_MON_REQ |
                  DEMCR_TRCENA);
    return true;
  case STIR:
    if ((v & STIR_INTID) < kIrqLines)
      pending_[kFirstIrq + (v & STIR_INTID)] = true;
    host_.ExceptionStateChanged();
    return true;
  case FPCCR:
    /* ASPEN and LSPEN are written; the status bits stay, LSPACT clears. */
    fpccr_ = (fpccr_ & (FPCCR_USER | FPCCR_THREAD | FPCCR_HFRDY | FPCCR_MMRDY | FPCCR_BFRDY |
                        FPCCR_MONRDY)) |
             (v & (FPCCR_ASPEN | FPCCR_LSPEN));
    return true;
  case FPCAR:
    fpcar_ = v & FPCAR_ADDRESS;
    return true;
  case FPDSCR:
    fpdscr_ = v & (FPDSCR_AHP | FPDSCR_DN | FPDSCR_FZ | FPDSCR_RMODE);
    return true;
  default:
    return false;
  }
}

/* ---- DWT ---- */


void Dwt::Reset() {
  ctrl_ = DWT_CTRL_NUMCOMP_4; /* four comparators; the cycle counter present */
  cycBase_ = 0;
  cycFrom_ = host_.Now();
}

void Dwt::Rebase() {
  const uint64_t now = host_.Now();
  if (Counting())
    cycBase_ += uint32_t(now - cycFrom_);
  cycFrom_ = now;
}

bool Dwt::Read(uint32_t off, unsigned size, uint32_t &v) {
  if (size != 4)
    return false;
  switch (off) {
  case DWT_CTRL:
    v = ctrl_;
    return true;
  case DWT_CYCCNT:
    v = Counting() ? cycBase_ + uint32_t(host_.Now() - cycFrom_) : cycBase_;
    return true;
  case DWT_CPICNT:
  case DWT_EXCCNT:
  case DWT_SLEEPCNT:
  case DWT_LSUCNT:
  case DWT_FOLDCNT:
    v = 0;
    return true;
  default:
    return false;
  }
}

bool Dwt::Write(uint32_t off, unsigned size, uint32_t v) {
  if (size != 4)
    return false;
  switch (off) {
  case DWT_CTRL:
    Rebase();
    ctrl_ = (ctrl_ & DWT_CTRL_READ_ONLY) | (v & DWT_CTRL_WRITABLE);
    return true;
  case DWT_CYCCNT:
    cycBase_ = v;
    cycFrom_ = host_.Now();
    return true;
  case DWT_CPICNT:
  case DWT_EXCCNT:
  case DWT_SLEEPCNT:
  case DWT_LSUCNT:
  case DWT_FOLDCNT:
    return true;
  default:
    return false;
  }
}

} // namespace vk60f
