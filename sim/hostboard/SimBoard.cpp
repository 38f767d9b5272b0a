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
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "AS1.h"
#include "CodeNames.h"
#include "FrontEnd.h"
#include "FreeRTOS.h"
#include "SimBoardDevices.h"
#include "SimCpu.h"
#include "SimFrontEnd.h"
#include "SimSd.h"
#include "task.h"
#include "Upcalls.h"

namespace simboard {

namespace {

constexpr unsigned kControlLevel = 14; // a kernel-level interrupt: may use the FromISR API
constexpr const char *kDebuggedEnv = "ORVANEL_SIM_UNDER_GDBSERVER";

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

/* The simulated board as the front end sees it: the firmware runs in this
   process (its main after the reset entry below returns), the devices are
   the host models; a reset re-executes the process. */
class HostBoard final : public frontend::Board {
public:
  HostBoard() { sem_init(&poweredOn_, 0, 0); }

  bool PrepareDebugger(int port, std::string *error) override;
  bool LoadCard(const frontend::CardImage &card, std::string *error) override {
    return simsd::LoadImage(card.path, card.kind, simsd::CardConfig{}, error);
  }
  void PowerOn() override {
    line_ = new SerialLine(Uart5(), [this](uint8_t ch) { fe_->SerialOutput(&ch, 1); });
    sem_post(&poweredOn_);
  }
  void SerialInput(const uint8_t *p, size_t n) override {
    if (SerialLine *l = line_.load()) {
      l->Feed(p, n);
    }
  }
  void SerialIdle(frontend::Done<bool> done) override;
  void InsertCard(frontend::Done<frontend::CardAnswer> done) override {
    std::lock_guard<std::mutex> lock(lock_);
    done(simsd::SlotHasCard()  ? frontend::CardAnswer::AlreadyInSlot
         : simsd::InsertCard() ? frontend::CardAnswer::Inserted
                               : frontend::CardAnswer::NoCard);
  }
  void RemoveCard(frontend::Done<frontend::CardAnswer> done) override {
    std::lock_guard<std::mutex> lock(lock_);
    if (!simsd::SlotHasCard()) {
      return done(frontend::CardAnswer::AlreadyEmpty);
    }
    simsd::RemoveCard();
    done(frontend::CardAnswer::Removed);
  }
  void Leds(frontend::Done<LedSnapshot> done) override {
    std::lock_guard<std::mutex> lock(lock_);
    done(TakeLedSnapshot());
  }
  void Uart(frontend::Done<UartSnapshot> done) override;
  void Sd(const std::string &line, frontend::Done<frontend::SdAnswer> done) override {
    std::lock_guard<std::mutex> lock(lock_);
    std::string reply;
    const bool ok = simsd::Control(line, &reply);
    done({ok, reply});
  }
  void Fault(frontend::FaultKind kind, frontend::Done<frontend::FaultAnswer> done) override {
    std::lock_guard<std::mutex> lock(lock_);
    if (halted_) {
      return done(frontend::FaultAnswer::AlreadyHalted);
    }
    done(frontend::FaultAnswer::Armed);
    SimCpu_InjectFault(kind == frontend::FaultKind::Access      ? SIM_FAULT_ACCESS
                       : kind == frontend::FaultKind::Undefined ? SIM_FAULT_UNDEFINED
                                                                : SIM_FAULT_DIVIDE);
  }
  void Reset(frontend::Done<bool>) override {
    std::lock_guard<std::mutex> lock(lock_);
    frontend::ReExec();
  }

  bool CodeAt(uint32_t address, std::string *file, uint64_t *fileAddress) const override {
    // The firmware is this program's code, wherever the loader put it.
    return frontend::HostCodeAddress(address, file, fileAddress);
  }

