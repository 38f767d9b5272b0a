/* The emulated Cortex-M4F of the virtual K60F. */
#include "Core.h"

#include <algorithm>
#include <cstring>

#include <unicorn/unicorn.h>

namespace vk60f {

namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kPeriphBase = 0x40000000, kPeriphEnd = 0x40100000;
/* Never executed: the address uc_emu_start runs towards. */
constexpr uint64_t kUntil = 0xFFFFFFF0;
/* The part's clock out of reset: FLL at 640 x 32.768 kHz. */
constexpr uint32_t kResetHz = 20971520;

/* The instruction WFI (16-bit encoding). */
constexpr uint16_t kWfi = 0xBF30;

/* The emulator's numbers for what the instruction it ran raised (its
   UC_HOOK_INTR number): the exceptions of the architecture's that the
   instruction itself causes, and the return from an exception. */
enum EngineException : uint32_t {
  kEngineUndefined = 1,      /* an undefined instruction */
  kEngineSvc = 2,            /* SVC, the PC already past it */
  kEngineBkpt = 7,           /* BKPT, the PC at it */
  kEngineExceptionExit = 8,  /* a branch to an EXC_RETURN value, the PC holding it */
  kEngineNoCoprocessor = 17, /* a coprocessor or FPU instruction the core refuses */
  kEngineInvalidState = 18,  /* a branch to ARM state (bit 0 clear) */
  kEngineUnaligned = 22,     /* an unaligned access the core refuses */
};

/* What a bus error needs of the fault status: the precise data access and
   its address. */
constexpr uint32_t kPreciseBusError = cfsr::PRECISERR | cfsr::BFARVALID;

const char *AccessName(bool write) { return write ? "write" : "read"; }

} // namespace

struct Core::Page {
  Core *core;
  uint32_t base;
};

Core::Core(NoteFn note) : note_(std::move(note)) {
  coreHz_ = [] { return kResetHz; };
  busHz_ = [] { return kResetHz; };
  if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_) != UC_ERR_OK)
    uc_ = nullptr;
  if (uc_ == nullptr)
    return;
  /* Without the model the core has no floating-point unit. */
  uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4);
  uc_mem_map(uc_, kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC);
  uc_mem_map(uc_, kSramLBase, kSramBlock, UC_PROT_ALL);
  uc_mem_map(uc_, kSramUBase, kSramBlock, UC_PROT_ALL);
  uc_hook h;
  uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void *>(&Core::OnCode), this, 1, 0);
  uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void *>(&Core::OnIntr), this, 1, 0);
  uc_hook_add(uc_, &h, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT,
              reinterpret_cast<void *>(&Core::OnBadMemory), this, 1, 0);
  /* Accesses that start in the last bytes of SRAM_L: one that reaches into
     SRAM_U crosses the two blocks' boundary, which the part faults. */
  uc_hook_add(uc_, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
              reinterpret_cast<void *>(&Core::OnBoundary), this, kSramUBase - 7, kSramUBase - 1);
  /* The System Control Space and the DWT: devices of the core's own, on
     its private bus. */
  scs_.SetDwt(&dwt_);
  for (Device *d : {static_cast<Device *>(&scs_), static_cast<Device *>(&dwt_)}) {
    system_.push_back(d);
    auto *p = new Page{this, d->Base()};
    pages_.push_back(p);
    uc_mmio_map(uc_, d->Base(), kPage, &Core::OnMmioRead, p, &Core::OnMmioWrite, p);
  }
}

Core::~Core() {
  if (uc_ != nullptr)
    uc_close(uc_);
  for (Page *p : pages_)
    delete p;
}

bool Core::AddDevice(Device &device, std::string *error) {
  const uint64_t base = device.Base(), end = base + device.Size();
  if (base < kPeriphBase || end > kPeriphEnd || device.Size() == 0) {
    *error = std::string(device.Name()) + " is not on the peripheral bridges";
    return false;
  }
  for (Device *d : devices_) {
    if (base < uint64_t(d->Base()) + d->Size() && d->Base() < end) {
      *error = std::string(device.Name()) + " overlaps " + d->Name();
      return false;
    }
  }
  devices_.push_back(&device);
  for (uint32_t page = uint32_t(base) & ~(kPage - 1); page < end; page += kPage) {
    const bool known =
        std::any_of(pages_.begin(), pages_.end(), [&](const Page *p) { return p->base == page; });
    if (!known) {
      auto *p = new Page{this, page};
      pages_.push_back(p);
      uc_mmio_map(uc_, page, kPage, &Core::OnMmioRead, p, &Core::OnMmioWrite, p);
    }
  }
  return true;
}

