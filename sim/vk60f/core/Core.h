/* The emulated Cortex-M4F of the virtual K60F: Unicorn runs the Thumb code;
   what Unicorn lacks is built here as the architecture defines it: the
   exception model (entry, return, priorities, masking, fault escalation)
   over the System Control Space's exception state (Scs.h: NVIC, SCB,
   SysTick, FPU control, the cycle counter, a device of its own), the memory
   map of the part and its time. */
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Device.h"
#include "Image.h"
#include "Scs.h"

struct uc_struct;

namespace vk60f {

/* Faults the control interface makes the running task take. */
enum class TaskFault { Access, Undefined, Divide };

enum class HaltKind {
  None,
  Breakpoint, /* a breakpoint in the hard-fault handler: the fault capture is done */
  Lockup,     /* a fault the core could not take */
  Stopped,    /* a model stopped the board (Board::Stop) */
  Debug,      /* the debugger holds the core: attached, its breakpoint, a step, an interrupt */
};

class Core final : public Board, private ScsHost {
public:
  using NoteFn = std::function<void(const std::string &)>;
  using ClockFn = std::function<uint32_t()>;

  explicit Core(NoteFn note);
  ~Core() override;
  Core(const Core &) = delete;
  Core &operator=(const Core &) = delete;

  /* Maps a peripheral model over its address range; before Load. False when
     the range is outside the peripheral bridges or overlaps another model. */
  bool AddDevice(Device &device, std::string *error);
  /* Where the core and bus clocks come from (the clock model); until set,
     the part's reset clock. */
  void SetClocks(ClockFn core, ClockFn bus);
  /* What resets the peripheral models at a system reset (by default each
     mapped model's Reset). */
  void SetModelReset(std::function<void()> reset) { modelReset_ = std::move(reset); }
  /* Puts the image into the flash and resets the part. */
  bool Load(const Image &image, std::string *error);
  /* System reset: core registers from the vector table, SCS and models back
     to their reset values. SRAM keeps its contents; time goes on. */
  void Reset();

  /* Runs for at most `cycles` core clocks, less when an event falls due, the
     core sleeps or the board halts. Sleep until the next event counts as
     time that passed. Returns the cycles that passed. */
  uint64_t Run(uint64_t cycles);
  /* Runs until Now() reaches `until` or the board halts. */
  void RunUntil(uint64_t until);

  bool Sleeping() const { return sleeping_; }
  HaltKind Halted() const { return halt_; }
  const std::string &HaltReason() const { return haltReason_; }
  /* Cycle of the next timed event (SysTick, a model), UINT64_MAX for none. */
  uint64_t NextEvent() const { return next_; }
  /* Nanoseconds of emulated time since power-on (cycles at the clock of
     their time). */
  uint64_t Nanoseconds() const { return ns_; }
  /* Instructions executed since power-on. */
  uint64_t Instructions() const { return instructions_; }

  bool ReadMemory(uint32_t address, void *buf, size_t n);
  bool WriteMemory(uint32_t address, const void *buf, size_t n);
  uint32_t Register(int ucRegister);
  const Image &LoadedImage() const { return image_; }

  /* Board (and what the System Control Space reads) */
  uint64_t Now() const override { return now_; }
  uint32_t CoreHz() const override;
  uint32_t BusHz() const override;
  void SetIrq(unsigned irq, bool level) override;
  void Stop(const std::string &why) override;
  void Note(const std::string &what) override { note_(what); }

  /* The next instruction the core runs in thread mode faults instead: a read
     no device answers, an undefined instruction, or a division by zero. */
  void InjectFault(TaskFault fault) { inject_ = int(fault) + 1; }

  /* The debugger's access (the gdb stub), between slices. DebugHalt stops
     the core before its next instruction; DebugResume lets it go on (false
     when it cannot: locked up, stopped by a model, or still at the fault
     capture's breakpoint); DebugStep runs one instruction (a pending
     exception is taken first, as on the part) and halts again. */
  void DebugHalt(const std::string &why);
  bool DebugResume();
  void DebugStep();
  /* Breakpoints: the core halts (HaltKind::Debug) before it runs an
     instruction at one of them. */
  void AddBreakpoint(uint32_t address);
  void RemoveBreakpoint(uint32_t address);
  void ClearBreakpoints() { breakpoints_.clear(); }
  /* Counts the instructions run at `address` (0: none), e.g. the entry of a
     firmware function; the count goes on across resets. */
  void CountVisits(uint32_t address) { visitAt_ = address; }
  uint64_t Visits() const { return visits_; }
  /* Flash, SRAM, and the registers of the SCS, the DWT and the peripheral
     models (with the effects an access has); a write to the flash is the
     debugger programming it. False when the range is none of them, or a
     register refuses the access. */
  bool DebugRead(uint32_t address, void *buf, size_t n);
  bool DebugWrite(uint32_t address, const void *buf, size_t n);
  void SetRegister(int ucRegister, uint32_t value) { SetReg(ucRegister, value); }