  void Attach(frontend::FrontEnd &fe) override { fe_ = &fe; }
  void WaitForPowerOn() {
    while (sem_wait(&poweredOn_) != 0) {
    }
  }
  /* The fault handler's half that may not run in a signal handler. */
  void StartHaltReporter();
  static void OnBoardFault(int sig, siginfo_t *info, void *ucontext);

private:
  frontend::FrontEnd *fe_ = nullptr;
  std::atomic<SerialLine *> line_{nullptr};
  std::mutex lock_; // one control operation at a time
  sem_t poweredOn_;
  std::atomic<bool> halted_{false};
  uint32_t idlePolls_ = 0;
  int haltPipe_[2] = {-1, -1};
};

HostBoard *board;

bool HostBoard::PrepareDebugger(int port, std::string *error) {
  if (getenv(kDebuggedEnv) != nullptr) {
    unsetenv(kDebuggedEnv); // this is the program gdbserver started
    // The board ends with its debug server (killed, or ended with the
    // debugger): left on its own it would run on and keep the card locked.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) {
      _exit(1); // the server has already gone
    }
    return true;
  }
  if (port == 0) {
    *error = "the simulated board's debug server needs a port number";
    return false;
  }
  // The program again, under Debian's gdbserver: it starts the program
  // stopped at its first instruction and waits for the debugger.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    *error = std::string("cannot find this program: ") + std::strerror(errno);
    return false;
  }
  self[n] = '\0';
  std::vector<std::string> args = {"gdbserver", "127.0.0.1:" + std::to_string(port),
                                   self};
  const std::vector<std::string> &own = fe_->CommandLine();
  if (!own.empty()) {
    args.insert(args.end(), own.begin() + 1, own.end());
  }
  std::vector<char *> argv;
  for (std::string &a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  setenv(kDebuggedEnv, "1", 1);
  const std::string p = std::to_string(port);
  fe_->Say("the board is held at reset until a debugger attaches on 127.0.0.1:" + p + " (gdb " +
           self + " -ex 'handle SIGUSR1 nostop noprint' -ex 'target remote 127.0.0.1:" + p + "')");
  execvp("gdbserver", argv.data());
  *error = std::string("cannot run gdbserver (Debian package gdbserver): ") +
           std::strerror(errno);
  unsetenv(kDebuggedEnv);
  return false;
}

void HostBoard::SerialIdle(frontend::Done<bool> done) {
  // Idle: nothing on its way to the firmware, the shell looked for input
  // and found none since the last question, nothing left to send.
  SerialLine *l = line_.load();
  if (l == nullptr) {
    return done(false);
  }
  // The transmit register before the shifter: a character taken from one
  // between the two looks is seen in the other.
  const bool txEmpty = Uart5().TxEmpty();
  const SerialLineStats st = l->Stats();
  const uint32_t polls = AS1_EmptyPolls();
  const bool asked = polls != idlePolls_;
  idlePolls_ = polls;
  done(st.rxWire == 0 && InputRingCount() == 0 && AS1_GetCharsInTxBuf() == 0 &&
       !Uart5().TxIrqEnabled() && txEmpty && !st.txShifting && asked);
}

void HostBoard::Uart(frontend::Done<UartSnapshot> done) {
  std::lock_guard<std::mutex> lock(lock_);
  UartSnapshot u{};
  if (SerialLine *l = line_.load()) {
    const SerialLineStats st = l->Stats();
    u.wire = st.rxWire;
    u.received = st.rxReceived;
    u.sent = st.txSent;
    u.overruns = st.overruns;
  }
  u.ringDrops = InputRingDrops();
  u.inRing = InputRingCount();
  u.outRing = AS1_GetCharsInTxBuf();
  done(u);
}

/* The fault capture's values for the front end. */
frontend::FaultReport CapturedValues() {
  frontend::FaultReport r;
  r.haveValues = true;
  volatile uint32_t *const values[frontend::kFaultFieldCount] = {
      &stacked_r0, &stacked_r1, &stacked_r2, &stacked_r3,  &stacked_r12, &stacked_lr, &stacked_pc,
      &stacked_psr, &_CFSR,     &_HFSR,      &_DFSR,       &_AFSR,       &_MMAR,      &_BFAR};
  for (size_t i = 0; i < frontend::kFaultFieldCount; ++i) {
    r.values[i] = *values[i];
  }
  return r;
}

void HostBoard::StartHaltReporter() {
  if (pipe2(haltPipe_, O_CLOEXEC) != 0) {
    return;
  }
  std::thread([this] {
    char c;
    while (read(haltPipe_[0], &c, 1) < 0 && errno == EINTR) {
    }
    fe_->Halted(CapturedValues());
  }).detach();
}

/* Async-signal-safe output. */
void PutStr(const char *s) { (void)!write(2, s, std::strlen(s)); }

const char *SignalName(int sig) {
  return sig == SIGSEGV  ? "SIGSEGV"
         : sig == SIGBUS ? "SIGBUS"
         : sig == SIGILL ? "SIGILL"
         : sig == SIGFPE ? "SIGFPE"
                         : "SIGTRAP";
}

/* A processor fault of board code (a task, a handler, start-up): the
   hard-fault capture records the frame mapped from the host's registers and
   the processor stays locked up (this thread never returns to the faulting
   code; the core's interrupt signal stays blocked here); the front end shows
   the values, from a thread of its own. A fault in the simulator's own
   threads is no board fault: the terminal is restored and the process ends
   with the signal. */
void HostBoard::OnBoardFault(int sig, siginfo_t *info, void *ucontext) {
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
  if (board != nullptr) {
    board->halted_ = true;
    const char c = 1;
    (void)!write(board->haltPipe_[1], &c, 1);
  }
  for (;;) {
    pause();
  }
}

void SetUpFaultSignals() {
  struct sigaction fault {};
  fault.sa_sigaction = HostBoard::OnBoardFault;
  fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&fault.sa_mask);
  sigaddset(&fault.sa_mask, SIM_CPU_IRQ_SIGNAL); // a locked-up core takes no interrupt
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) {
    sigaction(sig, &fault, nullptr);
  }
}