void Core::SetClocks(ClockFn core, ClockFn bus) {
  coreHz_ = std::move(core);
  busHz_ = std::move(bus);
}

uint32_t Core::CoreHz() const { return coreHz_(); }
uint32_t Core::BusHz() const { return busHz_(); }

bool Core::Load(const Image &image, std::string *error) {
  if (uc_ == nullptr) {
    *error = "the emulator could not be opened";
    return false;
  }
  const std::string lock = FlashConfigLock(image.flash);
  if (!lock.empty()) {
    *error = lock;
    return false;
  }
  image_ = image;
  FindUnmaskPoints();
  if (uc_mem_write(uc_, kFlashBase, image_.flash.data(), image_.flash.size()) != UC_ERR_OK) {
    *error = "cannot fill the flash";
    return false;
  }
  Reset();
  return true;
}

uint32_t Core::Reg(int r) {
  uint32_t v = 0;
  uc_reg_read(uc_, r, &v);
  return v;
}

void Core::SetReg(int r, uint32_t v) { uc_reg_write(uc_, r, &v); }

uint32_t Core::Register(int ucRegister) { return Reg(ucRegister); }

bool Core::ReadMemory(uint32_t address, void *buf, size_t n) {
  return uc_mem_read(uc_, address, buf, n) == UC_ERR_OK;
}

bool Core::WriteMemory(uint32_t address, const void *buf, size_t n) {
  return uc_mem_write(uc_, address, buf, n) == UC_ERR_OK;
}

void Core::Reset() {
  if (modelReset_) {
    modelReset_();
  } else {
    for (Device *d : devices_)
      d->Reset();
  }
  scs_.Reset();
  dwt_.Reset();
  for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r)
    SetReg(r, 0);
  for (int i = 0; i < 32; ++i)
    SetReg(UC_ARM_REG_S0 + i, 0);
  SetReg(UC_ARM_REG_FPSCR, 0);
  /* Thread mode on the main stack, nothing masked. */
  SetReg(UC_ARM_REG_XPSR, 1u << 24);
  SetReg(UC_ARM_REG_CONTROL, 0);
  SetReg(UC_ARM_REG_PRIMASK, 0);
  SetReg(UC_ARM_REG_FAULTMASK, 0);
  SetReg(UC_ARM_REG_BASEPRI, 0);
  uint32_t sp = 0, entry = 0;
  ReadMemory(0, &sp, 4);
  ReadMemory(4, &entry, 4);
  SetReg(UC_ARM_REG_MSP, sp & ~3u);
  SetReg(UC_ARM_REG_PSP, 0);
  SetReg(UC_ARM_REG_LR, 0xFFFFFFFF);
  /* The PC written with its Thumb bit: the emulator takes bit 0 as the
     execution state, which xPSR.T then reads back (and an exception stacks). */
  SetReg(UC_ARM_REG_PC, entry | 1u);
  sleeping_ = false;
  halt_ = HaltKind::None;
  haltReason_.clear();
  if ((entry & 1u) == 0)
    Lockup("the reset vector " + Hex(entry) + " is not a Thumb address");
}

/* ---- Time ---- */

void Core::AdvanceTime() {
  uint64_t next = scs_.Advance(now_);
  for (Device *d : devices_)
    next = std::min(next, d->Advance(now_));
  next_ = next;
}

/* ---- Priorities ---- */

int Core::ExecutionPriority(bool withPrimask) const {
  uint32_t basepri = 0, primask = 0, faultmask = 0;
  uc_reg_read(uc_, UC_ARM_REG_BASEPRI, &basepri);
  uc_reg_read(uc_, UC_ARM_REG_PRIMASK, &primask);
  uc_reg_read(uc_, UC_ARM_REG_FAULTMASK, &faultmask);
  return scs_.ExecutionPriority(basepri, withPrimask && (primask & 1u) != 0, (faultmask & 1u) != 0);
}

