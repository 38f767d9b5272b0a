/* orvanel-vk60f: the K60F board's flash image on the virtual K60F, with the
   simulated board's command line, front ends and control commands.

   The core runs on the main thread; the front ends' threads (serial input,
   control readers, signals) hand their input over through a queue, so the
   core and the models are only ever touched by one thread. Emulated time is
   held to wall time: when the host is faster than the part, the core waits;
   when it is slower, the board runs behind and never catches up in bursts. */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "BuildTree.h"
#include "CardFile.h"
#include "Core.h"
#include "FirmwareSymbols.h"
#include "GdbStub.h"
#include "Image.h"
#include "Peripherals.h"
#include "SimCardImage.h"
#include "SimControl.h"
#include "SimFrontEnd.h"
#include "SimOptions.h"

namespace {

using namespace simboard;
using Clock = std::chrono::steady_clock;

/* Answers carry the simulated board's name, so that tools and suites written
   for it read the virtual board's answers the same way. */
constexpr const char *kName = "orvanel-sim";
constexpr uint8_t kHotKey = 0x1d; // Ctrl-]

enum class FrontEnd { Terminal, Pty, Pipes };

/* The shared options, and the flash image to run. */
struct Options : SimOptions {
  std::string image;
};

/* Work for the core's thread. */
struct Request {
  enum Kind { Input, Control, Menu, Signal, Debugger } kind;
  std::string text;
  int replyFd = -1; /* a control client; the debugger's connection */
  bool tooLong = false;
  vk60f::GdbStub::Event debugEvent = vk60f::GdbStub::Event::Bytes;
};

std::mutex queueLock;
std::condition_variable queueWake;
std::deque<Request> queue;

void Post(Request r) {
  {
    std::lock_guard<std::mutex> lk(queueLock);
    queue.push_back(std::move(r));
  }
  queueWake.notify_one();
}

bool stderrRaw = false;
int replyFd = -1;

/* The board's own messages: standard error only (and the socket client that
   asked). A terminal in raw mode needs carriage returns. */
void Message(const std::string &text) {
  ReplyToClient(replyFd, text);
  WriteMessage(text, stderrRaw);
}

void Say(const std::string &line) { Message(std::string(kName) + ": " + line + "\n"); }

/* The serial line's output: a front end slow for a moment holds the board,
   one that stopped reading does not (its output is dropped after a while),
   so control commands keep working. */
void WriteSerial(int fd, const uint8_t *p, size_t n) {
  static bool stalled = false;
  while (n > 0) {
    pollfd w{fd, POLLOUT, 0};
    const int ready = poll(&w, 1, stalled ? 0 : 2000);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0 || (w.revents & POLLOUT) == 0) {
      if (!stalled)
        Say("the serial line's reader stopped reading: its output is dropped until it reads again");
      stalled = true;
      return;
    }
    stalled = false;
    // A pipe that polls writable takes PIPE_BUF bytes without blocking.
    const size_t chunk = std::min<size_t>(n, 512);
    WriteAll(fd, p, chunk);
    p += chunk;
    n -= chunk;
  }
}

std::string controlSocket;

[[noreturn]] void Quit(int status) {
  TerminalRestore();
  if (!controlSocket.empty())
    unlink(controlSocket.c_str());
  _exit(status);
}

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
    "Control commands: card insert, card remove, leds, uart, sd ..., reset, quit,\n"
    "help. On the terminal, Ctrl-] opens a menu of them. Messages of the board go\n"
    "to standard error; the serial line carries only the board's characters.\n"};

[[noreturn]] void UsageError(const std::string &what) { simboard::UsageError(kProgram, what); }

Options ParseOptions(int argc, char **argv) {
  Options o;
  static_cast<SimOptions &>(o) =
      ParseSimOptions(kProgram, argc, argv, [&o](int &i, int argc, char **argv) {
        if (!TakeValue(kProgram, i, argc, argv, "--image", &o.image)) {
          return false;
        }
        if (o.image.empty()) {
          UsageError("--image needs an ELF file");
        }
        return true;
      });
  if (o.image.empty()) {
    const char *env = std::getenv("ORVANEL_K60F_IMAGE");
    o.image = env != nullptr && *env != '\0' ? env : sim::K60fBuildImage();
  }
  return o;
}

