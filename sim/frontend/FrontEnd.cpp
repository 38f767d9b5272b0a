/* The one front end of the host's boards: start-up, the control dispatcher
   and its messages, the serial line's front ends, reset by re-execution.
   See FrontEnd.h. */
#include "FrontEnd.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CodeNames.h"
#include "LineEditor.h"
#include "SimCardImage.h"
#include "SimFrontEnd.h"

namespace frontend {

const char *const kFaultFields[kFaultFieldCount] = {
    "stacked_r0", "stacked_r1", "stacked_r2", "stacked_r3", "stacked_r12",
    "stacked_lr", "stacked_pc", "stacked_psr", "_CFSR",     "_HFSR",
    "_DFSR",      "_AFSR",      "_MMAR",       "_BFAR"};

std::string FaultCause(uint32_t cfsr, uint32_t hfsr, uint32_t mmar, uint32_t bfar) {
  struct Bit {
    uint32_t mask;
    const char *what;
  };
  static constexpr Bit kBits[] = {
      {1U << 0, "instruction access violation"},
      {1U << 1, "data access violation"},
      {1U << 3, "memory fault on unstacking"},
      {1U << 4, "memory fault on stacking"},
      {1U << 5, "memory fault on floating-point lazy stacking"},
      {1U << 8, "instruction bus error"},
      {1U << 9, "precise data bus error"},
      {1U << 10, "imprecise data bus error"},
      {1U << 11, "bus fault on unstacking"},
      {1U << 12, "bus fault on stacking"},
      {1U << 13, "bus fault on floating-point lazy stacking"},
      {1U << 16, "undefined instruction"},
      {1U << 17, "invalid state"},
      {1U << 18, "invalid exception return"},
      {1U << 19, "no coprocessor"},
      {1U << 24, "unaligned access"},
      {1U << 25, "division by zero"},
  };
  auto hex = [](uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return std::string(b);
  };
  std::string out;
  for (const Bit &b : kBits) {
    if ((cfsr & b.mask) == 0) {
      continue;
    }
    out += out.empty() ? "" : ", ";
    out += b.what;
    if (b.mask == (1U << 1) && (cfsr & (1U << 7)) != 0) {
      out += " at " + hex(mmar);
    } else if (b.mask == (1U << 9) && (cfsr & (1U << 15)) != 0) {
      out += " at " + hex(bfar);
    }
  }
  if ((hfsr & (1U << 1)) != 0) {
    out += out.empty() ? "vector table read error" : ", vector table read error";
  }
  return out;
}

namespace {

using namespace simboard;

constexpr size_t kFaultLr = 5; // in kFaultFields
constexpr size_t kFaultPc = 6;

constexpr const char *kName = "orvanel-sim";
constexpr uint8_t kHotKey = 0x1d; // Ctrl-]
constexpr const char *kInheritEnv = "ORVANEL_SIM_INHERIT";

enum class Mode { Terminal, Pty, Pipes };

/* A board's answer awaited on another thread: Open from the answer's
   callback, Wait for it for a bounded time. Shared by both sides, so that
   an answer that comes after the wait gave up still finds it. */
class Latch {
public:
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, most, [this] { return open_; });
  }

private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

/* A socket client's descriptor, kept open (a duplicate) until its answer is
   written, however late, so that an answer never reaches a later client. */
struct ClientFd {
  explicit ClientFd(int fd) : fd(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1) {}
  ~ClientFd() {
    if (fd >= 0) {
      close(fd);
    }
  }
  ClientFd(const ClientFd &) = delete;
  ClientFd &operator=(const ClientFd &) = delete;
  int fd;
};

using Answer = std::function<void(const std::string &)>;

/* Descriptors handed over by a reset: "pty=M,S,PATH;control=F,SOCK;card=F;clients=A,B;". */
struct Inherited {
  bool fromReset = false;
  int ptyMaster = -1;
  int ptySlave = -1;
  std::string ptyPath;
  int controlFd = -1;
  bool controlIsSocket = false;
  int cardFd = -1;
  std::vector<int> clients;
};

Inherited TakeInherited() {
  Inherited in;
  const char *env = getenv(kInheritEnv);
  if (env == nullptr) {
    return in;
  }
  in.fromReset = true;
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
    } else if (item.rfind("clients=", 0) == 0) {
      const char *p = item.c_str() + 8;
      while (*p != '\0') {
        char *next = nullptr;
        const long fd = std::strtol(p, &next, 10);
        if (next == p) {
          break;
        }
        in.clients.push_back(static_cast<int>(fd));
        p = *next == ',' ? next + 1 : next;
      }
    }
  }
  std::vector<int> fds = {in.ptyMaster, in.ptySlave, in.controlFd, in.cardFd};
  fds.insert(fds.end(), in.clients.begin(), in.clients.end());
  for (int fd : fds) {
    if (fd >= 0) {
      fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
  }
  return in;
}

