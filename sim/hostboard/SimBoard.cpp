/* The simulator around the host board: what happens at reset before the
   firmware's main runs (command line, front ends, control interface), and
   the control commands themselves.

   The board's reset is this process's start: the run-time start-up of the
   real board becomes a constructor that glibc calls with the command line
   before main, so the firmware keeps its own unchanged main. A reset of the
   board re-executes the process with the same options; the pseudo-terminal
   and the control FIFO or socket are handed over open, so a terminal program
   on the pseudo-terminal stays connected. */
#include "SimBoard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include "AS1.h"
#include "FreeRTOS.h"
#include "SimBoardDevices.h"
#include "SimCardImage.h"
#include "SimControl.h"
#include "SimCpu.h"
#include "SimFrontEnd.h"
#include "SimOptions.h"
#include "SimSd.h"
#include "task.h"
#include "Upcalls.h"

namespace simboard {

namespace {

constexpr unsigned kControlLevel = 14; // a kernel-level interrupt: may use the FromISR API
constexpr uint8_t kHotKey = 0x1d;      // Ctrl-]
constexpr const char *kInheritEnv = "ORVANEL_SIM_INHERIT";

enum class FrontEnd { Terminal, Pty, Pipes };

struct Board {
  SimOptions opt;
  std::vector<std::string> argv;
  FrontEnd frontEnd = FrontEnd::Pipes;
  int serialIn = 0;
  int serialOut = 1;
  Pty pty;
  int controlFd = -1;
  bool controlIsSocket = false;
  CardLock card;
  std::atomic<bool> stderrRaw{false};
  std::atomic<bool> halted{false}; // the processor locked up after a fault
  std::string haltedInput;         // control line typed on the terminal after a fault
  std::atomic<bool> echo{false};
  std::atomic<SerialLine *> line{nullptr};
  InputPump *input = nullptr;
  ControlReader *control = nullptr;
  ControlReader *stdinControl = nullptr;
  std::mutex controlLock;
};

Board *board;

/* Snapshot taken by the control line's handler on the simulated processor. */
sem_t snapshotDone;
LedSnapshot snapshot;

void ControlIsr() {
  snapshot.haveTick = true;
  snapshot.tick = static_cast<uint32_t>(xTaskGetTickCountFromISR());
  for (unsigned i = 0; i < 4; ++i) {
    const PinState p = ReadPin(static_cast<Pin>(i));
    snapshot.pinHigh[i] = p.high;
    snapshot.changes[i] = p.changes;
  }
  sem_post(&snapshotDone);
}

/* The socket client whose control command runs on this thread: it gets
   the answers too. */
thread_local int replyFd = -1;

/* The simulator's own messages: standard error only (and the socket client
   that asked). A terminal in raw mode needs carriage returns. */
void Message(const std::string &text) {
  ReplyToClient(replyFd, text);
  WriteMessage(text, board != nullptr && board->stderrRaw);
}

[[noreturn]] void Quit(int status) {
  TerminalRestore();
  if (board != nullptr && board->controlIsSocket && !board->opt.control.empty()) {
    unlink(board->opt.control.c_str());
  }
  _exit(status);
}

void KeepOpenAcrossExec(int fd) {
  if (fd >= 0) {
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
  }
}

void Reset() {
  Message("orvanel-sim: reset\n");
  TerminalRestore();
  std::string inherit;
  if (board->frontEnd == FrontEnd::Pty) {
    KeepOpenAcrossExec(board->pty.master);
    KeepOpenAcrossExec(board->pty.slave);
    inherit += "pty=" + std::to_string(board->pty.master) + "," + std::to_string(board->pty.slave) +
               "," + board->pty.path + ";";
  }
  if (board->controlFd >= 0) {
    KeepOpenAcrossExec(board->controlFd);
    inherit += "control=" + std::to_string(board->controlFd) + "," +
               (board->controlIsSocket ? "1" : "0") + ";";
  }
  if (board->card.fd >= 0) {
    // The card stays locked through the reset: the descriptor holds the lock.
    KeepOpenAcrossExec(board->card.fd);
    inherit += "card=" + std::to_string(board->card.fd) + ";";
  }
  setenv(kInheritEnv, inherit.c_str(), 1);
  std::vector<char *> args;
  for (std::string &a : board->argv) {
    args.push_back(a.data());
  }
  args.push_back(nullptr);
  execv("/proc/self/exe", args.data());
  Message(std::string("orvanel-sim: reset failed: ") + std::strerror(errno) + "\n");
  Quit(1);
}

LedSnapshot TakeLedSnapshot() {
  // Consistent tick and pin states come from the processor itself; a halted
  // processor (masked interrupts) does not answer, and then the pins are
  // read from here without a tick.
  while (sem_trywait(&snapshotDone) == 0) {
  }
  SimCpu_Pend(SIM_IRQ_CONTROL);
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 1;
  int r;
  while ((r = sem_timedwait(&snapshotDone, &deadline)) != 0 && errno == EINTR) {
  }
  if (r == 0) {
    return snapshot;
  }
  LedSnapshot s{};
  s.haveTick = false;
  for (unsigned i = 0; i < 4; ++i) {
    const PinState p = ReadPin(static_cast<Pin>(i));
    s.pinHigh[i] = p.high;
    s.changes[i] = p.changes;
  }
  return s;
}

void RunControl(ControlOp op, const std::string &line) {
  std::lock_guard<std::mutex> lock(board->controlLock);
  switch (op) {
  case ControlOp::None:
    return;
  case ControlOp::CardInsert:
    if (simsd::SlotHasCard()) {
      Message("orvanel-sim: the card is already in the slot\n");
    } else if (simsd::InsertCard()) {
      Message("orvanel-sim: card inserted\n");
    } else {
      Message("orvanel-sim: no card to insert (start with --card FILE)\n");
    }
    return;
  case ControlOp::CardRemove:
    if (simsd::SlotHasCard()) {
      simsd::RemoveCard();
      Message("orvanel-sim: card removed\n");
    } else {
      Message("orvanel-sim: the slot is already empty\n");
    }
    return;
  case ControlOp::Sd: {
    std::string reply;
    const bool ok = simsd::Control(line, &reply);
    Message(std::string(ok ? "orvanel-sim: " : "orvanel-sim: sd: ") + reply + "\n");
    return;
  }
  case ControlOp::Leds:
    Message(FormatLedReport(TakeLedSnapshot()));
    return;
  case ControlOp::Uart: {
    if (board->line == nullptr) {
      Message("orvanel-sim: uart: the board is held in reset until a terminal program opens " +
              board->pty.path + "\n");
      return;
    }
    const SerialLineStats st = board->line.load()->Stats();
    UartSnapshot u{};
    u.wire = st.rxWire;
    u.received = st.rxReceived;
    u.sent = st.txSent;
    u.overruns = st.overruns;
    u.ringDrops = InputRingDrops();
    u.inRing = AS1_GetCharsInRxBuf();
    u.outRing = AS1_GetCharsInTxBuf();
    Message(FormatUartReport(u));
    return;
  }
  case ControlOp::Reset:
    Reset();
    return;
  case ControlOp::Quit:
    Message("orvanel-sim: quit\n");
    Quit(0);
  case ControlOp::Help:
    Message(ControlHelpText());
    return;
  case ControlOp::FaultAccess:
  case ControlOp::FaultUndefined:
  case ControlOp::FaultDivide:
    if (board->halted.load()) {
      Message("orvanel-sim: the board is halted already\n");
      return;
    }
    Message("orvanel-sim: fault armed for the running task\n");
    SimCpu_InjectFault(op == ControlOp::FaultAccess      ? SIM_FAULT_ACCESS
                       : op == ControlOp::FaultUndefined ? SIM_FAULT_UNDEFINED
                                                         : SIM_FAULT_DIVIDE);
    return;
  case ControlOp::Unknown:
    Message(UnknownControlMessage(line));
    return;
  }
}

void OnControlLine(const ControlLine &line) {
  replyFd = line.replyFd;
  if (line.tooLong) {
    Message("orvanel-sim: control line longer than " + std::to_string(kMaxControlLine) +
            " bytes refused\n");
  } else {
    RunControl(ParseControlLine(line.text), line.text);
  }
  replyFd = -1;
}

void OnMenuKey(uint8_t key) {
  if (const ControlOp op = MenuControlOp(key); op != ControlOp::None) {
    RunControl(op, "");
    return;
  }
  switch (key) {
  case 'e':
    board->echo = !board->echo.load();
    Message(board->echo ? "orvanel-sim: local echo on\n" : "orvanel-sim: local echo off\n");
    break;
  case kHotKey:
    board->line.load()->Feed(&key, 1);
    break;
  default:
    Message("orvanel-sim: back to the board\n");
    break;
  }
}

void OnSerialInput(const uint8_t *p, size_t n) {
  if (board->halted.load() && board->frontEnd == FrontEnd::Terminal) {
    // The board is halted and the terminal is back in its own mode: what is
    // typed now are control commands, a line at a time.
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == '\n' || p[i] == '\r') {
        const std::string cmd = board->haltedInput;
        board->haltedInput.clear();
        OnControlLine({cmd, false, -1});
      } else if (board->haltedInput.size() < kMaxControlLine) {
        board->haltedInput += static_cast<char>(p[i]);
      }
    }
    return;
  }
  board->line.load()->Feed(p, n);
  if (board->echo.load()) {
    // Local echo, as a terminal program shows what is typed.
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == '\r') {
        static const uint8_t crlf[2] = {'\r', '\n'};
        WriteAll(board->serialOut, crlf, 2);
      } else {
        WriteAll(board->serialOut, &p[i], 1);
      }
    }
  }
}