/* Async-signal-safe restoring of the terminal on a crash of the program. */
void OnFatalSignal(int sig) {
  TerminalRestore();
  signal(sig, SIG_DFL);
  raise(sig);
}

void *SignalThread(void *arg) {
  auto *set = static_cast<sigset_t *>(arg);
  int sig = 0;
  while (sigwait(set, &sig) != 0) {
  }
  Quit(128 + sig);
}

void SetUpSignals() {
  static sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    sigaddset(&set, s);
  // Every thread created from here on inherits the mask; the signal thread
  // alone takes these signals, so the terminal is restored on any of them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
    sigaction(s, &sa, nullptr);
  pthread_t t;
  pthread_create(&t, nullptr, SignalThread, &set);
  pthread_detach(t);
}

std::string HexLine(const char *name, uint32_t v) {
  char line[48];
  std::snprintf(line, sizeof line, "  %-14s0x%08X\n", name, v);
  return line;
}

class VirtualBoard {
public:
  explicit VirtualBoard(Options opt)
      : opt_(std::move(opt)), core_([](const std::string &s) { Say(s); }), periph_(core_) {}

  void Start();
  [[noreturn]] void Loop();

private:
  void Control(ControlOp op, const std::string &line);
  void OnMenuKey(uint8_t key);
  void ShowHalt();
  void Unhalted();

  Options opt_;
  vk60f::Core core_;
  vk60f::Peripherals periph_;
  vk60f::Image image_;
  FrontEnd frontEnd_ = FrontEnd::Pipes;
  int serialIn_ = 0, serialOut_ = 1;
  Pty pty_;
  int controlFd_ = -1;
  bool controlIsSocket_ = false;
  CardLock card_;
  bool echo_ = false;
  bool haltShown_ = false;
  std::atomic<bool> held_{false};  // in reset until a terminal program opens the pseudo-terminal
  bool terminalGivenBack_ = false; // halted: the terminal is in its own mode
  std::string haltedInput_;        // a control line typed on it meanwhile
  std::vector<uint8_t> out_;
  std::unique_ptr<InputPump> input_;
  std::unique_ptr<ControlReader> control_, stdinControl_;
  std::unique_ptr<vk60f::GdbStub> gdb_;
};