void KeepOpenAcrossExec(int fd) {
  if (fd >= 0) {
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
  }
}

class Impl final : public FrontEnd {
public:
  Impl(const Program &program, Board &board) : program_(program), board_(board) {}

  void Begin(int argc, char **argv);

  void SerialOutput(const uint8_t *p, size_t n) override;
  void Say(const std::string &line) override { Message(std::string(kName) + ": " + line + "\n"); }
  void Halted(const FaultReport &report) override;
  void Resumed() override;
  [[noreturn]] void Quit(int status) override;
  const SimOptions &Options() const override { return opt_; }
  const std::vector<std::string> &CommandLine() const override { return argv_; }
  std::string PtyPath() const override { return mode_ == Mode::Pty ? pty_.path : std::string(); }

  /* A message on standard error and to the socket client `fd` (or none). */
  void Message(const std::string &text, int fd = -1) {
    ReplyToClient(fd, text);
    WriteMessage(text, stderrRaw_);
  }
  [[noreturn]] void UsageError(const std::string &what) {
    TerminalRestore();
    simboard::UsageError(program_.text, what);
  }
  [[noreturn]] void Refuse(const std::string &what) {
    TerminalRestore();
    Say(what);
    _exit(1);
  }
  [[noreturn]] void ReExec();

private:
  void SetUpSignals();
  void SetUpCard(const Inherited &in);
  void SetUpSerial(const Inherited &in);
  void SetUpControl(const Inherited &in);
  void StartInput();
  void OnControlLine(const ControlLine &line);
  void Dispatch(ControlOp op, const std::string &line, const Answer &say);
  void OnMenuKey(uint8_t key);
  void OnSerialInput(const uint8_t *p, size_t n);
  void WatchForTheEnd();
  void WriteSerial(const uint8_t *p, size_t n);
  void LinkPty();

  Program program_;
  Board &board_;
  SimOptions opt_;
  std::vector<std::string> argv_;
  Mode mode_ = Mode::Pipes;
  int serialIn_ = 0;
  int serialOut_ = 1;
  Pty pty_;
  int controlFd_ = -1;
  bool controlIsSocket_ = false;
  CardLock card_;
  std::atomic<bool> stderrRaw_{false};
  std::atomic<bool> halted_{false};
  std::atomic<bool> held_{false};
  std::atomic<bool> echo_{false};
  std::mutex haltedLock_;
  std::string haltedInput_; // a control line typed on the terminal given back after a fault
  std::unique_ptr<InputPump> input_;
  std::unique_ptr<LineEditor> editor_; // --edit on the terminal
  std::string partialLine_;            // the board's output since its last line end
  std::unique_ptr<ControlReader> control_;
  std::unique_ptr<ControlReader> stdinControl_;
  std::mutex outLock_;
  bool stalled_ = false;
  std::atomic<uint64_t> outCount_{0};
};

Impl *fe = nullptr;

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
  fe->Quit(128 + sig);
}

void Impl::SetUpSignals() {
  static sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaddset(&set, s);
  }
  // Every thread created from here on inherits the mask; the signal thread
  // alone takes these signals, so the terminal is restored on any of them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A crash of the program itself gives the terminal back; a board that
  // takes its firmware's faults as signals installs its own handlers after.
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
    sigaction(s, &sa, nullptr);
  }
  pthread_t t;
  pthread_create(&t, nullptr, SignalThread, &set);
  pthread_detach(t);
  std::atexit(TerminalRestore);
}

