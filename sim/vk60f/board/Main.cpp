/* orvanel-vk60f: the K60F board's flash image on the virtual K60F, on the
   front end every board program shares (FrontEnd.h).

   The core runs on the main thread; the front end's threads (serial input,
   control readers, the debugger's listener) hand their work over through a
   queue, so the core and the models are only ever touched by one thread.
   Emulated time is held to wall time: when the host is faster than the part,
   the core waits; when it is slower, the board runs behind and never catches
   up in bursts. */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FrontEnd.h"
#include "BuildTree.h"
#include "CardFile.h"
#include "Core.h"
#include "FirmwareSymbols.h"
#include "GdbStub.h"
#include "Image.h"
#include "Peripherals.h"
#include "WallPacer.h"

namespace {

using namespace simboard;
using frontend::Done;

constexpr SimProgram kProgram = {
    "orvanel-vk60f", ORVANEL_VK60F_VERSION,
    "usage: orvanel-vk60f [options]\n"
    "Runs the Orvanel firmware's K60F flash image on the virtual K60F (an emulated\n"
    "Cortex-M4F with models of the part's peripherals). The serial line (UART5,\n"
    "38400 baud) is this terminal, a pseudo-terminal (--pty), or standard input and\n"
    "output when standard input is not a terminal.\n"
    "\n"
    "  --image ELF     the flash image (default: $ORVANEL_K60F_IMAGE, else the\n"
    "                  image of the build-k60f build)\n",
    "  --version       the program's version\n"
    "  --help          this text\n"
    "Options with a value take it as the next word or after '=' (--card=FILE).\n"
    "\n"
    "Control commands: card insert, card remove, leds, uart, sd ..., fault, reset,\n"
    "quit, help. On the terminal, Ctrl-] opens a menu of them. Messages of the\n"
    "board go to standard error; the serial line carries only the board's characters.\n"};

std::string imagePath; // --image

/* Work for the core's thread. */
std::mutex queueLock;
std::condition_variable queueWake;
std::deque<std::function<void()>> queue;

void Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lk(queueLock);
    queue.push_back(std::move(work));
  }
  queueWake.notify_one();
}

class VirtualBoard final : public frontend::Board {
public:
  VirtualBoard() : core_([this](const std::string &s) { fe_->Say(s); }), periph_(core_) {}

  void Attach(frontend::FrontEnd &fe) override { fe_ = &fe; }
  bool Prepare(const SimOptions &options, std::string *error) override;
  bool PrepareDebugger(int port, std::string *error) override;
  bool LoadCard(const frontend::CardImage &card, std::string *error) override;
  void PowerOn() override {
    Post([this] { held_ = false; });
  }
  void SerialInput(const uint8_t *p, size_t n) override {
    Post([this, bytes = std::vector<uint8_t>(p, p + n)] {
      typed_.insert(typed_.end(), bytes.begin(), bytes.end());
      SendTyped();
    });
  }
  void SerialIdle(Done<bool> done) override;
  void InsertCard(Done<frontend::CardAnswer> done) override {
    Post([this, done] {
      done(periph_.CardInSlot()    ? frontend::CardAnswer::AlreadyInSlot
           : periph_.InsertCard() ? frontend::CardAnswer::Inserted
                                  : frontend::CardAnswer::NoCard);
    });
  }
  void RemoveCard(Done<frontend::CardAnswer> done) override {
    Post([this, done] {
      if (!periph_.CardInSlot())
        return done(frontend::CardAnswer::AlreadyEmpty);
      periph_.RemoveCard();
      done(frontend::CardAnswer::Removed);
    });
  }
  void Leds(Done<LedSnapshot> done) override;
  void Uart(Done<UartSnapshot> done) override;
  void Sd(const std::string &line, Done<frontend::SdAnswer> done) override {
    Post([this, line, done] {
      std::string reply;
      const bool ok = periph_.SdControl(line, &reply);
      done({ok, reply});
    });
  }
  void Fault(frontend::FaultKind kind, Done<frontend::FaultAnswer> done) override;
  void Reset(Done<bool> done) override;
  bool CodeAt(uint32_t address, std::string *file, uint64_t *fileAddress) const override {
    *file = imagePath; // the image's addresses are the core's
    *fileAddress = address;
    return true;
  }
  std::vector<frontend::Limit> Limits() const override {
    return {{"ring-drops", "the K60F image's serial driver keeps no count of characters lost "
                           "to a full input ring (uart shows 0 ring drops)"}};
  }