void VirtualBoard::Start() {
  std::string error;
  if (!vk60f::LoadImage(opt_.image, &image_, &error)) {
    std::fprintf(stderr, "orvanel-vk60f: %s\n", error.c_str());
    _exit(1);
  }
  for (const std::string &line : vk60f::MissingFirmwareSymbols(image_))
    Say(line);
  SetUpSignals();

  // The SD slot: one card, one board; the image stays locked while it runs.
  if (opt_.card.empty() && !opt_.noCard && !DefaultCardPath(&opt_.card, &error)) {
    Say(error);
    _exit(1);
  }
  if (!opt_.card.empty()) {
    switch (ClaimCardImage(opt_.card, opt_.cardKind == simsd::CardKind::Sdhc, &card_, &error)) {
    case CardClaim::Ok:
      break;
    case CardClaim::InUse:
      Message(CardInUseMessage(kName, opt_.card));
      _exit(1);
    case CardClaim::Failed:
      UsageError("--card " + error);
    }
    if (card_.created)
      Say("new card image " + opt_.card);
    simsd::CardConfig config;
    auto store =
        simsd::OpenCardFile(opt_.card, opt_.cardKind, simsd::CardConfig{}, &config, &error);
    if (!store)
      UsageError("--card " + error);
    periph_.LoadCard(std::move(store), config);
    if (!opt_.noCard)
      periph_.InsertCard();
  }

  for (vk60f::Device *d : periph_.Devices()) {
    if (!core_.AddDevice(*d, &error)) {
      std::fprintf(stderr, "orvanel-vk60f: %s\n", error.c_str());
      _exit(1);
    }
  }
  core_.SetClocks([this] { return periph_.CoreHz(); }, [this] { return periph_.BusHz(); });
  core_.SetModelReset([this] { periph_.Reset(); });
  periph_.SetUartSink([this](uint8_t c) { out_.push_back(c); });

  if (opt_.pty) {
    frontEnd_ = FrontEnd::Pty;
    if (!OpenPty(pty_, error))
      UsageError(error);
    serialIn_ = serialOut_ = pty_.master;
    Say("serial line on " + pty_.path + " (38400 baud)");
  } else if (isatty(0) != 0) {
    frontEnd_ = FrontEnd::Terminal;
    if (!TerminalEnterRaw(0))
      UsageError(std::string("cannot put the terminal into raw mode: ") + std::strerror(errno));
    stderrRaw = isatty(2) != 0;
    echo_ = opt_.echo;
    Say("serial line on this terminal; Ctrl-] for the board's menu");
  }
  if (!opt_.control.empty()) {
    if (!ControlReader::OpenPath(opt_.control, controlFd_, controlIsSocket_, error))
      UsageError("--control " + error);
    if (controlIsSocket_)
      controlSocket = opt_.control;
  }
  auto onLine = [](const ControlLine &l) {
    Post(Request{Request::Control, l.text, l.replyFd, l.tooLong});
  };
  if (controlFd_ >= 0)
    control_ = std::make_unique<ControlReader>(controlFd_, controlIsSocket_, onLine);
  if (frontEnd_ == FrontEnd::Pty) {
    // Standard input is free: it takes control commands too.
    stdinControl_ = std::make_unique<ControlReader>(0, false, onLine);
    // The board is held in reset until a terminal program is on the line,
    // so that it sees everything from the first character on; control
    // commands are taken meanwhile.
    Say("the board starts when a terminal program opens " + pty_.path);
    held_ = true;
  }
  auto feed = [](const uint8_t *p, size_t n) {
    Post(Request{Request::Input, std::string(reinterpret_cast<const char *>(p), n)});
  };
  if (frontEnd_ == FrontEnd::Terminal) {
    input_ = std::make_unique<InputPump>(
        serialIn_, feed, kHotKey,
        [](uint8_t k) {
          Post(Request{Request::Menu, std::string(1, char(k))});
        },
        [](uint8_t) { Message(kControlMenu); });
  } else if (frontEnd_ == FrontEnd::Pipes) {
    input_ = std::make_unique<InputPump>(serialIn_, feed);
  } else {
    // Nothing reads the pseudo-terminal before the terminal program is on it.
    std::thread([this, feed] {
      std::string why;
      if (!WaitForPtyClient(pty_, why)) {
        Say(why);
        Quit(1);
      }
      input_ = std::make_unique<InputPump>(serialIn_, feed);
      held_ = false;
      Post(Request{Request::Signal, ""});
    }).detach();
  }

  if (!core_.Load(image_, &error)) {
    Say(error);
    Quit(1);
  }
  if (opt_.gdbPort >= 0) {
    gdb_ = std::make_unique<vk60f::GdbStub>(
        core_,
        [](vk60f::GdbStub::Event e, int fd, std::string bytes) {
          Request r{Request::Debugger, std::move(bytes), fd};
          r.debugEvent = e;
          Post(std::move(r));
        },
        [](const std::string &s) { Say(s); }, [] { Quit(0); });
    if (!gdb_->Listen(unsigned(opt_.gdbPort), &error)) {
      Say("--gdb: " + error);
      Quit(1);
    }
    core_.DebugHalt("waiting for the debugger");
    Say("the board is held at reset until a debugger attaches on localhost:" +
        std::to_string(gdb_->Port()) + " (gdb-multiarch " + opt_.image +
        " -ex 'target remote :" + std::to_string(gdb_->Port()) + "')");
  }
}