void Impl::Begin(int argc, char **argv) {
  for (int i = 0; i < argc; ++i) {
    argv_.emplace_back(argv[i]);
  }
  opt_ = ParseSimOptions(program_.text, argc, argv, program_.extra);
  if (opt_.capabilities) {
    for (const Limit &l : board_.Limits()) {
      std::printf("%s: %s\n", l.name.c_str(), l.reason.c_str());
    }
    std::fflush(stdout);
    _exit(0);
  }
  const Inherited in = TakeInherited();
  board_.Attach(*this);
  {
    std::string error;
    if (!board_.Prepare(opt_, &error)) {
      std::fprintf(stderr, "%s: %s\n", program_.text.name, error.c_str());
      std::fflush(stderr);
      _exit(1);
    }
  }
  if (opt_.gdbPort >= 0 && !in.fromReset) {
    std::string error;
    if (!board_.PrepareDebugger(opt_.gdbPort, &error)) {
      Refuse("--gdb " + std::to_string(opt_.gdbPort) + ": " + error);
    }
  }
  SetUpSignals();
  // The control path is checked before a default card is made, so that a
  // mistyped path leaves nothing behind.
  if (in.controlFd < 0 && !opt_.control.empty()) {
    std::string error;
    if (!ControlReader::OpenPath(opt_.control, controlFd_, controlIsSocket_, error)) {
      UsageError("--control " + error);
    }
  }
  SetUpCard(in);
  SetUpSerial(in);
  SetUpControl(in);
  if (mode_ == Mode::Pty && !in.fromReset) {
    // The board is held in reset until a terminal program is on the line,
    // so that it sees everything from the first character on; control
    // commands are taken meanwhile. A reset keeps the pseudo-terminal and
    // does not wait again.
    Say("the board starts when a terminal program opens " + pty_.path);
    held_ = true;
    std::thread([this] {
      std::string why;
      if (!WaitForPtyClient(pty_, why)) {
        Say(why);
        Quit(1);
      }
      held_ = false;
      board_.PowerOn();
      StartInput();
    }).detach();
    return;
  }
  board_.PowerOn();
  StartInput();
}

void Impl::SetUpCard(const Inherited &in) {
  std::string error;
  // Without --card the board gets the default card, kept between runs; with
  // --no-card alone the slot stays empty and there is no card to insert.
  const bool defaultCard = opt_.card.empty() && !opt_.noCard;
  if (defaultCard && !DefaultCardPath(&opt_.card, &error)) {
    Refuse(error);
  }
  if (opt_.card.empty()) {
    if (in.cardFd >= 0) {
      close(in.cardFd);
    }
    return;
  }
  // One card, one board: the image stays locked while this board runs.
  if (AdoptCardLock(in.cardFd, opt_.card)) {
    card_.fd = in.cardFd;
  } else {
    if (in.cardFd >= 0) {
      close(in.cardFd);
    }
    switch (ClaimCardImage(opt_.card, opt_.cardKind == simsd::CardKind::Sdhc, &card_, &error,
                           defaultCard)) {
    case CardClaim::Ok:
      break;
    case CardClaim::InUse:
      Message(CardInUseMessage(kName, opt_.card));
      _exit(1);
    case CardClaim::Failed:
      UsageError("--card: " + error);
    }
  }
  if (card_.created) {
    Say("new card image " + opt_.card);
  }
  if (!board_.LoadCard(CardImage{opt_.card, opt_.cardKind, card_.fd}, &error)) {
    UsageError("--card: " + error);
  }
  if (!opt_.noCard) {
    board_.InsertCard([](const CardAnswer &) {});
  }
}