uint32_t Core::Ipsr() { return Reg(UC_ARM_REG_XPSR) & 0x1FFu; }

void Core::ExceptionStateChanged() { EndSlice(); }

void Core::TakePending() {
  while (halt_ == HaltKind::None) {
    const int e = scs_.BestPending(true);
    if (e < 0 || scs_.Group(unsigned(e)) >= ExecutionPriority(true))
      return;
    sleeping_ = false;
    if (!Enter(unsigned(e), Reg(UC_ARM_REG_PC)))
      return;
  }
}

/* ---- Exception entry and return ---- */

bool Core::Enter(unsigned e, uint32_t returnAddress) {
  const uint32_t xpsr = Reg(UC_ARM_REG_XPSR);
  const uint32_t control = Reg(UC_ARM_REG_CONTROL);
  uint32_t msp = Reg(UC_ARM_REG_MSP), psp = Reg(UC_ARM_REG_PSP);
  const bool thread = (xpsr & 0x1FFu) == 0;
  const bool usePsp = thread && (control & 2u) != 0;
  const bool fp = (control & 4u) != 0;
  uint32_t &sp = usePsp ? psp : msp;
  const uint32_t frameSize = fp ? 0x68 : 0x20;
  const bool forceAlign = fp || scs_.StackAlign8();
  const uint32_t realign = forceAlign ? (sp >> 2) & 1u : 0u;
  const uint32_t frameAt = (sp - frameSize) & (forceAlign ? ~7u : ~3u);
  uint32_t frame[26] = {};
  frame[0] = Reg(UC_ARM_REG_R0);
  frame[1] = Reg(UC_ARM_REG_R1);
  frame[2] = Reg(UC_ARM_REG_R2);
  frame[3] = Reg(UC_ARM_REG_R3);
  frame[4] = Reg(UC_ARM_REG_R12);
  frame[5] = Reg(UC_ARM_REG_LR);
  frame[6] = returnAddress & ~1u;
  frame[7] = (xpsr & ~(1u << 9)) | (realign << 9);
  if (fp) {
    for (int i = 0; i < 16; ++i)
      frame[8 + i] = Reg(UC_ARM_REG_S0 + i);
    frame[24] = Reg(UC_ARM_REG_FPSCR);
  }
  if (!WriteMemory(frameAt, frame, frameSize)) {
    scs_.RecordFault(cfsr::STKERR);
    Lockup("stacking the frame of exception " + std::to_string(e) + " at " + Hex(frameAt) +
           " failed (stack pointer " + Hex(sp) + ")");
    return false;
  }
  sp = frameAt;
  uint32_t vector = 0;
  const uint32_t vtor = scs_.Vtor();
  if (!ReadMemory(vtor + 4 * e, &vector, 4) || (vector & 1u) == 0) {
    Lockup("vector " + std::to_string(e) + " at " + Hex(vtor + 4 * e) + " (" + Hex(vector) +
           ") is not a Thumb address");
    return false;
  }
  const uint32_t excReturn =
      (fp ? 0xFFFFFFE0u : 0xFFFFFFF0u) | (thread ? (usePsp ? 0xDu : 0x9u) : 0x1u);
  /* Handler mode first (the core then runs on MSP), then the stack pointers. */
  SetReg(UC_ARM_REG_XPSR, (xpsr & 0xF8000000u) | (1u << 24) | e);
  SetReg(UC_ARM_REG_CONTROL, control & ~6u);
  SetReg(UC_ARM_REG_MSP, msp);
  SetReg(UC_ARM_REG_PSP, psp);
  SetReg(UC_ARM_REG_LR, excReturn);
  SetReg(UC_ARM_REG_PC, vector | 1u);
  scs_.SetPending(e, false);
  scs_.SetActive(e, true);
  return true;
}