  [[noreturn]] void Loop();

private:
  void ShowHalt();
  /* A declared firmware value (FirmwareSymbols.h); 0 when unreadable. */
  uint32_t Read(const vk60f::FirmwareSymbol &symbol, bool *found = nullptr);

  frontend::FrontEnd *fe_ = nullptr;
  vk60f::Core core_;
  vk60f::Peripherals periph_;
  vk60f::Image image_;
  bool haltShown_ = false;
  bool held_ = true; // in reset until the front end powers the board on
  std::vector<uint8_t> out_;
  std::unique_ptr<vk60f::GdbStub> gdb_;
  uint64_t pollsSeen_ = 0; // the firmware's looks for input, as SerialIdle last saw them
  /* Typed characters are held until the firmware has looked for input since
     its reset: before that its serial driver may not have enabled the
     receiver, and a frame on the wire then is lost, as on the board (input
     piped in at start-up would lose its first characters). */
  std::vector<uint8_t> typed_;
  uint64_t visitsAtReset_ = 0;
  bool countsVisits_ = false; // the image names its look for input
  void SendTyped() {
    if (typed_.empty() || (countsVisits_ && core_.Visits() == visitsAtReset_))
      return;
    periph_.UartSend(typed_.data(), typed_.size());
    typed_.clear();
  }
};

uint32_t VirtualBoard::Read(const vk60f::FirmwareSymbol &symbol, bool *found) {
  uint32_t v = 0;
  const bool ok = vk60f::ReadFirmware(core_, image_, symbol, &v);
  if (found != nullptr)
    *found = ok;
  return ok ? v : 0;
}

bool VirtualBoard::Prepare(const SimOptions &, std::string *error) {
  if (imagePath.empty())
    imagePath = sim::K60fImage();
  if (!vk60f::LoadImage(imagePath, &image_, error))
    return false;
  for (const std::string &line : vk60f::MissingFirmwareSymbols(image_))
    fe_->Say(line);
  for (vk60f::Device *d : periph_.Devices()) {
    if (!core_.AddDevice(*d, error))
      return false;
  }
  core_.SetClocks([this] { return periph_.CoreHz(); }, [this] { return periph_.BusHz(); });
  core_.SetModelReset([this] {
    periph_.Reset();
    visitsAtReset_ = core_.Visits(); // every reset, the firmware's own included
  });
  periph_.SetUartSink([this](uint8_t c) { out_.push_back(c); });
  // The shell's look for input, for --exit-at-eof (Thumb: the address
  // without its mode bit).
  const uint32_t poll = image_.Address(vk60f::kInputPoll.name) & ~1U;
  countsVisits_ = poll != 0;
  core_.CountVisits(poll);
  return core_.Load(image_, error);
}

bool VirtualBoard::PrepareDebugger(int port, std::string *error) {
  gdb_ = std::make_unique<vk60f::GdbStub>(
      core_,
      [this](vk60f::GdbStub::Event e, int fd, std::string bytes) {
        Post([this, e, fd, bytes = std::move(bytes)] { gdb_->OnEvent(e, fd, bytes); });
      },
      [this](const std::string &s) { fe_->Say(s); }, [this] { fe_->Quit(0); });
  if (!gdb_->Listen(unsigned(port), error))
    return false;
  core_.DebugHalt("waiting for the debugger");
  fe_->Say("the board is held at reset until a debugger attaches on 127.0.0.1:" +
           std::to_string(gdb_->Port()) + " (gdb-multiarch " + imagePath +
           " -ex 'target remote 127.0.0.1:" + std::to_string(gdb_->Port()) + "')");
  return true;
}

bool VirtualBoard::LoadCard(const frontend::CardImage &card, std::string *error) {
  simsd::CardConfig config;
  auto store = simsd::OpenCardFile(card.path, card.kind, simsd::CardConfig{}, &config, error);
  if (!store)
    return false;
  periph_.LoadCard(std::move(store), config);
  return true;
}

void VirtualBoard::SerialIdle(Done<bool> done) {
  // Idle: nothing on its way to the firmware (on the wire or in the
  // driver's input ring), nothing left to send, and the firmware looked for
  // input (its serial driver's count of waiting characters) since the last
  // question.
  Post([this, done] {
    const vk60f::UartCounters c = periph_.UartStats();
    const bool looked = core_.Visits() != pollsSeen_;
    pollsSeen_ = core_.Visits();
    done(!held_ && typed_.empty() && c.wire == 0 && Read(vk60f::kInRingCount) == 0 &&
         Read(vk60f::kOutRingCount) == 0 && out_.empty() && looked);
  });
}