void Impl::LinkPty() {
  // A stable name for the pseudo-terminal: a new link beside the old, then
  // renamed over it, so a terminal program never meets a missing name. Only
  // a symbolic link is ever replaced.
  struct stat st {};
  if (lstat(opt_.ptyLink.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    UsageError("--pty=" + opt_.ptyLink + ": exists and is not a symbolic link");
  }
  const std::string temp = opt_.ptyLink + ".new" + std::to_string(getpid());
  (void)unlink(temp.c_str());
  if (symlink(pty_.path.c_str(), temp.c_str()) != 0 ||
      rename(temp.c_str(), opt_.ptyLink.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    (void)unlink(temp.c_str());
    UsageError("--pty=" + opt_.ptyLink + ": " + why);
  }
}

void Impl::SetUpSerial(const Inherited &in) {
  std::string error;
  if (opt_.pty) {
    mode_ = Mode::Pty;
    if (in.ptyMaster >= 0) {
      pty_.master = in.ptyMaster;
      pty_.slave = in.ptySlave;
      pty_.path = in.ptyPath;
    } else if (!OpenPty(pty_, error)) {
      UsageError(error);
    }
    serialIn_ = serialOut_ = pty_.master;
    if (!opt_.ptyLink.empty()) {
      LinkPty();
    }
    Say("serial line on " + pty_.path + " (38400 baud)");
    if (!opt_.ptyLink.empty()) {
      Say(opt_.ptyLink + " links to " + pty_.path);
    }
  } else if (isatty(0) != 0 && opt_.edit) {
    // The line editor sets the terminal's modes; its settings are restored
    // on the way out.
    mode_ = Mode::Terminal;
    if (!TerminalSave(0)) {
      UsageError(std::string("cannot read the terminal's settings: ") + std::strerror(errno));
    }
    stderrRaw_ = isatty(2) != 0; // the editor keeps the board's line ends as they are
    Say("serial line on this terminal, a line edited at a time (sent at Enter); Ctrl-] for the "
        "board's menu");
  } else if (isatty(0) != 0) {
    mode_ = Mode::Terminal;
    if (!TerminalEnterRaw(0)) {
      UsageError(std::string("cannot put the terminal into raw mode: ") + std::strerror(errno));
    }
    stderrRaw_ = isatty(2) != 0;
    echo_ = opt_.echo;
    Say("serial line on this terminal; Ctrl-] for the board's menu");
  } else {
    mode_ = Mode::Pipes; // byte for byte, never echoed
  }
}

void Impl::SetUpControl(const Inherited &in) {
  std::vector<int> clients;
  if (in.controlFd >= 0) {
    controlFd_ = in.controlFd;
    controlIsSocket_ = in.controlIsSocket;
    clients = in.clients;
  }
  auto onLine = [this](const ControlLine &l) { OnControlLine(l); };
  if (controlFd_ >= 0) {
    control_ = std::make_unique<ControlReader>(controlFd_, controlIsSocket_, onLine, kName,
                                               controlIsSocket_ ? std::string() : opt_.control,
                                               clients);
  }
  if (mode_ == Mode::Pty) {
    // Standard input is free: it takes control commands too.
    stdinControl_ = std::make_unique<ControlReader>(0, false, onLine, kName);
  }
}

void Impl::StartInput() {
  auto feed = [this](const uint8_t *p, size_t n) { OnSerialInput(p, n); };
  if (mode_ == Mode::Terminal && opt_.edit) {
    editor_ = std::make_unique<LineEditor>(
        kName, serialIn_,
        [this](const std::string &line) {
          OnSerialInput(reinterpret_cast<const uint8_t *>(line.data()), line.size());
        },
        [this] {
          std::lock_guard<std::mutex> lock(outLock_);
          return partialLine_;
        },
        kHotKey, [this](uint8_t) { Message(kControlMenu); }, [this](uint8_t k) { OnMenuKey(k); },
        [this] {
          Say("the terminal closed");
          Quit(0);
        });
  } else if (mode_ == Mode::Terminal) {
    // The terminal gone (its window closed) leaves nobody to drive the board.
    input_ = std::make_unique<InputPump>(
        serialIn_, feed, kHotKey, [this](uint8_t k) { OnMenuKey(k); },
        [this](uint8_t) { Message(kControlMenu); },
        [this] {
          Say("the terminal closed");
          Quit(0);
        });
  } else if (mode_ == Mode::Pipes) {
    input_ = std::make_unique<InputPump>(serialIn_, feed, -1, nullptr, nullptr, [this] {
      if (opt_.exitAtEof) {
        std::thread([this] { WatchForTheEnd(); }).detach();
      }
    });
  } else {
    input_ = std::make_unique<InputPump>(serialIn_, feed);
  }
}

/* --exit-at-eof: the input ended; the board ends once it has answered all
   of it (the firmware waits for more and its output is written), seen twice
   in a row with no output between, or at once when it halted. */
void Impl::WatchForTheEnd() {
  int idleInARow = 0;
  uint64_t seen = outCount_;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    if (halted_) {
      Say("the serial input ended and the board is halted");
      Quit(1);
    }
    auto latch = std::make_shared<Latch>();
    auto idle = std::make_shared<std::atomic<bool>>(false);
    board_.SerialIdle([latch, idle](const bool &answer) {
      *idle = answer;
      latch->Open();
    });
    latch->Wait(std::chrono::seconds(1));
    const uint64_t now = outCount_;
    idleInARow = *idle && now == seen ? idleInARow + 1 : 0;
    seen = now;
    if (idleInARow >= 2) {
      Quit(0);
    }
  }
}

/* The serial line's output: a reader slow for a moment holds the board, one
   that stopped reading does not (its output is dropped after a while), so
   control commands keep working. */
void Impl::WriteSerial(const uint8_t *p, size_t n) {
  while (n > 0) {
    pollfd w{serialOut_, POLLOUT, 0};
    const int ready = poll(&w, 1, stalled_ ? 0 : 2000);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0 || (w.revents & POLLOUT) == 0) {
      if (!stalled_) {
        Say("the serial line's reader stopped reading: its output is dropped until it reads "
            "again");
      }
      stalled_ = true;
      return;
    }
    stalled_ = false;
    // A pipe that polls writable takes PIPE_BUF bytes without blocking.
    const size_t chunk = std::min<size_t>(n, 512);
    WriteAll(serialOut_, p, chunk);
    p += chunk;
    n -= chunk;
  }
}