void *SignalThread(void *arg) {
  auto *set = static_cast<sigset_t *>(arg);
  int sig = 0;
  while (sigwait(set, &sig) != 0) {
  }
  Quit(128 + sig);
}

void OnFatalSignal(int sig) {
  TerminalRestore();
  signal(sig, SIG_DFL);
  raise(sig);
}

/* Async-signal-safe output of the fault report. */
void PutStr(const char *s) { (void)!write(2, s, std::strlen(s)); }

void PutHexLine(const char *name, uint32_t v) {
  char line[40];
  size_t n = 0;
  line[n++] = ' ';
  line[n++] = ' ';
  for (const char *p = name; *p != '\0' && n < 16; ++p) {
    line[n++] = *p;
  }
  while (n < 16) {
    line[n++] = ' ';
  }
  line[n++] = '0';
  line[n++] = 'x';
  for (int shift = 28; shift >= 0; shift -= 4) {
    line[n++] = "0123456789ABCDEF"[(v >> shift) & 0xFU];
  }
  line[n++] = '\n';
  (void)!write(2, line, n);
}

const char *SignalName(int sig) {
  return sig == SIGSEGV  ? "SIGSEGV"
         : sig == SIGBUS ? "SIGBUS"
         : sig == SIGILL ? "SIGILL"
         : sig == SIGFPE ? "SIGFPE"
                         : "SIGTRAP";
}