void Core::Return(uint32_t excReturn) {
  const uint32_t xpsr = Reg(UC_ARM_REG_XPSR);
  const unsigned e = xpsr & 0x1FFu;
  const uint32_t kind = excReturn | 0x10u;
  if (e == 0 || (kind != 0xFFFFFFF1u && kind != 0xFFFFFFF9u && kind != 0xFFFFFFFDu) ||
      !scs_.Active(e)) {
    Fault(kUsageFault, cfsr::INVPC, excReturn);
    return;
  }
  scs_.SetActive(e, false);
  if (e >= kFirstIrq && scs_.LineHigh(e - kFirstIrq))
    scs_.SetPending(e, true); /* a line still high pends again */
  const bool toThread = (excReturn & 8u) != 0;
  const bool nested = scs_.AnyActive();
  if ((toThread && nested && !scs_.NonBaseThreadEnable()) || (!toThread && !nested)) {
    scs_.SetActive(e, true);
    Fault(kUsageFault, cfsr::INVPC, excReturn);
    return;
  }
  const bool usePsp = (excReturn & 0xCu) == 0xCu;
  const bool fp = (excReturn & 0x10u) == 0;
  uint32_t msp = Reg(UC_ARM_REG_MSP), psp = Reg(UC_ARM_REG_PSP);
  uint32_t &sp = usePsp ? psp : msp;
  const uint32_t frameSize = fp ? 0x68 : 0x20;
  uint32_t frame[26] = {};
  if (!ReadMemory(sp, frame, frameSize)) {
    Lockup("unstacking the frame at " + Hex(sp) + " failed");
    return;
  }
  SetReg(UC_ARM_REG_R0, frame[0]);
  SetReg(UC_ARM_REG_R1, frame[1]);
  SetReg(UC_ARM_REG_R2, frame[2]);
  SetReg(UC_ARM_REG_R3, frame[3]);
  SetReg(UC_ARM_REG_R12, frame[4]);
  SetReg(UC_ARM_REG_LR, frame[5]);
  if (fp) {
    for (int i = 0; i < 16; ++i)
      SetReg(UC_ARM_REG_S0 + i, frame[8 + i]);
    SetReg(UC_ARM_REG_FPSCR, frame[24]);
  }
  sp += frameSize + ((frame[7] >> 9) & 1u) * 4;
  const uint32_t control = Reg(UC_ARM_REG_CONTROL);
  /* CONTROL while still in handler mode (no stack switch), then the mode
     from the stacked xPSR, then both stack pointers. */
  SetReg(UC_ARM_REG_CONTROL, (control & ~6u) | (toThread && usePsp ? 2u : 0u) | (fp ? 4u : 0u));
  uint32_t psr = (frame[7] & ~(1u << 9)) | (1u << 24);
  if (toThread)
    psr &= ~0x1FFu;
  SetReg(UC_ARM_REG_XPSR, psr);
  SetReg(UC_ARM_REG_MSP, msp);
  SetReg(UC_ARM_REG_PSP, psp);
  SetReg(UC_ARM_REG_PC, frame[6] | 1u); /* Thumb: the psr above has T set */
}

void Core::Fault(unsigned e, uint32_t cfsrBits, uint32_t returnAddress) {
  scs_.RecordFault(cfsrBits);
  sleeping_ = false;
  if (!scs_.Enabled(e) || scs_.Group(e) >= ExecutionPriority(false)) {
    Escalate(hfsr::FORCED, returnAddress);
    return;
  }
  Enter(e, returnAddress);
}

void Core::Escalate(uint32_t hfsrBits, uint32_t returnAddress) {
  scs_.RecordHardFault(hfsrBits);
  if (ExecutionPriority(false) <= -1) {
    Lockup("a fault in the hard-fault or NMI handler at " + Hex(returnAddress) + " (CFSR " +
           Hex(scs_.Cfsr()) + ", HFSR " + Hex(scs_.Hfsr()) + "): the core locked up");
    return;
  }
  Enter(kHardFault, returnAddress);
}

void Core::PreciseBusFault(const Access &a, const char *by) {
  note_(std::string("bus fault: ") + AccessName(a.write) + " of " + std::to_string(a.size) +
        (a.size == 1 ? " byte at " : " bytes at ") + Hex(a.address) + " (" + a.what + ") by " + by +
        " at " + Hex(a.pc));
  scs_.SetBusFaultAddress(a.address);
  Fault(kBusFault, kPreciseBusError, a.pc);
}

