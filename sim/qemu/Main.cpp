/* orvanel-qemu: the firmware's image for QEMU's mps2-an386 on qemu-system-arm,
   run as this program's child, behind the front end every board program has
   (FrontEnd.h).

   The child's serial lines are pairs of FIFOs (QEMU's pipe backend): UART0
   is the serial line, UART1 the board's control channel, where the
   firmware's Control.cpp answers the requests of this runner (card slot,
   LEDs, UART counters, the SD slot's hooks, faults). The card image is
   served to the firmware by QEMU's semihosting. QEMU's debug stub is watched
   over a socket of this program's own: the fault capture's breakpoint stops
   the core, and the captured values are read from its memory. With --gdb
   PORT the stub is the debugger's instead, and the board waits at reset for
   it. Reset goes through QEMU's monitor. */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Answers.h"
#include "BuildTree.h"
#include "CardFile.h"
#include "ElfImage.h"
#include "FrontEnd.h"
#include "GdbRemote.h"
#include "SdControl.h"
#include "SimFrontEnd.h"

namespace {

using simboard::SimProgram;

constexpr SimProgram kText = {
    "orvanel-qemu", ORVANEL_QEMU_VERSION,
    "usage: orvanel-qemu [options]\n"
    "Runs the Orvanel firmware on QEMU's emulated Cortex-M4F board (mps2-an386).\n"
    "The serial line is this terminal, a pseudo-terminal (--pty), or standard\n"
    "input and output when standard input is not a terminal.\n"
    "\n",
    "  --image ELF     the firmware image (default: $ORVANEL_MPS2_IMAGE, else the\n"
    "                  image of the build-arm build)\n"
    "  --version       the program's version\n"
    "  --help          this text\n"
    "Options with a value take it as the next word or after '=' (--card=FILE).\n"
    "With --gdb PORT the board waits at reset for gdb-multiarch on QEMU's debug\n"
    "stub (target remote 127.0.0.1:PORT); the fault capture is then the\n"
    "debugger's (break at HF1_HandlerC).\n"
    "\n"
    "Control commands: card insert, card remove, leds, uart, sd ..., fault, reset,\n"
    "quit, help.\n"
    "On the terminal, Ctrl-] opens a menu of them. Messages of the board go\n"
    "to standard error; the serial line carries only the board's characters.\n"};

constexpr auto kAnswerWait = std::chrono::seconds(3);

std::string QemuProgram() {
  const char *env = std::getenv("QEMU_SYSTEM_ARM");
  return env != nullptr && *env != '\0' ? env : "qemu-system-arm";
}

/* True when the program can be run: a path, or a name found on PATH. */
bool Runnable(const std::string &program) {
  if (program.find('/') != std::string::npos) {
    return access(program.c_str(), X_OK) == 0;
  }
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');) {
    if (!d.empty() && access((d + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

void WriteAll(int fd, const std::string &s) {
  simboard::WriteAll(fd, reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

int ConnectUnix(const std::string &path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
    return fd;
  }
  if (fd >= 0) {
    close(fd);
  }
  return -1;
}

class QemuBoard final : public frontend::Board, private simsd::SdControlTarget {
public:
  /* --image, as the command line gives it (empty: the default). */
  std::string imageOption;

  void Attach(frontend::FrontEnd &fe) override { fe_ = &fe; }

  /* The firmware image and QEMU, before a default card is made. */
  bool Prepare(const simboard::SimOptions &, std::string *error) override {
    imagePath_ = imageOption.empty()
                     ? sim::ImageFromEnvironment("ORVANEL_MPS2_IMAGE", sim::Mps2BuildImage())
                     : imageOption;
    std::string why;
    if (!image_.Load(imagePath_, &why)) {
      *error = "no firmware image: " + why +
               " (--image ELF, or $ORVANEL_MPS2_IMAGE; ./run.sh --board mps2-an386 builds one)";
      return false;
    }
    if (!Runnable(QemuProgram())) {
      *error = QemuProgram() + " not found (Debian package qemu-system-arm)";
      return false;
    }
    return true;
  }

  bool PrepareDebugger(int port, std::string *error) override {
    if (port == 0) {
      *error = "QEMU's debug stub needs a port number";
      return false;
    }
    gdbPort_ = port;
    return true;
  }

  bool LoadCard(const frontend::CardImage &card, std::string *error) override {
    simsd::CardConfig config;
    auto store = simsd::OpenCardFile(card.path, card.kind, simsd::CardConfig{}, &config, error);
    if (!store) {
      return false;
    }
    const std::string path = std::filesystem::absolute(card.path).string();
    if (path.find(' ') != std::string::npos) {
      *error = card.path + ": the card image's path must not hold blanks (the board's options "
                           "are separated by them)";
      return false;
    }
    cardPath_ = path;
    cardBytes_ = store->Size();
    cardHighCapacity_ = config.highCapacity;
    cardSerial_ = config.serial;
    haveCard_ = true;
    return true;
  }

  /* The front end lets the board run: the emulator starts. */
  void PowerOn() override;

  void SerialInput(const uint8_t *p, size_t n) override {
    std::lock_guard<std::mutex> lock(inputLock_);
    sentToBoard_ += n;
    if (consoleIn_ < 0) { // typed before the board runs: kept for it
      early_.append(reinterpret_cast<const char *>(p), n);
      return;
    }
    simboard::WriteAll(consoleIn_, p, n);
  }

  void SerialIdle(frontend::Done<bool> done) override {
    std::vector<uint64_t> u;
    done(AskNumbers("uart", 6, &u) && u[0] == (sentToBoard_ & 0xFFFFFFFFU) && u[4] == 0 &&
         u[5] == 0);
  }

  void InsertCard(frontend::Done<frontend::CardAnswer> done) override {
    using A = frontend::CardAnswer;
    if (!haveCard_) {
      return done(A::NoCard);
    }
    if (!running_) { // before power-on: the slot the board starts with
      const bool was = slotAtStart_.exchange(true);
      return done(was ? A::AlreadyInSlot : A::Inserted);
    }
    std::string a;
    if (!Ask("card insert", &a)) {
      return done(A::AlreadyInSlot);
    }
    done(a == "card inserted" ? A::Inserted : A::AlreadyInSlot);
  }

  void RemoveCard(frontend::Done<frontend::CardAnswer> done) override {
    using A = frontend::CardAnswer;
    if (!running_) {
      return done(slotAtStart_.exchange(false) ? A::Removed : A::AlreadyEmpty);
    }
    std::string a;
    if (!Ask("card remove", &a)) {
      return done(A::AlreadyEmpty);
    }
    done(a == "card removed" ? A::Removed : A::AlreadyEmpty);
  }

  void Leds(frontend::Done<simboard::LedSnapshot> done) override;
  void Uart(frontend::Done<simboard::UartSnapshot> done) override;

  void Sd(const std::string &line, frontend::Done<frontend::SdAnswer> done) override {
    std::lock_guard<std::mutex> one(sdLock_);
    std::string reply;
    sdFailed_ = false;
    const bool ok = simsd::ParseSdControl(line, *this, &reply);
    if (sdFailed_) {
      return done({false, "the board does not answer (halted)"});
    }
    if (ok && sdFull_) {
      sdFull_ = false;
      return done({false, "no room for another fault (sd clear drops them)"});
    }
    done({ok, reply});
  }

  void Fault(frontend::FaultKind kind, frontend::Done<frontend::FaultAnswer> done) override {
    const std::string request = std::string("fault ") +
                                (kind == frontend::FaultKind::Access      ? "access"
                                 : kind == frontend::FaultKind::Undefined ? "undefined"
                                                                          : "divide");
    // Before the first task runs nothing can be made to fault: asked again
    // until one does.
    for (int tries = 0; tries < 100; ++tries) {
      std::string a;
      if (!Ask(request, &a)) {
        return done(frontend::FaultAnswer::AlreadyHalted);
      }
      if (a == "fault armed") {
        return done(frontend::FaultAnswer::Armed);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    done(frontend::FaultAnswer::AlreadyHalted);
  }

  void Reset(frontend::Done<bool> done) override;

  bool CodeAt(uint32_t address, std::string *file, uint64_t *fileAddress) const override {
    *file = imagePath_; // the image's addresses are the core's
    *fileAddress = address;
    return true;
  }

  void Shutdown() override {
    shuttingDown_ = true;
    const pid_t pid = child_;
    if (pid > 0 && !childEnded_) {
      kill(pid, SIGKILL);
      // The thread that started it reaps it.
      for (int i = 0; i < 200 && !childEnded_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  std::vector<frontend::Limit> Limits() const override {
    return {{"uart-line-rate", "QEMU's UART moves characters as fast as they come, not at 38400 "
                               "baud"},
            {"uart-overrun", "QEMU holds typed characters until the UART takes them: none are "
                             "lost to an overrun"}};
  }

private:
  /* --- the SD slot's hooks, as the firmware's control channel takes them --- */
  void SetTiming(bool on) override { AskOk(std::string("sd timing ") + (on ? "on" : "off")); }
  simsd::SlotCounters GetCounters() override {
    simsd::SlotCounters c;
    std::string a;
    if (!Ask("sd counters", &a)) {
      sdFailed_ = true;
      return c;
    }
    std::vector<uint64_t> v;
    if (qemu::AnswerNumbers(a, 4, &v)) {
      c.commands = v[0];
      c.transfers = v[1];
      c.blocksRead = v[2];
      c.blocksWritten = v[3];
    }
    return c;
  }
  void ClearFaults() override { AskOk("sd clear"); }
  void RemoveDuringTransfer(unsigned skip) override { AskOk("sd pull " + std::to_string(skip)); }
  bool HasCard() override { return haveCard_; }
  void InjectFault(const simsd::FaultRule &rule) override {
    const char kind = rule.kind == simsd::Fault::NoResponse ? 't'
                      : rule.kind == simsd::Fault::DataCrc  ? 'c'
                      : rule.kind == simsd::Fault::WriteError ? 'w'
                                                              : 'o';
    auto num = [](int64_t v) { return v < 0 ? std::string("-") : std::to_string(v); };
    std::string a;
    if (!Ask(std::string("sd fault ") + kind + " " + num(rule.command) + " " + num(rule.sector) +
                 " " + std::to_string(rule.skip) + " " + std::to_string(rule.times),
             &a)) {
      sdFailed_ = true;
    } else if (a == "full") {
      sdFull_ = true;
    }
  }
  void AskOk(const std::string &request) {
    std::string a;
    if (!Ask(request, &a)) {
      sdFailed_ = true;
    }
  }

  /* A request answered by count numbers after a word (Answers.h); false
     when the board does not answer or its answer is not of that form. */
  bool AskNumbers(const std::string &request, size_t count, std::vector<uint64_t> *v) {
    std::string a;
    return Ask(request, &a) && qemu::AnswerNumbers(a, count, v);
  }

  /* One request to the firmware's control channel and its answer line;
     false when the board does not answer (halted, or gone). */
  bool Ask(const std::string &request, std::string *answer) {
    std::lock_guard<std::mutex> one(askLock_);
    if (halted_ || !running_) {
      return false;
    }
    std::unique_lock<std::mutex> lock(answerLock_);
    answers_.clear();
    lock.unlock();
    WriteAll(controlIn_, request + "\n");
    lock.lock();
    if (!answerCv_.wait_for(lock, kAnswerWait, [&] { return !answers_.empty() || halted_; }) ||
        answers_.empty()) {
      return false;
    }
    *answer = answers_.front();
    answers_.clear();
    return true;
  }

  void ReadControl();
  void ReadConsole();
  void ReadEmulatorOutput(int fd);
  [[noreturn]] static void Exec(std::vector<char *> &argv, int output, pid_t parent);
  void WatchChild(pid_t pid);
  void WatchStub();
  int ConnectToEmulator(const std::string &name);
  bool ConnectStub();
  void ReportHalt();
  bool ConnectMonitor();
  bool Monitor(const std::string &command);
  bool OpenLines(std::string *error);
  std::vector<std::string> Arguments() const;

  frontend::FrontEnd *fe_ = nullptr;
  std::string imagePath_;
  qemu::ElfImage image_;
  int gdbPort_ = -1;

  bool haveCard_ = false;
  std::string cardPath_;
  uint64_t cardBytes_ = 0;
  bool cardHighCapacity_ = false;
  uint32_t cardSerial_ = 0;
  std::atomic<bool> slotAtStart_{false};

  std::string dir_;
  std::atomic<pid_t> child_{-1};
  std::atomic<bool> running_{false};
  std::atomic<bool> childEnded_{false};
  std::atomic<bool> shuttingDown_{false};
  int consoleIn_ = -1, consoleOut_ = -1, controlIn_ = -1, controlOut_ = -1;
  int monitorFd_ = -1;
  std::atomic<uint64_t> sentToBoard_{0};

  std::mutex askLock_;
  std::mutex answerLock_;
  std::condition_variable answerCv_;
  std::vector<std::string> answers_;

  std::mutex stubLock_;
  std::unique_ptr<qemu::GdbRemote> stub_;
  uint32_t captureBreakpoint_ = 0;
  std::atomic<bool> halted_{false};

  std::mutex inputLock_;
  std::string early_;
  std::mutex sdLock_;
  bool sdFailed_ = false;
  bool sdFull_ = false;
  simboard::UartSnapshot lastUart_{};
};

std::vector<std::string> QemuBoard::Arguments() const {
  // One semihosting argument each; QEMU doubles commas inside an option.
  std::string semihosting = "enable=on,target=native";
  auto arg = [&semihosting](std::string a) {
    for (size_t at = 0; (at = a.find(',', at)) != std::string::npos; at += 2) {
      a.insert(at, ",");
    }
    semihosting += ",arg=" + a;
  };
  if (haveCard_) {
    arg("card=" + cardPath_);
    arg("cardbytes=" + std::to_string(cardBytes_));
    arg(std::string("cardtype=") + (cardHighCapacity_ ? "sdhc" : "sdsc"));
    arg("cardserial=" + std::to_string(cardSerial_));
  }
  if (!slotAtStart_) {
    arg("nocard");
  }
  std::vector<std::string> a = {
      QemuProgram(), "-M", "mps2-an386", "-display", "none",
      "-monitor", "unix:" + dir_ + "/monitor.sock,server=on,wait=off",
      // The UARTs on pairs of FIFOs (QEMU's socket backend loses characters
      // of a fast transmitter).
      "-chardev", "pipe,id=console,path=" + dir_ + "/console", "-serial", "chardev:console",
      "-chardev", "pipe,id=control,path=" + dir_ + "/control", "-serial", "chardev:control",
      "-semihosting-config", semihosting,
      // 8 ns of emulated time per instruction (about the K60F's 120 MHz);
      // while the core sleeps (the idle task, the card's bus time) emulated
      // time follows wall time. (QEMU's align mode, which also holds a
      // running core back, stalls the core for seconds after semihosting
      // calls.)
      "-icount", "shift=3,align=off,sleep=on",
      "-kernel", imagePath_,
      // held at reset until the stub's user lets the core run
      "-S"};
  if (gdbPort_ > 0) {
    a.insert(a.end(), {"-gdb", "tcp:127.0.0.1:" + std::to_string(gdbPort_)});
  } else {
    a.insert(a.end(), {"-gdb", "unix:" + dir_ + "/gdb.sock,server=on,wait=off"});
  }
  return a;
}

/* The emulator's two serial lines, each a pair of FIFOs (QEMU reads
   PATH.in and writes PATH.out), opened read and write so that neither side
   waits for the other. */
bool QemuBoard::OpenLines(std::string *error) {
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") +
                     "/orvanel-qemu-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    *error = "cannot make a folder for the emulator's lines in " + tmpl.substr(0, tmpl.rfind('/')) +
             ": " + std::strerror(errno);
    return false;
  }
  dir_ = tmpl;
  for (const char *name : {"/console.in", "/console.out", "/control.in", "/control.out"}) {
    mkfifo((dir_ + name).c_str(), 0600);
  }
  const int in = open((dir_ + "/console.in").c_str(), O_RDWR | O_CLOEXEC);
  consoleOut_ = open((dir_ + "/console.out").c_str(), O_RDWR | O_CLOEXEC);
  controlIn_ = open((dir_ + "/control.in").c_str(), O_RDWR | O_CLOEXEC);
  controlOut_ = open((dir_ + "/control.out").c_str(), O_RDWR | O_CLOEXEC);
  if (in < 0 || consoleOut_ < 0 || controlIn_ < 0 || controlOut_ < 0) {
    *error = std::string("cannot open the emulator's lines: ") + std::strerror(errno);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    return false;
  }
  // What was typed so far goes first.
  std::lock_guard<std::mutex> lock(inputLock_);
  simboard::WriteAll(in, reinterpret_cast<const uint8_t *>(early_.data()), early_.size());
  early_.clear();
  consoleIn_ = in;
  return true;
}

void QemuBoard::PowerOn() {
  std::string error;
  if (!OpenLines(&error)) {
    fe_->Say(error);
    fe_->Quit(1);
  }
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    fe_->Say(std::string("cannot start the emulator: ") + std::strerror(errno));
    fe_->Quit(1);
  }
  std::vector<std::string> args = Arguments();
  std::vector<char *> argv;
  for (std::string &arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  // The emulator is started, and waited for, by a thread of its own that
  // lives as long as it does: the parent-death signal follows the thread
  // that forked, and the front end may power the board on from a thread
  // that ends.
  std::mutex m;
  std::condition_variable cv;
  pid_t pid = 0;
  int forkError = 0;
  std::thread([&, this] {
    const pid_t parent = getpid();
    const pid_t p = fork();
    if (p == 0) {
      Exec(argv, output[1], parent);
    }
    {
      // Notified under the lock: the waiter's m and cv end with its return.
      std::lock_guard<std::mutex> lock(m);
      forkError = errno;
      pid = p;
      cv.notify_all();
    }
    if (p > 0) {
      WatchChild(p);
    }
  }).detach();
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return pid != 0; });
  }
  close(output[1]);
  if (pid < 0) {
    fe_->Say(std::string("cannot start the emulator: ") + std::strerror(forkError));
    fe_->Quit(1);
  }
  child_ = pid;
  running_ = true;
  std::thread([this, fd = output[0]] { ReadEmulatorOutput(fd); }).detach();
  std::thread([this] { ReadConsole(); }).detach();
  std::thread([this] { ReadControl(); }).detach();
  if (!ConnectMonitor() || (gdbPort_ <= 0 && !ConnectStub())) {
    fe_->Say("the emulator did not start");
    fe_->Quit(1);
  }
  // Everything is open or connected: the folder goes at once, so that a
  // runner that is killed leaves nothing behind.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  if (gdbPort_ > 0) {
    fe_->Say("the board is held at reset until a debugger attaches on 127.0.0.1:" +
             std::to_string(gdbPort_) + " (gdb-multiarch " + imagePath_ +
             ", target remote 127.0.0.1:" + std::to_string(gdbPort_) + ", then continue)");
    return;
  }
  // The core, held at reset, runs.
  {
    std::lock_guard<std::mutex> lock(stubLock_);
    if (!stub_->Continue()) {
      fe_->Say("the emulator did not start");
      fe_->Quit(1);
    }
  }
  std::thread([this] { WatchStub(); }).detach();
}

/* A socket of the emulator's in the board's folder, once the emulator
   listens on it; -1 when it did not in time or ended. */
int QemuBoard::ConnectToEmulator(const std::string &name) {
  const std::string path = dir_ + "/" + name;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int fd = -1;
  while ((fd = ConnectUnix(path)) < 0) {
    if (std::chrono::steady_clock::now() > deadline || childEnded_) {
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fd;
}

bool QemuBoard::ConnectStub() {
  const int fd = ConnectToEmulator("gdb.sock");
  if (fd < 0) {
    return false;
  }
  std::lock_guard<std::mutex> lock(stubLock_);
  stub_ = std::make_unique<qemu::GdbRemote>(fd);
  std::string reply;
  if (!stub_->Command("?", &reply)) {
    return false;
  }
  captureBreakpoint_ = image_.CaptureBreakpoint();
  return captureBreakpoint_ == 0 || stub_->SetBreakpoint(captureBreakpoint_);
}

/* Waits for the core to stop at the fault capture's breakpoint; any other
   stop lets it go on. The board stays halted there until reset or quit. */
void QemuBoard::WatchStub() {
  for (;;) {
    std::string reply;
    if (!stub_->Receive(&reply) || reply.empty() || reply[0] == 'W' || reply[0] == 'X') {
      return; // the emulator ends
    }
    if (reply[0] != 'T' && reply[0] != 'S') {
      continue;
    }
    std::unique_lock<std::mutex> lock(stubLock_);
    uint32_t regs[16];
    if (!stub_->ReadCoreRegisters(regs)) {
      return;
    }
    if (captureBreakpoint_ == 0 || regs[15] != captureBreakpoint_) {
      if (!stub_->Continue()) {
        return;
      }
      continue;
    }
    frontend::FaultReport report;
    report.haveValues = true;
    for (size_t i = 0; i < frontend::kFaultFieldCount; ++i) {
      const qemu::Symbol *s = image_.Find(frontend::kFaultFields[i]);
      if (s == nullptr || !stub_->ReadWord(s->address, &report.values[i])) {
        report.haveValues = false;
        report.reason = std::string("the fault capture's ") + frontend::kFaultFields[i] +
                        " cannot be read";
        break;
      }
    }
    lock.unlock();
    {
      std::lock_guard<std::mutex> answers(answerLock_);
      halted_ = true;
    }
    answerCv_.notify_all();
    fe_->Halted(report);
    return;
  }
}

void QemuBoard::ReadConsole() {
  uint8_t buf[4096];
  for (;;) {
    const ssize_t n = read(consoleOut_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    fe_->SerialOutput(buf, static_cast<size_t>(n));
  }
}

void QemuBoard::ReadControl() {
  std::string line;
  char buf[256];
  for (;;) {
    const ssize_t n = read(controlOut_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\r') {
        continue;
      }
      if (buf[i] != '\n') {
        line += buf[i];
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(answerLock_);
        answers_.push_back(line);
      }
      answerCv_.notify_all();
      line.clear();
    }
  }
}

/* QEMU's own messages go to standard error. Under load the emulated core
   falls behind wall time and QEMU says so; the board simply runs slower,
   as the simulated board does, so that note is left out. */
void QemuBoard::ReadEmulatorOutput(int fd) {
  std::string line;
  char buf[512];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        line += buf[i];
        continue;
      }
      if (line.find("The guest is now late by") == std::string::npos && !shuttingDown_) {
        fe_->Say(line);
      }
      line.clear();
    }
  }
}

/* The emulator's process: in the child, after fork. */
[[noreturn]] void QemuBoard::Exec(std::vector<char *> &argv, int output, pid_t parent) {
  // The emulator ends with this program, also when it is killed.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) {
    _exit(1);
  }
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  const int null = open("/dev/null", O_RDONLY);
  dup2(null, 0);
  dup2(output, 1);
  dup2(output, 2);
  execvp(argv[0], argv.data());
  _exit(127);
}

void QemuBoard::WatchChild(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  childEnded_ = true;
  if (shuttingDown_) {
    return;
  }
  // Give its last messages a moment to arrive first.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (WIFEXITED(st) && WEXITSTATUS(st) == 127) {
    fe_->Say(QemuProgram() + " cannot be run (Debian package qemu-system-arm)");
  } else if (WIFSIGNALED(st)) {
    fe_->Say("the emulator ended on signal " + std::to_string(WTERMSIG(st)));
  } else {
    fe_->Say("the emulator ended with status " + std::to_string(WEXITSTATUS(st)));
  }
  child_ = -1;
  fe_->Quit(1);
}

void QemuBoard::Leds(frontend::Done<simboard::LedSnapshot> done) {
  simboard::LedSnapshot s{};
  std::string a;
  if (Ask("leds", &a) && qemu::LedsFromAnswer(a, &s)) {
    return done(s);
  }
  // A halted core does not answer: the pins are read from its memory
  // (Mps2_Pins: a level byte and a change count per pin, LEDs at 1..4).
  s.haveTick = false;
  const qemu::Symbol *pins = image_.Find("Mps2_Pins");
  std::lock_guard<std::mutex> lock(stubLock_);
  std::vector<uint8_t> b;
  if (halted_ && pins != nullptr && stub_ && stub_->ReadMemory(pins->address, 8 * 5, &b)) {
    for (unsigned i = 0; i < 4; ++i) {
      const uint8_t *p = &b[8 * (i + 1)];
      s.pinHigh[i] = p[0] != 0;
      s.changes[i] = static_cast<uint32_t>(p[4] | p[5] << 8 | p[6] << 16 | p[7] << 24);
    }
  }
  done(s);
}

void QemuBoard::Uart(frontend::Done<simboard::UartSnapshot> done) {
  std::vector<uint64_t> v;
  if (AskNumbers("uart", 6, &v)) {
    simboard::UartSnapshot u{};
    u.received = v[0];
    u.sent = v[1];
    u.overruns = static_cast<uint32_t>(v[2]);
    u.ringDrops = static_cast<uint32_t>(v[3]);
    u.inRing = static_cast<uint16_t>(v[4]);
    u.outRing = static_cast<uint16_t>(v[5]);
    // What was typed and the UART has not taken yet waits in QEMU's line.
    const uint64_t typed = sentToBoard_;
    u.wire = typed > u.received ? typed - u.received : 0;
    lastUart_ = u;
  }
  done(lastUart_);
}

namespace {

/* Reads the monitor's output up to its next prompt; false when none came in
   time. */
bool ReadToPrompt(int fd) {
  std::string seen;
  char buf[512];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (seen.find("(qemu)") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      return false;
    }
    seen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

} // namespace

/* The monitor's connection, kept for the board's life. QEMU's monitor
   prompts once QEMU has set everything up: its serial lines have opened
   their FIFOs and its debug stub listens. */
bool QemuBoard::ConnectMonitor() {
  monitorFd_ = ConnectToEmulator("monitor.sock");
  return monitorFd_ >= 0 && ReadToPrompt(monitorFd_);
}

/* A monitor command, carried out once the monitor prompts again. */
bool QemuBoard::Monitor(const std::string &command) {
  if (monitorFd_ < 0) {
    return false;
  }
  WriteAll(monitorFd_, command + "\n");
  return ReadToPrompt(monitorFd_);
}

void QemuBoard::Reset(frontend::Done<bool> done) {
  std::lock_guard<std::mutex> one(askLock_);
  if (!Monitor("system_reset")) {
    fe_->Say("reset failed: QEMU's monitor does not answer");
    return done(false);
  }
  if (halted_) {
    // The core stood at the capture's breakpoint: it runs again.
    halted_ = false;
    std::lock_guard<std::mutex> lock(stubLock_);
    if (stub_ && stub_->Continue()) {
      std::thread([this] { WatchStub(); }).detach();
    }
  }
  done(true);
}

} // namespace

int main(int argc, char **argv) {
  auto *board = new QemuBoard();
  const frontend::Program program{kText, frontend::ImageOption(kText, &board->imageOption)};
  frontend::Start(program, argc, argv, *board);
  for (;;) {
    pause();
  }
}