void VirtualBoard::ShowHalt() {
  haltShown_ = true;
  if (core_.Halted() == vk60f::HaltKind::Breakpoint) {
    // The fault capture's values, as a debugger at its breakpoint shows them.
    std::string text =
        std::string("\n") + kName + ": hard fault: the board halted; captured values:\n";
    for (const vk60f::FirmwareSymbol &s : vk60f::kFaultCapture) {
      uint32_t v = 0;
      vk60f::ReadFirmware(core_, image_, s, &v);
      text += HexLine(s.name, v);
    }
    Message(text);
  } else {
    Say("the board stopped: " + core_.HaltReason());
  }
  if (frontEnd_ == FrontEnd::Terminal) {
    // The terminal goes back to its own mode; typed lines are control commands.
    TerminalRestore();
    stderrRaw = false;
    terminalGivenBack_ = true;
    Say("type reset or quit");
  } else {
    Say("reset or quit through the control interface");
  }
}

/* The board runs again (reset, or the debugger moved it on from a halt):
   the terminal, if it was given back, is the serial line again. */
void VirtualBoard::Unhalted() {
  haltShown_ = false;
  if (terminalGivenBack_) {
    terminalGivenBack_ = false;
    haltedInput_.clear();
    TerminalEnterRaw(0);
    stderrRaw = isatty(2) != 0;
  }
}

void VirtualBoard::Control(ControlOp op, const std::string &line) {
  switch (op) {
  case ControlOp::None:
    return;
  case ControlOp::CardInsert:
    if (periph_.CardInSlot())
      Say("the card is already in the slot");
    else if (periph_.InsertCard())
      Say("card inserted");
    else
      Say("no card to insert (start with --card FILE)");
    return;
  case ControlOp::CardRemove:
    if (periph_.CardInSlot()) {
      periph_.RemoveCard();
      Say("card removed");
    } else {
      Say("the slot is already empty");
    }
    return;
  case ControlOp::Sd: {
    std::string reply;
    const bool ok = periph_.SdControl(line, &reply);
    Say(std::string(ok ? "" : "sd: ") + reply);
    return;
  }
  case ControlOp::Leds: {
    LedSnapshot s{};
    uint32_t tick = 0;
    const bool found = vk60f::ReadFirmware(core_, image_, vk60f::kTickCount, &tick);
    s.haveTick = found && core_.Halted() == vk60f::HaltKind::None;
    s.tick = tick;
    for (unsigned i = 0; i < 4; ++i) {
      s.pinHigh[i] = periph_.LedPinHigh(i);
      s.changes[i] = periph_.LedChanges(i);
    }
    Message(FormatLedReport(s));
    return;
  }
  case ControlOp::Uart: {
    const vk60f::UartCounters c = periph_.UartStats();
    UartSnapshot u{};
    u.wire = c.wire;
    u.received = c.received;
    u.sent = c.sent;
    u.overruns = c.overruns;
    u.ringDrops = 0; // the K60F's serial driver keeps no count of them
    uint32_t in = 0, out = 0;
    vk60f::ReadFirmware(core_, image_, vk60f::kInRingCount, &in);
    vk60f::ReadFirmware(core_, image_, vk60f::kOutRingCount, &out);
    u.inRing = uint16_t(in);
    u.outRing = uint16_t(out);
    Message(FormatUartReport(u));
    return;
  }
  case ControlOp::Reset:
    Say("reset");
    Unhalted();
    core_.Reset();
    if (gdb_ && gdb_->Holding())
      core_.DebugHalt("reset while the debugger holds the board");
    return;
  case ControlOp::Quit:
    Say("quit");
    Quit(0);
  case ControlOp::Help:
    Message(ControlHelpText());
    return;
  case ControlOp::Unknown:
    Message(UnknownControlMessage(line));
    return;
  case ControlOp::FaultAccess:
  case ControlOp::FaultUndefined:
  case ControlOp::FaultDivide:
    core_.InjectFault(op == ControlOp::FaultAccess      ? vk60f::TaskFault::Access
                      : op == ControlOp::FaultUndefined ? vk60f::TaskFault::Undefined
                                                        : vk60f::TaskFault::Divide);
    return;
  }
}

void VirtualBoard::OnMenuKey(uint8_t key) {
  if (const ControlOp op = MenuControlOp(key); op != ControlOp::None) {
    Control(op, "");
    return;
  }
  switch (key) {
  case 'e':
    echo_ = !echo_;
    Say(echo_ ? "local echo on" : "local echo off");
    break;
  case kHotKey:
    periph_.UartSend(&key, 1);
    break;
  default:
    Say("back to the board");
    break;
  }
}