bool Core::TakeInjected() {
  if ((Reg(UC_ARM_REG_XPSR) & 0x1FFu) != 0)
    return false; /* in a handler: the task runs later */
  const uint32_t pc = Reg(UC_ARM_REG_PC);
  const int kind = inject_;
  inject_ = 0;
  switch (TaskFault(kind - 1)) {
  case TaskFault::Access: {
    Access a;
    a.address = 0x50000000;
    a.size = 4;
    a.pc = pc;
    a.what = "no memory or device there";
    PreciseBusFault(a, "the task's instruction");
    break;
  }
  case TaskFault::Undefined:
    Fault(kUsageFault, cfsr::UNDEFINSTR, pc);
    break;
  case TaskFault::Divide:
    Fault(kUsageFault, cfsr::DIVBYZERO, pc);
    break;
  }
  return true;
}

void Core::Lockup(const std::string &why) {
  halt_ = HaltKind::Lockup;
  haltReason_ = why;
  note_(why);
}

void Core::Stop(const std::string &why) {
  if (halt_ == HaltKind::None) {
    halt_ = HaltKind::Stopped;
    haltReason_ = why;
  }
  EndSlice();
}

void Core::SetIrq(unsigned irq, bool level) {
  if (scs_.SetLine(irq, level))
    EndSlice();
}

/* Ends the slice before the next instruction. Called from an access
   callback, uc_emu_stop would abandon the current instruction and run it
   again (its access included), so the code hook stops instead. */
void Core::EndSlice() {
  if (running_)
    stopNow_ = true;
}

/* ---- Running ---- */

void Core::OnCode(uc_struct *uc, uint64_t address, uint32_t, void *user) {
  auto *c = static_cast<Core *>(user);
  if (c->stopNow_ || ++c->hooks_ > c->limit_) {
    uc_emu_stop(uc);
    return;
  }
  if (uint32_t(address) == c->visitAt_ && c->visitAt_ != 0)
    ++c->visits_;
  if (!c->breakpoints_.empty()) {
    const uint32_t at = uint32_t(address);
    const bool skip = c->skipBreakpoint_ && at == c->skipAt_;
    c->skipBreakpoint_ = false;
    if (!skip && std::find(c->breakpoints_.begin(), c->breakpoints_.end(), at) !=
                     c->breakpoints_.end()) {
      /* Stopped before the instruction: it has not run. */
      --c->hooks_;
      c->breakpointHit_ = true;
      c->stopNow_ = true;
      uc_emu_stop(uc);
      return;
    }
  }
  /* Right after an instruction that may unmask: a pending exception that
     can now preempt is taken before the next instruction. */
  if (address < kFlashSize && c->unmask_[address >> 1] && c->CanPreempt()) {
    --c->hooks_;
    uc_emu_stop(uc);
  }
}

bool Core::CanPreempt() const {
  const int e = scs_.BestPending(true);
  return e >= 0 && scs_.Group(unsigned(e)) < ExecutionPriority(true);
}

void Core::FindUnmaskPoints() {
  /* CPSIE i, CPSIE f, and MSR to PRIMASK, BASEPRI, BASEPRI_MAX or FAULTMASK:
     the instruction after each is where the core looks at pending
     exceptions again. A literal that happens to look like one only costs
     a check. */
  unmask_.assign(kFlashSize / 2, false);
  const std::vector<uint8_t> &f = image_.flash;
  auto half = [&](size_t at) { return uint16_t(f[at] | (f[at + 1] << 8)); };
  for (size_t at = 0; at + 4 <= f.size(); at += 2) {
    const uint16_t h = half(at);
    if (h == 0xB662 || h == 0xB661)
      unmask_[(at + 2) >> 1] = true;
    if ((h & 0xFFF0) == 0xF380) {
      const uint16_t h2 = half(at + 2);
      if ((h2 & 0xFF00) == 0x8800 && (h2 & 0xFF) >= 0x10 && (h2 & 0xFF) <= 0x13 &&
          at + 4 < f.size())
        unmask_[(at + 4) >> 1] = true;
    }
  }
}

void Core::OnIntr(uc_struct *uc, uint32_t number, void *user) {
  auto *c = static_cast<Core *>(user);
  if (c->sync_ == Sync::None) {
    c->sync_ = Sync::Intr;
    c->intrNumber_ = number;
    c->intrPc_ = c->Reg(UC_ARM_REG_PC);
  }
  c->stopNow_ = true;
  uc_emu_stop(uc);
}