constexpr SimProgram kProgram = {
    "orvanel-sim", ORVANEL_SIM_VERSION,
    "usage: orvanel-sim [options]\n"
    "Runs the Orvanel firmware on the simulated board. The serial line (38400 baud)\n"
    "is this terminal, a pseudo-terminal (--pty), or standard input and output\n"
    "when standard input is not a terminal.\n"
    "\n",
    "  --version       the program's version\n"
    "  --help          this text\n"
    "Options with a value take it as the next word or after '=' (--card=FILE).\n"
    "\n"
    "Control commands: card insert, card remove, leds, uart, sd ..., fault, reset,\n"
    "quit, help.\n"
    "On the terminal, Ctrl-] opens a menu of them. Messages of the board go\n"
    "to standard error; the serial line carries only the board's characters.\n"};

void BoardReset(int argc, char **argv) {
  board = new HostBoard();
  sem_init(&snapshotDone, 0, 0);
  (void)SimCpu_GetPRIMASK(); // this thread is the processor's main context
  // The SD slot: the card-detect pin follows the slot model.
  SetCardDetectSource([] { return SimSd_CardDetectLevel(); });
  frontend::Start({kProgram, nullptr}, argc, argv, *board);
  board->StartHaltReporter();
  SetUpFaultSignals();
  // The firmware's main runs once the front end powers the board on.
  board->WaitForPowerOn();
}

} // namespace

void InstallControlVector() { SimCpu_SetIsr(SIM_IRQ_CONTROL, kControlLevel, ControlIsr); }

} // namespace simboard

/* glibc passes the command line to constructors; this one is the board's
   reset and runs before the firmware's main. */
__attribute__((constructor(101))) static void SimBoardResetEntry(int argc, char **argv, char **) {
  simboard::BoardReset(argc, argv);
}