void Impl::SerialOutput(const uint8_t *p, size_t n) {
  std::lock_guard<std::mutex> lock(outLock_);
  WriteSerial(p, n);
  outCount_ += n;
  if (opt_.edit && mode_ == Mode::Terminal) {
    // What follows the last line end: the line editor draws it again.
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == '\n' || p[i] == '\r') {
        partialLine_.clear();
      } else if (partialLine_.size() < 80) {
        partialLine_ += static_cast<char>(p[i]);
      }
    }
  }
}

void Impl::OnSerialInput(const uint8_t *p, size_t n) {
  if (halted_ && mode_ == Mode::Terminal) {
    // The board is halted and the terminal is back in its own mode: what is
    // typed now are control commands, a line at a time.
    for (size_t i = 0; i < n; ++i) {
      std::string cmd;
      {
        std::lock_guard<std::mutex> lock(haltedLock_);
        if (p[i] != '\n' && p[i] != '\r') {
          if (haltedInput_.size() < kMaxControlLine) {
            haltedInput_ += static_cast<char>(p[i]);
          }
          continue;
        }
        cmd.swap(haltedInput_);
      }
      OnControlLine({cmd, false, -1});
    }
    return;
  }
  board_.SerialInput(p, n);
  if (echo_) {
    // Local echo, as a terminal program shows what is typed.
    std::lock_guard<std::mutex> lock(outLock_);
    for (size_t i = 0; i < n; ++i) {
      static const uint8_t crlf[2] = {'\r', '\n'};
      if (p[i] == '\r') {
        WriteSerial(crlf, 2);
      } else {
        WriteSerial(&p[i], 1);
      }
    }
  }
}