bool Core::OnBadMemory(uc_struct *uc, int type, uint64_t address, int size, int64_t value,
                       void *user) {
  auto *c = static_cast<Core *>(user);
  if (c->sync_ == Sync::None) {
    Access &a = c->memFault_;
    a.valid = true;
    a.address = uint32_t(address);
    a.size = unsigned(size);
    a.value = uint32_t(value);
    a.pc = c->Reg(UC_ARM_REG_PC);
    a.write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
    const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
    if (type == UC_MEM_WRITE_PROT && address < kFlashSize)
      a.what = "the program flash is not writable";
    else if (fetch)
      a.what = "no memory to execute";
    else
      a.what = "no memory or device there";
    c->sync_ = Sync::MemFault;
    c->intrNumber_ = fetch ? 1 : 0;
  }
  (void)uc;
  return false;
}

void Core::OnBoundary(uc_struct *, int type, uint64_t address, int size, int64_t value,
                      void *user) {
  auto *c = static_cast<Core *>(user);
  if (address < kSramUBase && address + uint64_t(size) > kSramUBase)
    c->Refuse(uint32_t(address), unsigned(size), type == UC_MEM_WRITE, uint32_t(value),
              "an access across the boundary of SRAM_L and SRAM_U");
}

uint64_t Core::OnMmioRead(uc_struct *, uint64_t offset, unsigned size, void *user) {
  auto *p = static_cast<Page *>(user);
  return p->core->MmioRead(p->base + uint32_t(offset), size);
}

void Core::OnMmioWrite(uc_struct *, uint64_t offset, unsigned size, uint64_t value, void *user) {
  auto *p = static_cast<Page *>(user);
  p->core->MmioWrite(p->base + uint32_t(offset), size, uint32_t(value));
}

void Core::Refuse(uint32_t address, unsigned size, bool write, uint32_t value,
                  const std::string &what) {
  if (!refused_.valid) {
    refused_.valid = true;
    refused_.address = address;
    refused_.size = size;
    refused_.write = write;
    refused_.value = value;
    refused_.pc = Reg(UC_ARM_REG_PC);
    refused_.what = what;
  }
  EndSlice();
}

Device *Core::FindDevice(uint32_t address, unsigned size) const {
  for (const std::vector<Device *> *list : {&system_, &devices_}) {
    for (Device *d : *list) {
      if (address >= d->Base() && uint64_t(address) + size <= uint64_t(d->Base()) + d->Size())
        return d;
    }
  }
  return nullptr;
}

uint32_t Core::MmioRead(uint32_t address, unsigned size) {
  uint32_t v = 0;
  bool ok;
  std::string what = "no register there";
  if (Device *d = FindDevice(address, size)) {
    ok = d->Read(address - d->Base(), size, v);
    what = std::string(d->Name()) + " refused it";
  } else {
    ok = false;
    what = "no device there";
  }
  if (!ok) {
    Refuse(address, size, false, 0, what);
    return 0;
  }
  return v;
}

void Core::MmioWrite(uint32_t address, unsigned size, uint32_t value) {
  bool ok;
  std::string what = "no register there";
  if (Device *d = FindDevice(address, size)) {
    ok = d->Write(address - d->Base(), size, value);
    what = std::string(d->Name()) + " refused it";
  } else {
    ok = false;
    what = "no device there";
  }
  if (!ok)
    Refuse(address, size, true, value, what);
}

uint64_t Core::Run(uint64_t cycles) {
  if (uc_ == nullptr || halt_ != HaltKind::None || cycles == 0)
    return 0;
  const uint64_t start = now_;
  if (flashChanged_) {
    flashChanged_ = false;
    FindUnmaskPoints();
  }
  AdvanceTime();
  TakePending();
  if (inject_ != 0 && !sleeping_ && TakeInjected())
    return 0;
  if (halt_ != HaltKind::None)
    return 0;
  uint64_t n = std::min(cycles, next_ > now_ ? next_ - now_ : 1);
  if (sleeping_) {
    /* WFI wakes on an interrupt that would preempt with PRIMASK clear. */
    const int e = scs_.BestPending(true);
    if (e >= 0 && scs_.Group(unsigned(e)) < ExecutionPriority(false)) {
      sleeping_ = false;
    } else {
      if (next_ == UINT64_MAX)
        n = cycles;
      Elapse(n);
      AdvanceTime();
      return n;
    }
  }
  hooks_ = 0;
  limit_ = n;
  stopNow_ = false;
  breakpointHit_ = false;
  sync_ = Sync::None;
  memFault_ = Access{};
  refused_ = Access{};
  running_ = true;
  const uint32_t pc = Reg(UC_ARM_REG_PC);
  const uc_err err = uc_emu_start(uc_, pc | 1u, kUntil, 0, 0);
  running_ = false;
  HandleSliceEnd(int(err), hooks_, n);
  return now_ - start;
}