/* A processor fault of board code (a task, a handler, start-up): the
   hard-fault capture records the frame mapped from the host's registers, the
   values are shown as a debugger would show them, and the processor stays
   locked up (this thread never returns to the faulting code; the core's
   interrupt signal stays blocked here). The simulator itself goes on: the
   terminal is given back, and reset or quit come from the control interface
   or, on the terminal, as typed lines. A fault in the simulator's own
   threads is no board fault: the terminal is restored and the process ends
   with the signal. */
void OnBoardFault(int sig, siginfo_t *info, void *ucontext) {
  if (SimCpu_IsBoardThread() == 0) {
    TerminalRestore();
    PutStr("\norvanel-sim: internal fault (");
    PutStr(SignalName(sig));
    PutStr(") in the simulator\n");
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  uint32_t frame[8];
  SimCpu_CaptureFault(sig, info, ucontext, frame);
  HF1_HandlerC(frame);
  const bool terminal = board != nullptr && board->frontEnd == FrontEnd::Terminal;
  if (board != nullptr) {
    board->halted = true;
  }
  TerminalRestore();
  if (board != nullptr) {
    board->stderrRaw = false;
  }
  PutStr("\norvanel-sim: hard fault (");
  PutStr(SignalName(sig));
  PutStr("): the board halted; captured values:\n");
  const struct {
    const char *name;
    volatile uint32_t *value;
  } values[] = {{"stacked_r0", &stacked_r0},
                {"stacked_r1", &stacked_r1},
                {"stacked_r2", &stacked_r2},
                {"stacked_r3", &stacked_r3},
                {"stacked_r12", &stacked_r12},
                {"stacked_lr", &stacked_lr},
                {"stacked_pc", &stacked_pc},
                {"stacked_psr", &stacked_psr},
                {"_CFSR", &_CFSR},
                {"_HFSR", &_HFSR},
                {"_DFSR", &_DFSR},
                {"_AFSR", &_AFSR},
                {"_MMAR", &_MMAR},
                {"_BFAR", &_BFAR}};
  for (const auto &v : values) {
    PutHexLine(v.name, *v.value);
  }
  const bool control =
      board != nullptr && (board->controlFd >= 0 || board->frontEnd == FrontEnd::Pty);
  PutStr(terminal  ? "orvanel-sim: type reset or quit\n"
         : control ? "orvanel-sim: reset or quit through the control interface\n"
                   : "orvanel-sim: no control interface (--control): end it with a signal\n");
  for (;;) {
    pause();
  }
}

void SetUpSignals() {
  static sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  // Every thread created from here on inherits the mask; the signal thread
  // alone takes these signals, so the terminal is restored on any of them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGABRT, &sa, nullptr);
  struct sigaction fault {};
  fault.sa_sigaction = OnBoardFault;
  fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&fault.sa_mask);
  sigaddset(&fault.sa_mask, SIM_CPU_IRQ_SIGNAL); // a locked-up core takes no interrupt
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) {
    sigaction(sig, &fault, nullptr);
  }
  pthread_t t;
  pthread_create(&t, nullptr, SignalThread, &set);
  pthread_detach(t);
  std::atexit(TerminalRestore);
}

