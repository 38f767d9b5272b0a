/* SDHC1 of the simulated board: an SD host controller whose bus reaches the
   card model in the slot. The shared protocol (SdProtocol.h) decides the
   commands; this back end carries each one out against the card model in a
   host thread (the controller's own engine), taking bus time from the clock
   and width when timing is on, and ends the work by pending the SDHC
   interrupt; the interrupt handler hands the outcome to the shared
   operations (Sdhc1Core.h), which raise the events. */
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "SDHC1.h"
#include "SdProtocol.h"
#include "Sdhc1Core.h"
#include "SimCpu.h"
#include "SimIrqMask.h"
#include "SdControl.h"
#include "SimSd.h"

namespace simsd {
namespace {

using sdhc1::kClockHz;
using JobKind = sd::Work;
using Job = sd::Job;

struct Outcome {
  bool valid = false;
  sd::Outcome result;
};

struct Host {
  std::mutex m;
  std::condition_variable cv;

  // The slot and its card holder.
  std::unique_ptr<BlockStore> store;
  std::unique_ptr<SdCard> card;
  // Read without the lock by board code (the card-detect pin): interrupt
  // handlers run on the interrupted task's thread, so a task must never hold
  // the lock with interrupts unmasked.
  std::atomic<bool> inSlot{false};
  uint64_t slotGeneration = 0; // counts removals
  std::atomic<bool> pullUp{false};

  // Controller registers.
  bool on = false;
  uint8_t clockIndex = 0;
  uint8_t width = 1;
  sd::Protocol protocol; // the card as the controller knows it
  bool isrInstalled = false;

  // Engine.
  std::thread engine;
  bool stop = false;
  std::optional<Job> job;
  bool running = false;
  bool abandon = false;
  bool waiting = false;
  uint64_t waitUntil = 0;
  Outcome done;
  uint64_t jobStart = 0;        // board time at which the current work was started
  bool pendOutstanding = false; // the interrupt of a finished job is being pended

  // Time.
  bool timing = true;
  TimingParams params;
  bool manual = false;
  uint64_t manualNow = 0;
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();

  int removeSkip = -1;
  Counters counters;

  uint64_t NowUs() const {
    if (manual)
      return manualNow;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - epoch)
                                     .count());
  }
  void EnsureEngine() {
    if (!engine.joinable())
      engine = std::thread([this] { Engine(); });
  }
  void Engine();
  sd::Outcome Run(const Job &j, std::unique_lock<std::mutex> &lk);

  ~Host() {
    {
      std::lock_guard<std::mutex> lk(m);
      stop = true;
      abandon = true;
    }
    cv.notify_all();
    if (engine.joinable())
      engine.join();
  }
};

Host &H() {
  static Host host;
  return host;
}

/* Executes one job's bus traffic; holds the lock except while bus time passes. */
class Bus {
public:
  // Bus time runs from the moment the work was started, not from when the
  // engine thread got to it.
  Bus(Host &h, std::unique_lock<std::mutex> &lk) : h_(h), lk_(lk), cursor_(h.jobStart) {}

  bool Abandoned() const { return h_.abandon || h_.stop; }

  /* Lets `clocks` bus clocks (plus extraUs) pass; false when the work was abandoned. */
  bool Pass(uint64_t clocks, uint64_t extraUs = 0) {
    if (h_.timing) {
      cursor_ += clocks * 1000000ull / kClockHz[h_.clockIndex] + extraUs;
    }
    if (cursor_ > h_.NowUs()) {
      h_.waiting = true;
      h_.waitUntil = cursor_;
      h_.cv.notify_all();
      if (h_.manual) {
        h_.cv.wait(lk_, [&] { return Abandoned() || !h_.manual || h_.manualNow >= cursor_; });
      } else {
        h_.cv.wait_until(lk_, h_.epoch + std::chrono::microseconds(cursor_),
                         [&] { return Abandoned(); });
      }
      h_.waiting = false;
    }
    return !Abandoned();
  }

  bool CardThere() const { return h_.inSlot && h_.card != nullptr; }

  Response Cmd(uint8_t index, uint32_t arg, bool longResponse = false) {
    if (Abandoned())
      return Response{};
    ++h_.counters.commands;
    Response r;
    if (CardThere())
      r = h_.card->Command(index, arg);
    // command 48 clocks, then the response (or 64 clocks of silence), then the gap
    const uint64_t clocks =
        r.type == RespType::None ? 48 + 64 + 8 : (longResponse ? 48 + 136 + 16 : 48 + 48 + 16);
    if (!Pass(clocks))
      r = Response{};
    return r;
  }