void Impl::OnControlLine(const ControlLine &line) {
  // Each command's answer is written before the next line of the same
  // reader is taken, so that a client reads its answers in the order of its
  // commands also from a board that answers later, from another thread. A
  // board that never answers holds the reader for a bounded time only.
  auto client = std::make_shared<ClientFd>(line.replyFd);
  auto latch = std::make_shared<Latch>();
  const Answer say = [client, latch](const std::string &text) {
    fe->Message(text, client->fd);
    latch->Open();
  };
  if (line.tooLong) {
    say(std::string(kName) + ": control line longer than " + std::to_string(kMaxControlLine) +
        " bytes refused\n");
  } else if (line.cutOff) {
    say(std::string(kName) + ": a control line cut off by the end of its writer was dropped\n");
  } else {
    const ControlOp op = ParseControlLine(line.text);
    Dispatch(op, line.text, say);
    if (op != ControlOp::None) {
      latch->Wait(std::chrono::seconds(10));
    }
  }
}

void Impl::Dispatch(ControlOp op, const std::string &line, const Answer &say) {
  const auto sayLine = [say](const std::string &text) {
    say(std::string(kName) + ": " + text + "\n");
  };
  const auto card = [sayLine](const CardAnswer &a) {
    switch (a) {
    case CardAnswer::Inserted:
      return sayLine("card inserted");
    case CardAnswer::AlreadyInSlot:
      return sayLine("the card is already in the slot");
    case CardAnswer::NoCard:
      return sayLine("no card to insert (start with --card FILE)");
    case CardAnswer::Removed:
      return sayLine("card removed");
    case CardAnswer::AlreadyEmpty:
      return sayLine("the slot is already empty");
    }
  };
  switch (op) {
  case ControlOp::None:
    return;
  case ControlOp::CardInsert:
    return board_.InsertCard(card);
  case ControlOp::CardRemove:
    return board_.RemoveCard(card);
  case ControlOp::Sd:
    return board_.Sd(line, [sayLine](const SdAnswer &a) {
      // A refusal is named as the sd command's, once (a usage line names
      // it already).
      const bool named = a.text.rfind("sd ", 0) == 0 || a.text.rfind("sd:", 0) == 0;
      sayLine(a.ok || named ? a.text : "sd: " + a.text);
    });
  case ControlOp::Leds:
    return board_.Leds([say](const LedSnapshot &s) { say(FormatLedReport(s)); });
  case ControlOp::Uart:
    if (held_) {
      return sayLine("uart: the board is held in reset until a terminal program opens " +
                     pty_.path);
    }
    return board_.Uart([say](const UartSnapshot &u) { say(FormatUartReport(u)); });
  case ControlOp::FaultAccess:
  case ControlOp::FaultUndefined:
  case ControlOp::FaultDivide:
    if (halted_) {
      return sayLine("the board is halted already");
    }
    return board_.Fault(op == ControlOp::FaultAccess      ? FaultKind::Access
                        : op == ControlOp::FaultUndefined ? FaultKind::Undefined
                                                          : FaultKind::Divide,
                        [sayLine](const FaultAnswer &a) {
                          sayLine(a == FaultAnswer::Armed ? "fault armed for the running task"
                                                          : "the board is halted already");
                        });
  case ControlOp::Reset:
    sayLine("reset");
    // The terminal given back at a fault goes to the board again.
    Resumed();
    return board_.Reset([](const bool &) {});
  case ControlOp::Quit:
    sayLine("quit");
    Quit(0);
  case ControlOp::Help:
    return say(ControlHelpText());
  case ControlOp::Unknown:
    return say(UnknownControlMessage(line));
  }
}

void Impl::OnMenuKey(uint8_t key) {
  const Answer say = [](const std::string &text) { fe->Message(text); };
  if (const ControlOp op = MenuControlOp(key); op != ControlOp::None) {
    Dispatch(op, "", say);
    return;
  }
  switch (key) {
  case 'e':
    echo_ = !echo_.load();
    Say(echo_ ? "local echo on" : "local echo off");
    break;
  case kHotKey:
    board_.SerialInput(&key, 1);
    break;
  default:
    Say("back to the board");
    break;
  }
}