constexpr SimProgram kProgram = {
    "orvanel-sim", ORVANEL_SIM_VERSION,
    "usage: orvanel-sim [options]\n"
    "Runs the Orvanel firmware on the simulated board. The serial line (38400 baud)\n"
    "is this terminal, a pseudo-terminal (--pty), or standard input and output\n"
    "when standard input is not a terminal.\n"
    "\n",
    "  --version       the simulator's version\n"
    "  --help          this text\n"
    "Options with a value take it as the next word or after '=' (--card=FILE).\n"
    "\n"
    "Control commands: card insert, card remove, leds, uart, sd ..., fault, reset,\n"
    "quit, help.\n"
    "On the terminal, Ctrl-] opens a menu of them. Messages of the simulator go\n"
    "to standard error; the serial line carries only the board's characters.\n"};

[[noreturn]] void UsageError(const std::string &what) { simboard::UsageError(kProgram, what); }

[[noreturn]] void Refuse(const std::string &what) {
  TerminalRestore();
  Message("orvanel-sim: " + what + "\n");
  _exit(1);
}

/* Descriptors handed over by a reset: "pty=M,S,PATH;control=F,SOCK;". */
struct Inherited {
  int ptyMaster = -1;
  int ptySlave = -1;
  std::string ptyPath;
  int controlFd = -1;
  bool controlIsSocket = false;
  int cardFd = -1;
};

Inherited TakeInherited() {
  Inherited in;
  const char *env = getenv(kInheritEnv);
  if (env == nullptr) {
    return in;
  }
  const std::string s = env;
  unsetenv(kInheritEnv);
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t end = s.find(';', pos);
    const std::string item =
        s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? s.size() : end + 1;
    if (item.rfind("pty=", 0) == 0) {
      char path[256] = {0};
      if (std::sscanf(item.c_str(), "pty=%d,%d,%255s", &in.ptyMaster, &in.ptySlave, path) == 3) {
        in.ptyPath = path;
      }
    } else if (item.rfind("control=", 0) == 0) {
      int sock = 0;
      if (std::sscanf(item.c_str(), "control=%d,%d", &in.controlFd, &sock) == 2) {
        in.controlIsSocket = sock != 0;
      }
    } else if (item.rfind("card=", 0) == 0) {
      (void)std::sscanf(item.c_str(), "card=%d", &in.cardFd);
    }
  }
  for (int fd : {in.ptyMaster, in.ptySlave, in.controlFd, in.cardFd}) {
    if (fd >= 0) {
      fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
  }
  return in;
}

void StartSerialLine() {
  Board &b = *board;
  b.line = new SerialLine(Uart5(), [](uint8_t ch) { WriteAll(board->serialOut, &ch, 1); });
  if (b.frontEnd == FrontEnd::Terminal) {
    // The terminal gone (its window closed) leaves nobody to drive the board.
    b.input = new InputPump(
        b.serialIn, OnSerialInput, kHotKey, OnMenuKey, [](uint8_t) { Message(kControlMenu); },
        [] {
          Message("orvanel-sim: the terminal closed\n");
          Quit(0);
        });
  } else {
    b.input = new InputPump(b.serialIn, OnSerialInput);
  }
}