  /* A register block (SCR, switch status) of n bytes from the card. */
  bool RegisterData(uint8_t *buf, uint32_t n) {
    const uint64_t clocks = h_.width == 4 ? 2 * n + 18 : 8 * n + 18;
    if (!Pass(clocks) || !CardThere() || h_.card->PendingData() != DataDir::ToHost ||
        h_.card->DataLength() != n) {
      return false;
    }
    return h_.card->SendData(buf);
  }

  uint64_t BlockClocks() const { return h_.width == 4 ? 1042 : 4114; }

  bool BlockStart() {
    const uint64_t gen = h_.slotGeneration;
    if (h_.removeSkip == 0) { // fault hook: the card leaves with the block in flight
      h_.removeSkip = -1;
      PullCard(h_);
    } else if (h_.removeSkip > 0) {
      --h_.removeSkip;
    }
    return gen == h_.slotGeneration;
  }

  static void PullCard(Host &h) {
    if (!h.inSlot)
      return;
    h.inSlot = false;
    ++h.slotGeneration;
    if (h.card)
      h.card->PowerCycle();
  }

  /* Waits out a card's busy time after an R1b response. */
  void Busy() {
    const uint64_t gen = h_.slotGeneration;
    if (Pass(0, h_.timing ? h_.params.programUs : 0) && gen == h_.slotGeneration && CardThere())
      h_.card->FinishProgramming();
  }

  /* The controller waits out its data timeout for a block that never came. */
  sd::DataStatus DataTimeout() {
    Pass(0, h_.timing ? h_.params.dataTimeoutUs : 0);
    return sd::DataStatus::Timeout;
  }

  /* The data phase of command c (a card block or a register block). */
  sd::DataStatus DataPhase(const sd::Request &c) {
    if (!c.block)
      return RegisterData(c.buf, c.len) ? sd::DataStatus::Ok : sd::DataStatus::Timeout;
    const bool same = BlockStart();
    if (c.dir == sd::DataDir::Read) {
      if (!Pass(BlockClocks(), h_.timing ? h_.params.readAccessUs : 0))
        return sd::DataStatus::Timeout; // abandoned
      if (!same || !CardThere())
        return DataTimeout();
      if (!h_.card->SendData(c.buf))
        return sd::DataStatus::Crc;
      ++h_.counters.blocksRead;
      return sd::DataStatus::Ok;
    }
    if (!Pass(BlockClocks() + 8)) // the block, then the CRC status token
      return sd::DataStatus::Timeout;
    if (!same || !CardThere())
      return DataTimeout();
    const WriteToken t = h_.card->ReceiveData(c.buf);
    if (t == WriteToken::CrcError)
      return sd::DataStatus::Crc;
    if (t == WriteToken::WriteError)
      return sd::DataStatus::WriteError;
    const uint64_t gen = h_.slotGeneration;
    if (!Pass(0, h_.timing ? h_.params.programUs : 0))
      return sd::DataStatus::Timeout;
    // A card pulled while busy releases DAT0 too: only its status tells
    // whether the block was programmed.
    if (gen == h_.slotGeneration && CardThere()) {
      h_.card->FinishProgramming();
      ++h_.counters.blocksWritten;
    }
    return sd::DataStatus::Ok;
  }

private:
  Host &h_;
  std::unique_lock<std::mutex> &lk_;
  uint64_t cursor_;
};

bool RegisterIntact(const std::array<uint8_t, 16> &reg) {
  return reg[15] == static_cast<uint8_t>((Crc7(reg.data(), 15) << 1) | 1u);
}