void Core::Elapse(uint64_t cycles) {
  now_ += cycles;
  // A core clock of 0 Hz (the mux selecting nothing running) counts as 1 Hz.
  const uint64_t hz = std::max<uint64_t>(CoreHz(), 1);
  ns_ += (cycles * 1000000000ull + nsRemainder_) / hz;
  nsRemainder_ = (cycles * 1000000000ull + nsRemainder_) % hz;
}

void Core::HandleSliceEnd(int err, uint64_t hooks, uint64_t limit) {
  const uint64_t executed = std::min(hooks, limit);
  Elapse(executed);
  instructions_ += executed;

  if (refused_.valid) {
    /* The instruction's access did not happen: it is the one stacked. */
    PreciseBusFault(refused_, "the instruction");
  } else if (sync_ == Sync::MemFault) {
    const Access &a = memFault_;
    if (intrNumber_ == 1) {
      note_("bus fault: instruction fetch at " + Hex(a.address) + " (" + a.what + ")");
      Fault(kBusFault, cfsr::IBUSERR, a.address);
    } else {
      PreciseBusFault(a, "the instruction");
    }
  } else if (sync_ == Sync::Intr) {
    const uint32_t pc = intrPc_;
    switch (intrNumber_) {
    case kEngineSvc:
      if (scs_.Group(kSvCall) >= ExecutionPriority(true))
        Escalate(hfsr::FORCED, pc);
      else
        Enter(kSvCall, pc);
      break;
    case kEngineExceptionExit:
      Return(pc | 1u);
      break;
    case kEngineBkpt: /* without a debugger it escalates; in the hard-fault
                         handler it is the fault capture's stop */
      if ((Reg(UC_ARM_REG_XPSR) & 0x1FFu) == kHardFault) {
        halt_ = HaltKind::Breakpoint;
        haltPc_ = pc;
        haltReason_ = "breakpoint at " + Hex(pc) + " in the hard-fault handler";
      } else {
        scs_.RecordDebugEvent(dfsr::BKPT);
        Escalate(hfsr::DEBUGEVT, pc);
      }
      break;
    case kEngineUndefined:
      Fault(kUsageFault, cfsr::UNDEFINSTR, pc);
      break;
    case kEngineNoCoprocessor:
      Fault(kUsageFault, cfsr::NOCP, pc);
      break;
    case kEngineInvalidState:
      Fault(kUsageFault, cfsr::INVSTATE, pc);
      break;
    case kEngineUnaligned:
      Fault(kUsageFault, cfsr::UNALIGNED, pc);
      break;
    default:
      Lockup("the core raised exception " + std::to_string(intrNumber_) + " at " + Hex(pc) +
             ", which the part does not have");
      break;
    }
  } else if (err == UC_ERR_INSN_INVALID) {
    Fault(kUsageFault, cfsr::UNDEFINSTR, Reg(UC_ARM_REG_PC));
  } else if (err != UC_ERR_OK) {
    Lockup(std::string("the emulator stopped: ") + uc_strerror(uc_err(err)) + " at " +
           Hex(Reg(UC_ARM_REG_PC)));
  } else if (breakpointHit_) {
    breakpointHit_ = false;
    DebugHalt("breakpoint at " + Hex(Reg(UC_ARM_REG_PC)));
  } else if (!stopNow_ && hooks <= limit) {
    /* Ended on its own before the limit: WFI. */
    uint16_t insn = 0;
    const uint32_t pc = Reg(UC_ARM_REG_PC);
    if (ReadMemory(pc - 2, &insn, 2) && insn == kWfi)
      sleeping_ = true;
  }
  if (scs_.TakeResetRequest()) {
    note_("reset (system reset request)");
    Reset();
  }
  AdvanceTime();
}