void VirtualBoard::Loop() {
  // Wall time the emulated time is held to; re-anchored when the host falls
  // behind, so a slow host slows the board instead of bursting to catch up.
  constexpr auto kAhead = std::chrono::milliseconds(2);
  constexpr auto kBehind = std::chrono::milliseconds(50);
  Clock::time_point anchorWall = Clock::now();
  uint64_t anchorNs = core_.Nanoseconds();
  for (;;) {
    std::deque<Request> work;
    {
      std::unique_lock<std::mutex> lk(queueLock);
      const bool halted = core_.Halted() != vk60f::HaltKind::None || held_;
      const auto due = anchorWall + std::chrono::nanoseconds(core_.Nanoseconds() - anchorNs);
      if (queue.empty() && (halted || due > Clock::now() + kAhead)) {
        if (halted)
          queueWake.wait_for(lk, std::chrono::milliseconds(200));
        else
          queueWake.wait_until(lk, due);
      }
      work.swap(queue);
    }
    for (Request &r : work) {
      switch (r.kind) {
      case Request::Input:
        if (terminalGivenBack_) {
          for (char c : r.text) {
            if (c == '\n' || c == '\r') {
              const std::string cmd = haltedInput_;
              haltedInput_.clear();
              Control(ParseControlLine(cmd), cmd);
            } else if (haltedInput_.size() < kMaxControlLine) {
              haltedInput_ += c;
            }
          }
          break;
        }
        periph_.UartSend(reinterpret_cast<const uint8_t *>(r.text.data()), r.text.size());
        if (echo_) {
          for (char c : r.text) {
            static const uint8_t crlf[2] = {'\r', '\n'};
            if (c == '\r')
              WriteSerial(serialOut_, crlf, 2);
            else
              WriteSerial(serialOut_, reinterpret_cast<const uint8_t *>(&c), 1);
          }
        }
        break;
      case Request::Control:
        replyFd = r.replyFd;
        if (r.tooLong)
          Say("control line longer than " + std::to_string(kMaxControlLine) + " bytes refused");
        else
          Control(ParseControlLine(r.text), r.text);
        replyFd = -1;
        break;
      case Request::Menu:
        OnMenuKey(uint8_t(r.text[0]));
        break;
      case Request::Signal:
        break;
      case Request::Debugger:
        gdb_->OnEvent(r.debugEvent, r.replyFd, r.text);
        break;
      }
    }
    if (gdb_)
      gdb_->Poll();
    if (held_) {
      anchorWall = Clock::now();
      anchorNs = core_.Nanoseconds();
      continue;
    }
    if (core_.Halted() != vk60f::HaltKind::None) {
      if (!haltShown_ && core_.Halted() != vk60f::HaltKind::Debug)
        ShowHalt();
      anchorWall = Clock::now();
      anchorNs = core_.Nanoseconds();
      continue;
    }
    if (haltShown_)
      Unhalted();
    // Run up to a millisecond of emulated time, or to what is due by now.
    const Clock::time_point now = Clock::now();
    const auto due = anchorWall + std::chrono::nanoseconds(core_.Nanoseconds() - anchorNs);
    if (due + kBehind < now) {
      anchorWall = now;
      anchorNs = core_.Nanoseconds();
    }
    const uint64_t hz = std::max<uint32_t>(core_.CoreHz(), 1);
    const uint64_t end = core_.Nanoseconds() + 1000000;
    while (core_.Nanoseconds() < end && core_.Halted() == vk60f::HaltKind::None)
      core_.Run(std::max<uint64_t>(hz / 10000, 1));
    if (!out_.empty()) {
      WriteSerial(serialOut_, out_.data(), out_.size());
      out_.clear();
    }
    if (gdb_)
      gdb_->Poll();
  }
}

} // namespace

int main(int argc, char **argv) {
  static VirtualBoard board(ParseOptions(argc, argv));
  board.Start();
  board.Loop();
}