/* Carries out the protocol's requests for one piece of work. */
sd::Outcome Host::Run(const Job &j, std::unique_lock<std::mutex> &lk) {
  Bus bus(*this, lk);
  sd::Request q = protocol.Start(j);
  sd::Request command; // the last command: its data phase may follow
  while (q.kind != sd::Request::Kind::Done) {
    if (bus.Abandoned())
      return sd::Outcome{};
    sd::Reply r;
    switch (q.kind) {
    case sd::Request::Kind::InitClocks:
      bus.Pass(80);
      break;
    case sd::Request::Kind::Command: {
      const Response resp = bus.Cmd(q.index, q.arg, q.resp == sd::Resp::R2);
      if (resp.busy) // R1b: the card holds DAT0 low while it programs
        bus.Busy();
      command = q;
      r.responded = q.resp != sd::Resp::None && resp.type != RespType::None;
      r.value = resp.value;
      if (resp.type == RespType::R2) {
        std::memcpy(r.reg, resp.reg.data(), sizeof r.reg);
        r.crcError = !RegisterIntact(resp.reg);
      }
      break;
    }
    case sd::Request::Kind::Data:
      r.data = bus.DataPhase(command);
      break;
    case sd::Request::Kind::AbortData:
      break;
    case sd::Request::Kind::SetClock:
      bus.Pass(8); // the host raises the clock after the whole status block
      clockIndex = q.value;
      break;
    case sd::Request::Kind::SetWidth:
      width = q.value;
      break;
    case sd::Request::Kind::Done:
      break;
    }
    q = protocol.Next(r);
  }
  return protocol.Result();
}

void Host::Engine() {
  std::unique_lock<std::mutex> lk(m);
  for (;;) {
    cv.wait(lk, [&] { return stop || job.has_value(); });
    if (stop)
      return;
    Job j = *job;
    job.reset();
    running = true;
    abandon = false;
    const sd::Outcome o = Run(j, lk);
    running = false;
    const bool deliver = !abandon && !stop;
    if (deliver) {
      done.result = o;
      done.valid = true;
      pendOutstanding = true;
      lk.unlock();
      SimCpu_Pend(SIM_IRQ_SDHC);
      lk.lock();
      pendOutstanding = false;
    }
    cv.notify_all();
  }
}

void AbandonWork(Host &h, std::unique_lock<std::mutex> &lk) {
  h.job.reset();
  if (h.running) {
    h.abandon = true;
    h.cv.notify_all();
    h.cv.wait(lk, [&] { return !h.running; });
  }
  h.done.valid = false;
}

/* Board code calls the controller on its task's small stack: the model's own
   work (host library calls) runs on the context's host stack, masked as the
   model's sections are anyway. */
template <typename F>
void OnHostStack(F f) {
  SimCpu_HostCall([](void *p) { (*static_cast<F *>(p))(); }, &f);
}

} // namespace

// ---- simulator API ----

bool LoadImage(const std::string &path, CardKind kind, const CardConfig &base, std::string *error) {
  CardConfig cfg;
  auto store = OpenCardFile(path, kind, base, &cfg, error);
  if (!store)
    return false;
  LoadStore(std::move(store), cfg);
  return true;
}

void LoadStore(std::unique_ptr<BlockStore> store, const CardConfig &config) {
  Host &h = H();
  std::unique_lock<std::mutex> lk(h.m);
  Bus::PullCard(h);
  h.card.reset();
  h.store = std::move(store);
  h.card = std::make_unique<SdCard>(*h.store, config);
}

void UnloadCard() {
  Host &h = H();
  std::unique_lock<std::mutex> lk(h.m);
  Bus::PullCard(h);
  h.card.reset();
  h.store.reset();
}

bool InsertCard() {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  if (!h.card)
    return false;
  if (!h.inSlot) {
    h.card->PowerCycle();
    h.inSlot = true;
  }
  return true;
}

void RemoveCard() {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  Bus::PullCard(h);
}

bool SlotHasCard() { return H().inSlot.load(); }

bool CardDetectPullUp() { return H().pullUp.load(); }

void SetTiming(bool on) {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  h.timing = on;
}

bool Timing() {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  return h.timing;
}

void SetTimingParams(const TimingParams &p) {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  h.params = p;
}

void SetManualClock(bool manual) {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  h.manual = manual;
  h.manualNow = 0;
  h.epoch = std::chrono::steady_clock::now();
  h.cv.notify_all();
}

void AdvanceTime(uint64_t us) {
  Host &h = H();
  std::unique_lock<std::mutex> lk(h.m);
  h.manualNow += us;
  h.cv.notify_all();
  // Return once everything due by now has happened.
  h.cv.wait(lk, [&] {
    return !h.pendOutstanding &&
           ((!h.job && !h.running) || (h.running && h.waiting && h.waitUntil > h.manualNow));
  });
}