  /* Exception state, for tests. */
  bool Pending(unsigned exception) const { return scs_.Pending(exception); }
  bool Active(unsigned exception) const { return scs_.Active(exception); }

private:
  struct Page;
  struct Access {
    bool valid = false;
    bool write = false;
    uint32_t address = 0;
    unsigned size = 0;
    uint32_t value = 0;
    uint32_t pc = 0;
    std::string what;
  };
  enum class Sync { None, Intr, MemFault };

  static void OnCode(uc_struct *uc, uint64_t address, uint32_t size, void *user);
  static void OnIntr(uc_struct *uc, uint32_t number, void *user);
  static bool OnBadMemory(uc_struct *uc, int type, uint64_t address, int size, int64_t value,
                          void *user);
  static void OnBoundary(uc_struct *uc, int type, uint64_t address, int size, int64_t value,
                         void *user);
  static uint64_t OnMmioRead(uc_struct *uc, uint64_t offset, unsigned size, void *user);
  static void OnMmioWrite(uc_struct *uc, uint64_t offset, unsigned size, uint64_t value,
                          void *user);

  uint32_t MmioRead(uint32_t address, unsigned size);
  void MmioWrite(uint32_t address, unsigned size, uint32_t value);
  Device *FindDevice(uint32_t address, unsigned size) const;
  bool DebugRegisters(uint32_t address, uint8_t *p, size_t n, bool write);
  /* ScsHost */
  uint32_t Ipsr() override;
  void ExceptionStateChanged() override;
  void Refuse(uint32_t address, unsigned size, bool write, uint32_t value, const std::string &what);
  void EndSlice();

  /* CYCLES core cycles pass: the cycle count and the time at today's core clock. */
  void Elapse(uint64_t cycles);
  void AdvanceTime();
  /* Of the active exceptions and BASEPRI, FAULTMASK (and PRIMASK). */
  int ExecutionPriority(bool withPrimask) const;
  void TakePending();
  bool Enter(unsigned exception, uint32_t returnAddress);
  void Return(uint32_t excReturn);
  void Fault(unsigned exception, uint32_t cfsrBits, uint32_t returnAddress);
  void Escalate(uint32_t hfsrBits, uint32_t returnAddress);
  void Lockup(const std::string &why);
  /* A precise bus fault on access A, with its note: "... by BY at PC". */
  void PreciseBusFault(const Access &a, const char *by);
  bool TakeInjected();
  void HandleSliceEnd(int err, uint64_t hooks, uint64_t limit);

  bool CanPreempt() const;
  void FindUnmaskPoints();
  uint32_t Reg(int r);
  void SetReg(int r, uint32_t v);

  NoteFn note_;
  ClockFn coreHz_, busHz_;
  std::function<void()> modelReset_;
  uc_struct *uc_ = nullptr;
  Image image_;
  std::vector<Device *> devices_; /* the peripheral models */
  SystemControlSpace scs_{*this};
  Dwt dwt_{*this, scs_};
  std::vector<Device *> system_; /* the SCS and the DWT */
  std::vector<Page *> pages_;
  std::vector<bool> unmask_ = std::vector<bool>(kFlashSize / 2, false);
  bool mapped_ = false;

  /* Time. */
  uint64_t now_ = 0;
  uint64_t ns_ = 0;
  uint64_t nsRemainder_ = 0;
  uint64_t instructions_ = 0;
  uint64_t next_ = UINT64_MAX;

  /* The current slice. */
  bool running_ = false;
  bool stopNow_ = false;
  uint64_t hooks_ = 0;
  uint64_t limit_ = 0;
  Sync sync_ = Sync::None;
  uint32_t intrNumber_ = 0;
  uint32_t intrPc_ = 0;
  Access memFault_;
  Access refused_;

  int inject_ = 0;
  bool sleeping_ = false;
  /* The debugger's breakpoints; the one at the instruction a resume starts
     from does not stop it again. */
  std::vector<uint32_t> breakpoints_;
  uint32_t visitAt_ = 0;
  uint64_t visits_ = 0;
  bool skipBreakpoint_ = false;
  uint32_t skipAt_ = 0;
  bool breakpointHit_ = false; /* the slice stopped at one */
  bool flashChanged_ = false;
  uint32_t haltPc_ = 0; /* where the core halted at the fault capture's breakpoint */
  HaltKind halt_ = HaltKind::None;
  std::string haltReason_;
};

} // namespace vk60f