void Impl::Halted(const FaultReport &report) {
  halted_ = true;
  if (mode_ == Mode::Terminal && !opt_.edit) {
    // The terminal goes back to its own mode at once; typed lines are
    // control commands from here on.
    TerminalRestore();
    stderrRaw_ = false;
  }
  std::string text;
  if (report.haveValues) {
    const std::string cause =
        FaultCause(report.values[8], report.values[9], report.values[12], report.values[13]);
    text = std::string("\n") + kName + ": hard fault (" + (cause.empty() ? "cause unknown" : cause) +
           "): the board halted; captured values:\n";
    for (size_t i = 0; i < kFaultFieldCount; ++i) {
      char row[48];
      std::snprintf(row, sizeof row, "  %-14s0x%08X", kFaultFields[i], report.values[i]);
      text += row;
      // The return address and the faulting instruction by name and line.
      std::string file;
      uint64_t at = 0;
      if ((i == kFaultLr || i == kFaultPc) && board_.CodeAt(report.values[i], &file, &at)) {
        if (const std::string name = NameCodeAddress(file, at); !name.empty()) {
          text += "  " + name;
        }
      }
      text += "\n";
    }
  } else {
    text = std::string("\n") + kName + ": the board stopped: " + report.reason + "\n";
  }
  Message(text);
  const bool control = controlFd_ >= 0 || mode_ == Mode::Pty;
  Say(mode_ == Mode::Terminal ? "type reset or quit"
      : control               ? "reset or quit through the control interface"
                              : "no control interface (--control): end it with a signal");
}

void Impl::Resumed() {
  if (halted_.exchange(false) && mode_ == Mode::Terminal) {
    {
      std::lock_guard<std::mutex> lock(haltedLock_);
      haltedInput_.clear();
    }
    if (!opt_.edit) {
      TerminalEnterRaw(0);
      stderrRaw_ = isatty(2) != 0;
    }
  }
}

void Impl::Quit(int status) {
  board_.Shutdown();
  TerminalRestore();
  if (controlIsSocket_ && !opt_.control.empty()) {
    unlink(opt_.control.c_str());
  }
  if (!opt_.ptyLink.empty()) {
    char target[256] = {0};
    const ssize_t n = readlink(opt_.ptyLink.c_str(), target, sizeof target - 1);
    if (n > 0 && pty_.path == target) {
      unlink(opt_.ptyLink.c_str());
    }
  }
  _exit(status);
}

void Impl::ReExec() {
  TerminalRestore();
  std::string inherit;
  if (mode_ == Mode::Pty) {
    KeepOpenAcrossExec(pty_.master);
    KeepOpenAcrossExec(pty_.slave);
    inherit += "pty=" + std::to_string(pty_.master) + "," + std::to_string(pty_.slave) + "," +
               pty_.path + ";";
  }
  if (controlFd_ >= 0) {
    KeepOpenAcrossExec(controlFd_);
    inherit += "control=" + std::to_string(controlFd_) + "," + (controlIsSocket_ ? "1" : "0") +
               ";";
    // Socket clients stay connected through the reset.
    std::string clients;
    for (int fd : control_->Clients()) {
      KeepOpenAcrossExec(fd);
      clients += (clients.empty() ? "" : ",") + std::to_string(fd);
    }
    if (!clients.empty()) {
      inherit += "clients=" + clients + ";";
    }
  }
  if (card_.fd >= 0) {
    // The card stays locked through the reset: the descriptor holds the lock.
    KeepOpenAcrossExec(card_.fd);
    inherit += "card=" + std::to_string(card_.fd) + ";";
  }
  setenv(kInheritEnv, inherit.c_str(), 1);
  std::vector<char *> args;
  for (std::string &a : argv_) {
    args.push_back(a.data());
  }
  args.push_back(nullptr);
  execv("/proc/self/exe", args.data());
  Say(std::string("reset failed: ") + std::strerror(errno));
  Quit(1);
}

} // namespace

simboard::ExtraOption ImageOption(const simboard::SimProgram &text, std::string *path) {
  return [text, path](int &i, int argc, char **argv) {
    if (!simboard::TakeValue(text, i, argc, argv, "--image", path)) {
      return false;
    }
    if (path->empty()) {
      simboard::UsageError(text, "--image needs an ELF file");
    }
    return true;
  };
}

FrontEnd &Start(const Program &program, int argc, char **argv, Board &board) {
  fe = new Impl(program, board);
  fe->Begin(argc, argv);
  return *fe;
}

void ReExec() { fe->ReExec(); }

} // namespace frontend