uint64_t Now() {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  return h.NowUs();
}

void InjectFault(const FaultRule &rule) {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  if (h.card)
    h.card->AddFault(rule);
}

void RemoveDuringTransfer(unsigned skip) {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  h.removeSkip = static_cast<int>(skip);
}

void ClearFaults() {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  if (h.card)
    h.card->ClearFaults();
  h.removeSkip = -1;
}

Counters GetCounters() {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  return h.counters;
}

void ResetCounters() {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  h.counters = Counters{};
}

uint32_t BusClockHz() {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  return kClockHz[h.clockIndex];
}

uint8_t BusWidth() {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  return h.width;
}

SdCard *Card() {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  return h.card.get();
}

namespace {

/* The "sd ..." commands on the simulated board's slot. */
class HostSlotControl final : public SdControlTarget {
public:
  void SetTiming(bool on) override { simsd::SetTiming(on); }
  SlotCounters GetCounters() override {
    const Counters c = simsd::GetCounters();
    return SlotCounters{c.commands, c.transfers, c.blocksRead, c.blocksWritten};
  }
  void ClearFaults() override { simsd::ClearFaults(); }
  void RemoveDuringTransfer(unsigned skip) override { simsd::RemoveDuringTransfer(skip); }
  bool HasCard() override { return simsd::Card() != nullptr; }
  void InjectFault(const FaultRule &rule) override { simsd::InjectFault(rule); }
};

} // namespace

bool Control(const std::string &line, std::string *reply) {
  HostSlotControl target;
  return ParseSdControl(line, target, reply);
}

} // namespace simsd

using simsd::H;
using simsd::Host;

extern "C" bool SimSd_SlotHasCard(void) { return simsd::SlotHasCard(); }
extern "C" bool SimSd_CardDetectLevel(void) { return !simsd::SlotHasCard(); }

/* The back end of the shared operations. Their section is the core's
   interrupt mask: task-side work takes the controller lock inside it, so the
   interrupt handler (which takes the lock too) never runs on the same core in
   between. The model's own work (host library calls, the job's copy) runs on
   the context's host stack, off the task's small one. */
namespace sdhc1::board {

uint32_t Enter() { return IrqMask::Enter(); }

void Leave(uint32_t saved) { IrqMask::Leave(saved); }

bool Open() {
  Host &h = H();
  simsd::OnHostStack([&] {
    std::unique_lock<std::mutex> lk(h.m);
    simsd::AbandonWork(h, lk);
    h.on = true;
    h.clockIndex = SDHC1_BUS_CLOCK_374_4914286kHz;
    h.width = 1;
    h.protocol.Reset();
    if (!h.isrInstalled) {
      SimCpu_SetIsr(SIM_IRQ_SDHC, 8, SDHC1_Interrupt);
      h.isrInstalled = true;
    }
  });
  return true;
}

void Close() {
  Host &h = H();
  simsd::OnHostStack([&] {
    std::unique_lock<std::mutex> lk(h.m);
    simsd::AbandonWork(h, lk);
    h.on = false;
  });
}

void Begin(const sd::Job &job) {
  Host &h = H();
  simsd::OnHostStack([&] {
    std::lock_guard<std::mutex> lk(h.m);
    if (job.work == sd::Work::Transfer)
      ++h.counters.transfers;
    h.job = job;
    h.jobStart = h.NowUs();
    h.EnsureEngine();
    h.cv.notify_all();
  });
}

bool SetClock(uint8_t index) {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  h.clockIndex = index;
  return true;
}

bool CardDetected() {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  return h.protocol.Detected();
}

bool HighSpeedTiming() {
  Host &h = H();
  std::lock_guard<std::mutex> lk(h.m);
  return h.protocol.HighSpeedTiming();
}

} // namespace sdhc1::board

extern "C" void SDHC1_Interrupt(void) {
  Host &h = H();
  sdhc1::Result r;
  {
    std::lock_guard<std::mutex> lk(h.m);
    if (!h.on || !h.done.valid)
      return;
    const sd::Outcome &o = h.done.result;
    h.done.valid = false;
    r.error = o.error;
    r.errorAddress = o.errorAddress;
    r.inserted = o.inserted;
    r.removed = o.removed;
  }
  sdhc1::Finish(r);
}

extern "C" void SDHC1_EnableCardDetectPullUp(void) { H().pullUp.store(true); }
