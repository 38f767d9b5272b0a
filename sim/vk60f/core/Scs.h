/* The Cortex-M4F's System Control Space (0xE000E000) as a device of its
   own: the NVIC (enables, pending and active bits, priorities with the
   K60's 4 implemented bits), the SCB (ICSR, VTOR, AIRCR, SCR, CCR, the
   system handlers' priorities and SHCSR, the fault status and address
   registers, CPACR), SysTick, the FPU's control registers and the debug
   exception and monitor control; and, at 0xE0001000, the DWT's cycle
   counter. The core's exception entry and return read and change the
   exception state here, as the processor does the NVIC's. */
#pragma once

#include <array>
#include <cstdint>

#include "Device.h"

namespace vk60f {

/* Interrupt lines of the part (IRQ = vector - 16). */
constexpr unsigned kIrqLines = 106;
constexpr unsigned kExceptions = 16 + kIrqLines;

/* The architecture's exception numbers. */
enum Exception : unsigned {
  kNmi = 2,
  kHardFault = 3,
  kMemManage = 4,
  kBusFault = 5,
  kUsageFault = 6,
  kSvCall = 11,
  kDebugMonitor = 12,
  kPendSv = 14,
  kSysTick = 15,
  kFirstIrq = 16,
};

/* CFSR: MemManage (bits 7:0), BusFault (15:8) and UsageFault (31:16) status. */
namespace cfsr {
constexpr uint32_t IACCVIOL = 1u << 0, IBUSERR = 1u << 8, PRECISERR = 1u << 9, STKERR = 1u << 12,
                   BFARVALID = 1u << 15, UNDEFINSTR = 1u << 16, INVSTATE = 1u << 17,
                   INVPC = 1u << 18, NOCP = 1u << 19, UNALIGNED = 1u << 24, DIVBYZERO = 1u << 25;
}
/* HFSR. */
namespace hfsr {
constexpr uint32_t VECTTBL = 1u << 1, FORCED = 1u << 30, DEBUGEVT = 1u << 31;
}
/* DFSR. */
namespace dfsr {
constexpr uint32_t HALTED = 1u << 0, BKPT = 1u << 1, DWTTRAP = 1u << 2, VCATCH = 1u << 3,
                   EXTERNAL = 1u << 4;
}

class Dwt;

/* What the system control space reads of the processor. */
class ScsHost {
public:
  virtual ~ScsHost() = default;
  /* Core clock cycles since power-on. */
  virtual uint64_t Now() const = 0;
  /* The exception number the core runs (IPSR), 0 in thread mode. */
  virtual uint32_t Ipsr() = 0;
  /* The exception state or SysTick changed: the core looks again before
     its next instruction. */
  virtual void ExceptionStateChanged() = 0;
};

class SystemControlSpace final : public Device {
public:
  static constexpr uint32_t kBase = 0xE000E000;
  explicit SystemControlSpace(ScsHost &host) : host_(host) { Reset(); }
  /* The DWT whose cycle count DEMCR's TRCENA gates. */
  void SetDwt(Dwt *dwt) { dwt_ = dwt; }

  /* Device */
  const char *Name() const override { return "SCS"; }
  uint32_t Base() const override { return kBase; }
  uint32_t Size() const override { return 0x1000; }
  bool Read(uint32_t offset, unsigned size, uint32_t &value) override;
  bool Write(uint32_t offset, unsigned size, uint32_t value) override;
  /* SysTick: counts to NOW, pends its exception at each wrap. */
  uint64_t Advance(uint64_t now) override;
  void Reset() override;

  /* The exception state. */
  bool Pending(unsigned e) const { return pending_[e]; }
  void SetPending(unsigned e, bool on) { pending_[e] = on; }
  bool Active(unsigned e) const { return active_[e]; }
  void SetActive(unsigned e, bool on) { active_[e] = on; }
  bool AnyActive() const;
  /* Whether an exception can be taken (the NVIC's enables, SHCSR's for the
     configurable faults). */
  bool Enabled(unsigned e) const;
  /* The group priority (-3 reset, -2 NMI, -1 HardFault), by PRIGROUP. */
  int Group(unsigned e) const;
  /* Of the active exceptions and the masks the core holds. */
  int ExecutionPriority(uint32_t basepri, bool primask, bool faultmask) const;
  /* The pending exception to take next, -1 for none. */
  int BestPending(bool requireEnabled) const;
  /* An interrupt line's level, as a model drives it: a rising line pends
     (true when it did), a line still high pends again after its handler. */
  bool SetLine(unsigned irq, bool level);
  bool LineHigh(unsigned irq) const { return level_[irq]; }