void VirtualBoard::Leds(Done<LedSnapshot> done) {
  Post([this, done] {
    LedSnapshot s{};
    bool found = false;
    const uint32_t tick = Read(vk60f::kTickCount, &found);
    s.haveTick = found && core_.Halted() == vk60f::HaltKind::None;
    s.tick = tick;
    for (unsigned i = 0; i < 4; ++i) {
      s.pinHigh[i] = periph_.LedPinHigh(i);
      s.changes[i] = periph_.LedChanges(i);
    }
    done(s);
  });
}

void VirtualBoard::Uart(Done<UartSnapshot> done) {
  Post([this, done] {
    const vk60f::UartCounters c = periph_.UartStats();
    UartSnapshot u{};
    u.wire = c.wire;
    u.received = c.received;
    u.sent = c.sent;
    u.overruns = c.overruns;
    u.ringDrops = 0; // the K60F's serial driver keeps no count of them
    u.inRing = uint16_t(Read(vk60f::kInRingCount));
    u.outRing = uint16_t(Read(vk60f::kOutRingCount));
    done(u);
  });
}

void VirtualBoard::Fault(frontend::FaultKind kind, Done<frontend::FaultAnswer> done) {
  Post([this, kind, done] {
    if (core_.Halted() != vk60f::HaltKind::None)
      return done(frontend::FaultAnswer::AlreadyHalted);
    done(frontend::FaultAnswer::Armed);
    core_.InjectFault(kind == frontend::FaultKind::Access      ? vk60f::TaskFault::Access
                      : kind == frontend::FaultKind::Undefined ? vk60f::TaskFault::Undefined
                                                               : vk60f::TaskFault::Divide);
  });
}

void VirtualBoard::Reset(Done<bool> done) {
  Post([this, done] {
    haltShown_ = false;
    core_.Reset();
    if (gdb_ && gdb_->Holding())
      core_.DebugHalt("reset while the debugger holds the board");
    done(true);
  });
}

void VirtualBoard::ShowHalt() {
  haltShown_ = true;
  frontend::FaultReport report;
  if (core_.Halted() == vk60f::HaltKind::Breakpoint) {
    // The fault capture's values, as a debugger at its breakpoint shows them.
    report.haveValues = true;
    static_assert(std::size(vk60f::kFaultCapture) == frontend::kFaultFieldCount);
    for (size_t i = 0; i < frontend::kFaultFieldCount; ++i)
      report.values[i] = Read(vk60f::kFaultCapture[i]);
  } else {
    report.reason = core_.HaltReason();
  }
  fe_->Halted(report);
}

void VirtualBoard::Loop() {
  vk60f::WallPacer pacer(core_);
  for (;;) {
    std::deque<std::function<void()>> work;
    {
      std::unique_lock<std::mutex> lk(queueLock);
      const bool halted = core_.Halted() != vk60f::HaltKind::None || held_;
      if (queue.empty() && (halted || pacer.Ahead())) {
        if (halted)
          queueWake.wait_for(lk, std::chrono::milliseconds(200));
        else
          queueWake.wait_until(lk, pacer.Due());
      }
      work.swap(queue);
    }
    for (auto &w : work)
      w();
    if (gdb_)
      gdb_->Poll();
    if (held_) {
      pacer.Anchor();
      continue;
    }
    if (core_.Halted() != vk60f::HaltKind::None) {
      if (!haltShown_ && core_.Halted() != vk60f::HaltKind::Debug)
        ShowHalt();
      pacer.Anchor();
      continue;
    }
    if (haltShown_) {
      haltShown_ = false;
      fe_->Resumed();
    }
    pacer.LetGoIfBehind();
    vk60f::WallPacer::RunMillisecond(core_, [this] { SendTyped(); });
    if (!out_.empty()) {
      fe_->SerialOutput(out_.data(), out_.size());
      out_.clear();
    }
    if (gdb_)
      gdb_->Poll();
  }
}

} // namespace

int main(int argc, char **argv) {
  static VirtualBoard board;
  const frontend::Program program{kProgram, frontend::ImageOption(kProgram, &imagePath)};
  frontend::Start(program, argc, argv, board);
  board.Loop();
}