void Core::RunUntil(uint64_t until) {
  while (now_ < until && halt_ == HaltKind::None)
    Run(until - now_);
}

/* ---- The debugger's access ---- */

void Core::DebugHalt(const std::string &why) {
  if (halt_ != HaltKind::None)
    return;
  halt_ = HaltKind::Debug;
  haltReason_ = why;
  EndSlice();
}

bool Core::DebugResume() {
  const uint32_t pc = Reg(UC_ARM_REG_PC);
  /* At the fault capture's breakpoint the core goes on only once the
     debugger has moved the PC past it (as on the part, where BKPT halts
     again). */
  if (halt_ == HaltKind::Debug || (halt_ == HaltKind::Breakpoint && pc != haltPc_)) {
    halt_ = HaltKind::None;
    haltReason_.clear();
  }
  if (halt_ != HaltKind::None)
    return false;
  skipBreakpoint_ = true;
  skipAt_ = pc;
  return true;
}

void Core::DebugStep() {
  if (!DebugResume())
    return;
  /* Asleep in WFI: on to the event that wakes the core, then one instruction. */
  if (sleeping_)
    Run(next_ > now_ && next_ != UINT64_MAX ? next_ - now_ : 1);
  if (halt_ == HaltKind::None && !sleeping_)
    Run(1);
  DebugHalt("step");
}

void Core::AddBreakpoint(uint32_t address) {
  address &= ~1u;
  if (std::find(breakpoints_.begin(), breakpoints_.end(), address) == breakpoints_.end())
    breakpoints_.push_back(address);
}

void Core::RemoveBreakpoint(uint32_t address) {
  address &= ~1u;
  breakpoints_.erase(std::remove(breakpoints_.begin(), breakpoints_.end(), address),
                     breakpoints_.end());
}

namespace {
bool InFlash(uint64_t a, size_t n) { return a + n <= kFlashSize; }
bool InSram(uint64_t a, size_t n) { return a >= kSramLBase && a + n <= kSramUBase + kSramBlock; }
} // namespace

/* A device's registers, as the debugger reads or writes them: whole words
   where the range allows, else the one halfword or byte asked for. The
   access has the effects it has from the core (a read of a status register
   may clear it, as on the part), but a refusal is only an error here, not
   the core's bus fault. */
bool Core::DebugRegisters(uint32_t address, uint8_t *p, size_t n, bool write) {
  Device *d = FindDevice(address, unsigned(std::min<size_t>(n, 4)));
  if (d == nullptr || n == 0 || uint64_t(address) + n > uint64_t(d->Base()) + d->Size())
    return false;
  const unsigned unit = n % 4 == 0 && address % 4 == 0 ? 4 : n == 2 && address % 2 == 0 ? 2
                        : n == 1                                                   ? 1
                                                                                   : 0;
  if (unit == 0)
    return false;
  for (size_t at = 0; at < n; at += unit) {
    uint32_t v = 0;
    const uint32_t offset = address + uint32_t(at) - d->Base();
    if (write) {
      std::memcpy(&v, p + at, unit);
      if (!d->Write(offset, unit, v))
        return false;
    } else {
      if (!d->Read(offset, unit, v))
        return false;
      std::memcpy(p + at, &v, unit);
    }
  }
  return true;
}

bool Core::DebugRead(uint32_t address, void *buf, size_t n) {
  if (InFlash(address, n) || InSram(address, n))
    return ReadMemory(address, buf, n);
  return DebugRegisters(address, static_cast<uint8_t *>(buf), n, false);
}

bool Core::DebugWrite(uint32_t address, const void *buf, size_t n) {
  if (InSram(address, n))
    return WriteMemory(address, buf, n);
  if (!InFlash(address, n))
    return DebugRegisters(address,
                          const_cast<uint8_t *>(static_cast<const uint8_t *>(buf)), n, true);
  if (n == 0)
    return true;
  if (!WriteMemory(address, buf, n))
    return false;
  /* Programmed flash: the translated code and the unmask points follow. */
  std::memcpy(image_.flash.data() + address, buf, n);
  uc_ctl_remove_cache(uc_, address, uint64_t(address) + n);
  flashChanged_ = true;
  return true;
}

} // namespace vk60f