  uint32_t Vtor() const { return vtor_; }
  /* CCR: STKALIGN (frames 8-byte aligned), NONBASETHRDENA, DIV_0_TRP. */
  bool StackAlign8() const { return (ccr_ & CCR_STKALIGN) != 0; }
  bool NonBaseThreadEnable() const { return (ccr_ & CCR_NONBASETHRDENA) != 0; }

  /* Fault status, as the core records a fault. */
  void RecordFault(uint32_t cfsrBits) { cfsr_ |= cfsrBits; }
  void RecordHardFault(uint32_t hfsrBits) { hfsr_ |= hfsrBits; }
  void RecordDebugEvent(uint32_t dfsrBits) { dfsr_ |= dfsrBits; }
  void SetBusFaultAddress(uint32_t address) { bfar_ = address; }
  uint32_t Cfsr() const { return cfsr_; }
  uint32_t Hfsr() const { return hfsr_; }

  /* AIRCR's SYSRESETREQ was written since the last call. */
  bool TakeResetRequest() {
    const bool r = resetRequested_;
    resetRequested_ = false;
    return r;
  }
  /* DEMCR's TRCENA: the DWT counts. */
  bool TraceEnabled() const { return (demcr_ & DEMCR_TRCENA) != 0; }

private:
  static constexpr uint32_t CCR_NONBASETHRDENA = 1u << 0, CCR_USERSETMPEND = 1u << 1,
                            CCR_UNALIGN_TRP = 1u << 3, CCR_DIV_0_TRP = 1u << 4,
                            CCR_BFHFNMIGN = 1u << 8, CCR_STKALIGN = 1u << 9;
  static constexpr uint32_t DEMCR_TRCENA = 1u << 24;

  /* The priority bits that make the group priority, by PRIGROUP. */
  unsigned GroupMask() const { return (0xFFu << (aircrPrigroup_ + 1)) & 0xFFu; }
  uint32_t SysTickValue() const;
  void SysTickReload(uint64_t from);

  ScsHost &host_;
  Dwt *dwt_ = nullptr;

  /* NVIC and the system handlers. */
  std::array<bool, kExceptions> pending_{};
  std::array<bool, kExceptions> active_{};
  std::array<uint8_t, kExceptions> priority_{};
  std::array<bool, kIrqLines> enabled_{};
  std::array<bool, kIrqLines> level_{};

  /* SCB. */
  uint32_t vtor_ = 0, aircrPrigroup_ = 0, scr_ = 0, ccr_ = 0, shcsrEnables_ = 0;
  uint32_t cfsr_ = 0, hfsr_ = 0, dfsr_ = 0, mmfar_ = 0, bfar_ = 0, afsr_ = 0;
  uint32_t cpacr_ = 0, fpccr_ = 0, fpcar_ = 0, fpdscr_ = 0, demcr_ = 0, actlr_ = 0;
  bool resetRequested_ = false;

  /* SysTick. */
  uint32_t stCsr_ = 0, stRvr_ = 0;
  bool stCountFlag_ = false;
  uint32_t stCvr_ = 0;    /* value while stopped */
  uint64_t stZeroAt_ = 0; /* cycle at which the counter next reaches 0 while running */
  bool stRunning_ = false;
};

/* The DWT (0xE0001000): its control register and the cycle counter, which
   counts core clocks while DEMCR's TRCENA and its own CYCCNTENA are set;
   the comparators read as zero and take no effect. */
class Dwt final : public Device {
public:
  static constexpr uint32_t kBase = 0xE0001000;
  Dwt(ScsHost &host, const SystemControlSpace &scs) : host_(host), scs_(scs) { Reset(); }
  const char *Name() const override { return "DWT"; }
  uint32_t Base() const override { return kBase; }
  uint32_t Size() const override { return 0x1000; }
  bool Read(uint32_t offset, unsigned size, uint32_t &value) override;
  bool Write(uint32_t offset, unsigned size, uint32_t value) override;
  void Reset() override;
  /* Before DEMCR changes: the count so far is kept. */
  void Rebase();

private:
  static constexpr uint32_t CTRL_CYCCNTENA = 1u << 0;
  bool Counting() const { return scs_.TraceEnabled() && (ctrl_ & CTRL_CYCCNTENA) != 0; }

  ScsHost &host_;
  const SystemControlSpace &scs_;
  uint32_t ctrl_ = 0;
  uint32_t cycBase_ = 0;
  uint64_t cycFrom_ = 0;
};

} // namespace vk60f