void BoardReset(int argc, char **argv) {
  board = new Board();
  Board &b = *board;
  for (int i = 0; i < argc; ++i) {
    b.argv.emplace_back(argv[i]);
  }
  b.opt = ParseSimOptions(kProgram, argc, argv);
  const Inherited in = TakeInherited();

  SetUpSignals();
  sem_init(&snapshotDone, 0, 0);
  (void)SimCpu_GetPRIMASK(); // this thread is the processor's main context

  // The SD slot: the card-detect pin follows the slot model.
  SetCardDetectSource([] { return SimSd_CardDetectLevel(); });
  std::string error;
  // Without --card the board gets the default card, kept between runs; with
  // --no-card alone the slot stays empty and there is no card to insert.
  if (b.opt.card.empty() && !b.opt.noCard && !DefaultCardPath(&b.opt.card, &error)) {
    Refuse(error);
  }
  if (!b.opt.card.empty()) {
    // One card, one board: the image stays locked while this board runs.
    if (AdoptCardLock(in.cardFd, b.opt.card)) {
      b.card.fd = in.cardFd;
    } else {
      if (in.cardFd >= 0) {
        close(in.cardFd);
      }
      switch (
          ClaimCardImage(b.opt.card, b.opt.cardKind == simsd::CardKind::Sdhc, &b.card, &error)) {
      case CardClaim::Ok:
        break;
      case CardClaim::InUse:
        Message(CardInUseMessage("orvanel-sim", b.opt.card));
        _exit(1);
      case CardClaim::Failed:
        UsageError("--card " + error);
      }
    }
    if (b.card.created) {
      Message("orvanel-sim: new card image " + b.opt.card + "\n");
    }
    if (!simsd::LoadImage(b.opt.card, b.opt.cardKind, simsd::CardConfig{}, &error)) {
      UsageError("--card " + error);
    }
    if (!b.opt.noCard) {
      simsd::InsertCard();
    }
  }

  if (b.opt.pty) {
    b.frontEnd = FrontEnd::Pty;
    if (in.ptyMaster >= 0) {
      b.pty.master = in.ptyMaster;
      b.pty.slave = in.ptySlave;
      b.pty.path = in.ptyPath;
    } else if (!OpenPty(b.pty, error)) {
      UsageError(error);
    }
    b.serialIn = b.pty.master;
    b.serialOut = b.pty.master;
    Message("orvanel-sim: serial line on " + b.pty.path + " (38400 baud)\n");
  } else if (isatty(0) != 0) {
    b.frontEnd = FrontEnd::Terminal;
    if (!TerminalEnterRaw(0)) {
      UsageError(std::string("cannot put the terminal into raw mode: ") + std::strerror(errno));
    }
    b.stderrRaw = isatty(2) != 0;
    b.echo = b.opt.echo;
    Message("orvanel-sim: serial line on this terminal; Ctrl-] for the simulator's menu\n");
  } else {
    b.frontEnd = FrontEnd::Pipes; // byte for byte, never echoed
  }

  if (in.controlFd >= 0) {
    b.controlFd = in.controlFd;
    b.controlIsSocket = in.controlIsSocket;
  } else if (!b.opt.control.empty() &&
             !ControlReader::OpenPath(b.opt.control, b.controlFd, b.controlIsSocket, error)) {
    UsageError("--control " + error);
  }

  if (b.controlFd >= 0) {
    b.control = new ControlReader(b.controlFd, b.controlIsSocket, OnControlLine);
  }
  if (b.frontEnd == FrontEnd::Pty) {
    // Standard input is free: it takes control commands too.
    b.stdinControl = new ControlReader(0, false, OnControlLine);
    if (in.ptyMaster < 0) {
      // The board is held in reset until a terminal program is on the line,
      // so that it sees everything from the first character on. A reset
      // keeps the pseudo-terminal and does not wait again.
      Message("orvanel-sim: the board starts when a terminal program opens " + b.pty.path + "\n");
      if (!WaitForPtyClient(b.pty, error)) {
        Refuse(error);
      }
    }
  }
  StartSerialLine();
}

} // namespace

void InstallControlVector() { SimCpu_SetIsr(SIM_IRQ_CONTROL, kControlLevel, ControlIsr); }

} // namespace simboard

/* glibc passes the command line to constructors; this one is the board's
   reset and runs before the firmware's main. */
__attribute__((constructor(101))) static void SimBoardResetEntry(int argc, char **argv, char **) {
  simboard::BoardReset(argc, argv);
}
