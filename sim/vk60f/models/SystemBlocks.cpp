#include "SystemBlocks.h"

namespace vk60f {

namespace {
// SMC: PMPROT (AVLP, ALLS, AVLLS), PMCTRL (LPWUI, RUNM, STOPA read only,
// STOPM), VLLSCTRL (PORPO, VLLSM), PMSTAT.
constexpr uint8_t PMPROT_AVLP = 1u << 5, PMPROT_ALLS = 1u << 3, PMPROT_AVLLS = 1u << 1;
constexpr uint8_t PMCTRL_LPWUI = 1u << 7, PMCTRL_RUNM_SHIFT = 5, PMCTRL_RUNM = 3u << 5,
                  PMCTRL_STOPA = 1u << 3, PMCTRL_STOPM = 7u << 0;
constexpr uint8_t kRunmVlpr = 2;
constexpr uint8_t VLLSCTRL_PORPO = 1u << 5, VLLSCTRL_VLLSM = 7u << 0;
constexpr uint8_t PMSTAT_RUN = 0x01;
// PMC: LVDSC1 (LVDF, LVDACK, LVDIE, LVDRE, LVDV), LVDSC2 (LVWF, LVWACK,
// LVWIE, LVWV), REGSC (BGEN, ACKISO, REGONS, BGBE).
constexpr uint8_t LVDSC1_LVDIE = 1u << 5, LVDSC1_LVDRE = 1u << 4, LVDSC1_LVDV = 3u << 0;
constexpr uint8_t LVDSC2_LVWIE = 1u << 5, LVDSC2_LVWV = 3u << 0;
constexpr uint8_t REGSC_BGEN = 1u << 4, REGSC_REGONS = 1u << 2, REGSC_BGBE = 1u << 0;
// RCM: SRS0 (POR, PIN, WDOG, LOL, LOC, LVD, WAKEUP), RPFC (RSTFLTSS,
// RSTFLTSRW), RPFW (RSTFLTSEL).
constexpr uint8_t SRS0_POR = 1u << 7, SRS0_LVD = 1u << 1;
constexpr uint8_t RPFC_RSTFLTSS = 1u << 2, RPFC_RSTFLTSRW = 3u << 0, RPFW_RSTFLTSEL = 0x1Fu;
} // namespace

// ---- SMC: 8-bit registers PMPROT, PMCTRL, VLLSCTRL, PMSTAT ----

Smc::Smc(Board &board, const Placement &place) : Block(board, place) { Reset(); }

void Smc::Reset() {
  pmprot_ = 0;
  pmctrl_ = 0;
  vllsctrl_ = 3u; /* VLLSM: VLLS3 */
  pmprotWritten_ = false;
}

bool Smc::ReadRegister(uint32_t offset, unsigned, uint32_t &value) {
  switch (offset) {
  case 0:
    value = pmprot_;
    return true;
  case 1:
    value = pmctrl_;
    return true;
  case 2:
    value = vllsctrl_;
    return true;
  case 3:
    value = PMSTAT_RUN;
    return true;
  default:
    return Refuse(offset, "reserved address");
  }
}

bool Smc::WriteRegister(uint32_t offset, unsigned, uint32_t value) {
  switch (offset) {
  case 0: // write once after reset: AVLP, ALLS, AVLLS
    if (!pmprotWritten_)
      pmprot_ = static_cast<uint8_t>(value & (PMPROT_AVLP | PMPROT_ALLS | PMPROT_AVLLS));
    pmprotWritten_ = true;
    return true;
  case 1: {
    // RUNM = VLPR needs AVLP; a stop mode not allowed by PMPROT is not entered.
    uint8_t v = static_cast<uint8_t>(value & (PMCTRL_LPWUI | PMCTRL_RUNM | PMCTRL_STOPM));
    if (((v & PMCTRL_RUNM) >> PMCTRL_RUNM_SHIFT) == kRunmVlpr && !(pmprot_ & PMPROT_AVLP)) {
      board_.Note("SMC: very-low-power run refused: PMPROT does not allow it");
      v = static_cast<uint8_t>(v & ~PMCTRL_RUNM);
    }
    pmctrl_ = v;
    return true;
  }
  case 2:
    vllsctrl_ = static_cast<uint8_t>(value & (VLLSCTRL_PORPO | VLLSCTRL_VLLSM));
    return true;
  case 3:
    return true; /* PMSTAT is read only */
  default:
    return Refuse(offset, "reserved address");
  }
}

// ---- PMC: LVDSC1, LVDSC2, REGSC ----

Pmc::Pmc(Board &board, const Placement &place) : Block(board, place) { Reset(); }

void Pmc::Reset() {
  lvdsc1_ = LVDSC1_LVDRE; /* low-voltage detection resets */
  lvdsc2_ = 0x00;
  regsc_ = REGSC_REGONS; /* the regulator is in run regulation */
  lvdreWritten_ = false;
}

bool Pmc::ReadRegister(uint32_t offset, unsigned, uint32_t &value) {
  switch (offset) {
  case 0:
    value = lvdsc1_;
    return true;
  case 1:
    value = lvdsc2_;
    return true;
  case 2:
    value = regsc_;
    return true;
  default:
    return Refuse(offset, "reserved address");
  }
}

bool Pmc::WriteRegister(uint32_t offset, unsigned, uint32_t value) {
  const uint8_t v = static_cast<uint8_t>(value);
  switch (offset) {
  case 0: {
    // LVDF read only (LVDACK clears it; the supply never drops here); LVDRE
    // is write-once after reset; LVDIE and LVDV are plain.
    uint8_t keep = static_cast<uint8_t>(lvdsc1_ & LVDSC1_LVDRE);
    uint8_t next = static_cast<uint8_t>(v & (LVDSC1_LVDIE | LVDSC1_LVDV));
    if (!lvdreWritten_)
      keep = static_cast<uint8_t>(v & LVDSC1_LVDRE);
    lvdreWritten_ = true;
    lvdsc1_ = static_cast<uint8_t>(next | keep);
    return true;
  }
  case 1:
    lvdsc2_ = static_cast<uint8_t>(v & (LVDSC2_LVWIE | LVDSC2_LVWV));
    return true;
  case 2:
    regsc_ = static_cast<uint8_t>((regsc_ & REGSC_REGONS) | (v & (REGSC_BGEN | REGSC_BGBE)));
    return true;
  default:
    return Refuse(offset, "reserved address");
  }
}

// ---- RCM: SRS0, SRS1, RPFC (+4), RPFW (+5), MR (+7) ----

Rcm::Rcm(Board &board, const Placement &place) : Block(board, place) { Reset(); }

void Rcm::Reset() {
  rpfc_ = 0;
  rpfw_ = 0;
}

bool Rcm::ReadRegister(uint32_t offset, unsigned, uint32_t &value) {
  switch (offset) {
  case 0:
    value = SRS0_POR | SRS0_LVD; /* power-on (and the low-voltage detect it implies) */
    return true;
  case 1:
    value = 0x00;
    return true;
  case 4:
    value = rpfc_;
    return true;
  case 5:
    value = rpfw_;
    return true;
  case 7:
    value = 0x00; /* MR: not booted in EzPort mode */
    return true;
  default:
    return Refuse(offset, "reserved address");
  }
}

bool Rcm::WriteRegister(uint32_t offset, unsigned, uint32_t value) {
  switch (offset) {
  case 0:
  case 1:
  case 7:
    return true; /* read only */
  case 4:
    rpfc_ = static_cast<uint8_t>(value & (RPFC_RSTFLTSS | RPFC_RSTFLTSRW));
    return true;
  case 5:
    rpfw_ = static_cast<uint8_t>(value & RPFW_RSTFLTSEL);
    return true;
  default:
    return Refuse(offset, "reserved address");
  }
}

// ---- MPU: CESR, the error registers, 12 region descriptors ----

Mpu::Mpu(Board &board, const Placement &place, const Clocks &clocks)
    : Block(board, place, &clocks) {
  Reset();
}

void Mpu::Reset() {
  // On, 12 region descriptors, 5 slave ports; region 0 grants every master
  // every access to the whole map.
  cesr_ = 0x00815101u;
  for (auto &r : rgd_)
    r[0] = r[1] = r[2] = r[3] = 0;
  rgd_[0][1] = 0xFFFFFFFFu;
  rgd_[0][2] = 0x0061F7DFu;
  rgd_[0][3] = 0x00000001u;
  for (unsigned i = 0; i < kRegions; ++i)
    rgdaac_[i] = rgd_[i][2];
  noted_ = false;
}

uint32_t *Mpu::Reg(uint32_t offset) {
  if (offset >= 0x400 && offset < 0x400 + 16 * kRegions)
    return &rgd_[(offset - 0x400) / 16][(offset % 16) / 4];
  if (offset >= 0x800 && offset < 0x800 + 4 * kRegions)
    return &rgdaac_[(offset - 0x800) / 4];
  return nullptr;
}

bool Mpu::ReadRegister(uint32_t offset, unsigned, uint32_t &value) {
  if (offset == 0) {
    value = cesr_;
    return true;
  }
  if (offset >= 0x10 && offset < 0x38 && (offset & 3u) == 0) {
    value = 0; /* EARn/EDRn: no access error recorded */
    return true;
  }
  if (uint32_t *r = Reg(offset)) {
    value = *r;
    return true;
  }
  return Refuse(offset, "reserved address");
}

bool Mpu::WriteRegister(uint32_t offset, unsigned, uint32_t value) {
  if (offset == 0) {
    // VLD is the one writable bit; SPERR is write-1-to-clear (never set here).
    cesr_ = (cesr_ & ~1u) | (value & 1u);
    return true;
  }
  if (offset >= 0x10 && offset < 0x38 && (offset & 3u) == 0)
    return true; /* error registers: read only */
  uint32_t *r = Reg(offset);
  if (r == nullptr)
    return Refuse(offset, "reserved address");
  *r = value;
  // The alternate view of a region's access word is the same register.
  if (offset >= 0x800)
    rgd_[(offset - 0x800) / 4][2] = value;
  else if (offset % 16 == 8)
    rgdaac_[(offset - 0x400) / 16] = value;
  if (Valid() && !noted_) {
    noted_ = true;
    board_.Note("MPU: region descriptors set; the virtual board does not check their rights");
  }
  return true;
}

} // namespace vk60f
