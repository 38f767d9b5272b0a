/* Cases that need what only the simulated host board offers: its control
   interface, the line-rate UART and its overflow, reset, its front ends and
   command line. */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sim_harness.h"
#include "transcripts.h"

namespace {

using e2e::kPrompt;
using e2e::SimBoard;

/* A folder of the test's own, removed with what is in it. */
class TempDir {
public:
  TempDir() {
    char tmpl[] = "/tmp/orvanel-host-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) {
      path_ = tmpl;
    }
  }
  ~TempDir() { (void)!system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string &Path() const { return path_; }

private:
  std::string path_;
};

/* A control socket client that reads the answers line by line. */
class ControlClient {
public:
  explicit ControlClient(const std::string &path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ControlClient() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  bool Connected() const { return fd_ >= 0; }
  void Send(const std::string &s) { (void)!write(fd_, s.data(), s.size()); }
  /* The next answer line (without its line end); empty at the end. */
  std::string Line() {
    for (;;) {
      const size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      pollfd p{fd_, POLLIN, 0};
      char tmp[512];
      if (poll(&p, 1, static_cast<int>(e2e::HangTimeout().count())) <= 0) {
        return "";
      }
      const ssize_t n = read(fd_, tmp, sizeof tmp);
      if (n <= 0) {
        return "";
      }
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }

private:
  int fd_ = -1;
  std::string buf_;
};

struct Leds {
  unsigned long tick = 0;
  bool on[4] = {};
  unsigned long changes[4] = {};
};

Leds ParseLeds(const std::string &line) {
  static const std::regex re(
      "leds at tick ([0-9]+): LED1 (on|off) \\(([0-9]+) changes\\), LED2 (on|off) \\(([0-9]+) "
      "changes\\), "
      "LED3 (on|off) \\(([0-9]+) changes\\), LED4 (on|off) \\(([0-9]+) changes\\)");
  std::smatch m;
  Leds l;
  EXPECT_TRUE(std::regex_match(line, m, re)) << line;
  if (m.empty()) {
    return l;
  }
  l.tick = std::stoul(m[1]);
  for (int i = 0; i < 4; ++i) {
    l.on[i] = m[2 + 2 * i] == "on";
    l.changes[i] = std::stoul(m[3 + 2 * i]);
  }
  return l;
}

struct Uart {
  unsigned long wire = 0, received = 0, sent = 0, overruns = 0, drops = 0, in = 0, out = 0;
};

Uart ParseUart(const std::string &line) {
  static const std::regex re("uart: wire ([0-9]+), received ([0-9]+), sent ([0-9]+), overruns "
                             "([0-9]+), ring drops ([0-9]+), "
                             "input ring ([0-9]+), output ring ([0-9]+)");
  std::smatch m;
  Uart u;
  EXPECT_TRUE(std::regex_match(line, m, re)) << line;
  if (!m.empty()) {
    u = {std::stoul(m[1]), std::stoul(m[2]), std::stoul(m[3]), std::stoul(m[4]),
         std::stoul(m[5]), std::stoul(m[6]), std::stoul(m[7])};
  }
  return u;
}

class HostBoard : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(board.Read(e2e::kStartup.size()), e2e::kStartup); }
  SimBoard board;
};

TEST_F(HostBoard, BurstLongerThanTheInputRingLosesCharactersAndTheBoardGoesOn) {
  const std::string burst = std::string(199, 'x') + "\r";
  board.Send(burst);
  // Wait, by the board's own counters, until every character of the burst has
  // been received and taken from the input ring.
  Uart u;
  for (int i = 0; i < 10000; ++i) {
    u = ParseUart(board.Control("uart", "uart:"));
    if (u.wire == 0 && u.received >= burst.size() && u.in == 0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(u.wire, 0U);
  ASSERT_EQ(u.in, 0U);
  // Whatever line the loss left unfinished ends with this CR; then a command.
  board.Send("\rCLS1 help\r");
  const std::string tail = e2e::kCls1Help + kPrompt;
  const std::string out = board.ReadThrough(tail);
  ASSERT_GE(out.size(), tail.size());
  std::string before = out.substr(0, out.size() - tail.size());

  // Before the command: one failure message, for the first 47 x that
  // arrived (or all of them and the CR, when fewer did); the rest of the
  // line is dropped.
  unsigned long delivered = 0;
  unsigned pieces = 0;
  const std::regex piece("\\*\\*\\* Failed or unknown command: (x{1,47})\r?\r\n"
                         "\\*\\*\\* Type help to get a list of available commands\r\n\r\nCMD> ");
  std::smatch m;
  while (std::regex_search(before, m, piece, std::regex_constants::match_continuous)) {
    delivered += m[1].length();
    ++pieces;
    before = m.suffix();
  }
  EXPECT_EQ(before, "") << "unexpected output";
  EXPECT_EQ(pieces, 1U);
  EXPECT_LE(delivered, 47U);
  // No character was both delivered and counted as lost.
  EXPECT_LE(delivered + u.drops + u.overruns, burst.size());
  // The loss was counted.
  if (const std::string why = e2e::BoardLacks("ring-drops"); !why.empty()) {
    GTEST_SKIP() << "the count of lost characters: " << why;
  }
  EXPECT_GT(u.drops + u.overruns, 0U);
}

TEST_F(HostBoard, LedsFollowTheTicks) {
  const Leds a = ParseLeds(board.Control("leds", "leds at tick"));
  // Wait in board time: at least 350 ticks.
  Leds b;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    b = ParseLeds(board.Control("leds", "leds at tick"));
  } while (b.tick < a.tick + 350 && !HasFailure());
  const double ticks = static_cast<double>(b.tick - a.tick);
  // LED1: the heartbeat inverts it every 100 ticks.
  EXPECT_NEAR(static_cast<double>(b.changes[0] - a.changes[0]), ticks / 100.0, 1.01);
  // LED2: once per shell pass. A pass sleeps 5 ticks, so there are at most
  // ticks/5 of them; the lower bound leaves room for a busy host.
  const double passes = static_cast<double>(b.changes[1] - a.changes[1]);
  EXPECT_LE(passes, ticks / 5.0 + 1.0);
  EXPECT_GE(passes, ticks / 10.0);
  // LED3 and LED4: off at init, lit by the application, then never again.
  for (int i = 2; i < 4; ++i) {
    EXPECT_TRUE(b.on[i]) << "LED" << i + 1;
    EXPECT_EQ(b.changes[i], 2U) << "LED" << i + 1;
  }
}

TEST_F(HostBoard, LedTwoStandsStillWhileACommandRuns) {
  // "help" keeps the shell busy printing for a while (ticks go on), yet it
  // passes its loop only once for the whole command.
  if (const std::string why = e2e::BoardLacks("uart-line-rate"); !why.empty()) {
    GTEST_SKIP() << "output paced by the line: " << why;
  }
  const Leds a = ParseLeds(board.Control("leds", "leds at tick"));
  board.Send("help\rhelp\rhelp\r");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(board.Read(e2e::kAllHelp.size() + kPrompt.size()), e2e::kAllHelp + kPrompt);
  }
  const Leds b = ParseLeds(board.Control("leds", "leds at tick"));
  const double ticks = static_cast<double>(b.tick - a.tick);
  // An idle shell would have passed ticks/5 times.
  EXPECT_LT(static_cast<double>(b.changes[1] - a.changes[1]), ticks / 5.0);
}

TEST_F(HostBoard, ResetRestartsTheBoardFromScratch) {
  board.Send("xyz\r");
  ASSERT_EQ(board.Read(e2e::Failed("xyz").size() + kPrompt.size()), e2e::Failed("xyz") + kPrompt);
  board.ControlNoWait("reset");
  EXPECT_EQ(board.Read(e2e::kStartup.size()), e2e::kStartup);
  const Leds l = ParseLeds(board.Control("leds", "leds at tick"));
  EXPECT_EQ(l.changes[2], 2U); // LED3: the pins restarted too
  board.Send("CLS1 help\r");
  EXPECT_EQ(board.Read(e2e::kCls1Help.size() + kPrompt.size()), e2e::kCls1Help + kPrompt);
}

TEST_F(HostBoard, UnknownControlCommandIsOneLineOnStandardError) {
  EXPECT_EQ(board.Control("frobnicate now", "orvanel-sim: unknown"),
            "orvanel-sim: unknown control command 'frobnicate now' (try help)");
  // Nothing of it went onto the serial line.
  board.Send("CLS1 help\r");
  EXPECT_EQ(board.Read(e2e::kCls1Help.size() + kPrompt.size()), e2e::kCls1Help + kPrompt);
}

TEST(HostBoardCard, SlotSwitchedByControlCommands) {
  char tmpl[] = "/tmp/orvanel-card-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string image = std::string(tmpl) + "/card.img";
  // Each answer is waited for by its own text, so the order of lines on
  // standard error is checked through the answers' sequence.
  const auto answer = [](SimBoard &b, const std::string &cmd, const std::string &expected) {
    EXPECT_EQ(b.Control(cmd, expected), expected) << cmd;
  };
  {
    // A card loaded but not in the slot.
    SimBoard b(SimBoard::Config{{"--card", image, "--no-card"}, true});
    ASSERT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
    answer(b, "card remove", "orvanel-sim: the slot is already empty");
    answer(b, "card insert", "orvanel-sim: card inserted");
    answer(b, "card insert", "orvanel-sim: the card is already in the slot");
    answer(b, "card remove", "orvanel-sim: card removed");
    b.ControlNoWait("quit");
    EXPECT_EQ(b.WaitExit(), 0);
  }
  {
    // No card at all.
    SimBoard b(SimBoard::Config{{"--no-card"}, true});
    answer(b, "card insert", "orvanel-sim: no card to insert (start with --card FILE)");
  }
  unlink(image.c_str());
  rmdir(tmpl);
}

TEST(HostBoardCard, OneCardOneBoard) {
  TempDir dir;
  const std::string image = dir.Path() + "/card.img";
  const std::string refusal = "orvanel-sim: card image " + image + " is in use by another board\n";
  SimBoard first(SimBoard::Config{{"--card", image}, true});
  ASSERT_EQ(first.ReadThrough(e2e::kStartup), e2e::kStartup);
  {
    SimBoard second(SimBoard::Config{{"--card=" + image}, false});
    EXPECT_EQ(second.WaitExit(), 1);
    EXPECT_EQ(second.Stderr(), refusal);
    EXPECT_EQ(second.Pending(), ""); // it never started
  }
  // A reset keeps the card locked.
  first.ControlNoWait("reset");
  const std::string restarted = first.ReadThrough(e2e::kStartup);
  ASSERT_GE(restarted.size(), e2e::kStartup.size());
  EXPECT_EQ(restarted.substr(restarted.size() - e2e::kStartup.size()), e2e::kStartup);
  {
    SimBoard second(SimBoard::Config{{"--card", image, "--no-card"}, false});
    EXPECT_EQ(second.WaitExit(), 1);
    EXPECT_EQ(second.Stderr(), refusal);
  }
  first.ControlNoWait("quit");
  ASSERT_EQ(first.WaitExit(), 0);
  // Once the first board is gone the card is free.
  SimBoard next(SimBoard::Config{{"--card", image}, true});
  EXPECT_EQ(next.Read(e2e::kStartup.size()), e2e::kStartup);
}

TEST(HostBoardCard, WithoutAPlaceForTheDefaultCardTheBoardSaysSoAndRefuses) {
  TempDir dir;
  SimBoard::Config cfg{{}, false, {"HOME", "XDG_DATA_HOME", "ORVANEL_CARD"}, true};
  SimBoard b(cfg);
  EXPECT_EQ(b.WaitExit(), 1);
  EXPECT_NE(b.Stderr().find("no place for the default card"), std::string::npos) << b.Stderr();
  EXPECT_EQ(b.Pending(), "");
}

TEST(HostBoardControl, SocketClientsGetTheAnswersAndTheSocketIsTheOwners) {
  TempDir dir;
  const std::string path = dir.Path() + "/ctl.sock";
  const mode_t mask = umask(0); // the board inherits it
  SimBoard b(SimBoard::Config{{"--control", path}, false});
  umask(mask);
  ASSERT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);

  ControlClient c(path);
  ASSERT_TRUE(c.Connected());
  c.Send("uart\nfrobnicate\n");
  EXPECT_EQ(c.Line().rfind("uart: wire ", 0), 0U);
  EXPECT_EQ(c.Line(), "orvanel-sim: unknown control command 'frobnicate' (try help)");
  // A line over the limit is refused whole: its tail does not run.
  c.Send(std::string(4096, 'x') + "quit\nleds\n");
  EXPECT_EQ(c.Line(), "orvanel-sim: control line longer than 4096 bytes refused");
  EXPECT_EQ(c.Line().rfind("leds at tick ", 0), 0U);
  // A second board does not take the live socket over.
  {
    SimBoard second(SimBoard::Config{{"--control", path}, false});
    EXPECT_EQ(second.WaitExit(), 2);
    EXPECT_NE(second.Stderr().find(path + ": control socket in use by another board"),
              std::string::npos)
        << second.Stderr();
  }
  ControlClient again(path);
  ASSERT_TRUE(again.Connected());
  again.Send("quit\n");
  EXPECT_EQ(again.Line(), "orvanel-sim: quit");
  EXPECT_EQ(b.WaitExit(), 0);
  EXPECT_NE(stat(path.c_str(), &st), 0); // removed on the way out
}

struct FaultCase {
  const char *command;
  const char *cause; // as the status registers name it
  const char *cfsr;
};

TEST(HostBoardFault, TaskFaultIsCapturedTheBoardHaltsAndResetRestartsIt) {
  // An access faults where the board has nothing: a memory management fault
  // at address 0 on the simulated board (the host's), a bus fault on a part
  // without memory protection.
  const FaultCase cases[] = {
      {"fault", "(data access violation|precise data bus error) at 0x[0-9A-F]{8}",
       "0x0000(0082|8200)"},
      {"fault undefined", "undefined instruction", "0x00010000"},
      {"fault divide", "division by zero", "0x02000000"},
  };
  for (const FaultCase &f : cases) {
    SCOPED_TRACE(f.command);
    SimBoard b;
    ASSERT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
    EXPECT_EQ(b.Control(f.command, "orvanel-sim: fault"),
              "orvanel-sim: fault armed for the running task");
    const std::string halt = b.Control("", "orvanel-sim: hard fault");
    EXPECT_TRUE(std::regex_match(halt, std::regex(std::string("orvanel-sim: hard fault \\(") +
                                                  f.cause +
                                                  "\\): the board halted; captured values:")))
        << halt;
    // Thread mode, Thumb: no exception number in the task's xPSR.
    const std::string psr = b.Control("", "  stacked_psr");
    EXPECT_TRUE(std::regex_match(psr, std::regex("  stacked_psr   0x[0-9A-F]1000000"))) << psr;
    const std::string cfsr = b.Control("", "  _CFSR");
    EXPECT_TRUE(std::regex_match(cfsr, std::regex(std::string("  _CFSR         ") + f.cfsr)))
        << cfsr;
    EXPECT_EQ(b.Control("", "  _HFSR"), "  _HFSR         0x40000000"); // forced
    EXPECT_EQ(b.Control("fault", "orvanel-sim: the board"),
              "orvanel-sim: the board is halted already");
    // Halted: the processor answers nothing any more, the simulator does.
    EXPECT_EQ(
        b.Control("leds", "leds at tick").rfind("leds at tick ? (processor not answering)", 0), 0U);
    b.ControlNoWait("reset");
    ASSERT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
    b.Send("CLS1 help\r");
    EXPECT_EQ(b.Read(e2e::kCls1Help.size() + kPrompt.size()), e2e::kCls1Help + kPrompt);
    b.ControlNoWait("quit");
    EXPECT_EQ(b.WaitExit(), 0);
  }
}

/* A PATH with every program of the caller's PATH but binutils' addr2line
   tools (links in `dir`). */
std::string PathWithoutAddr2line(const std::string &dir) {
  const char *path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string d = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(d, ec)) {
      const std::string name = e.path().filename().string();
      if (name.size() >= 9 && name.compare(name.size() - 9, 9, "addr2line") == 0) {
        continue;
      }
      std::filesystem::create_symlink(e.path(), dir + "/" + name, ec); // the first one wins
    }
  }
  return dir;
}

TEST(HostBoardFault, TheReportNamesTheFaultingFunctionAndItsSourceLine) {
  // Where each board's injected fault strikes: its own routine for each kind
  // on the simulated board and the QEMU board; the virtual K60F faults the
  // instruction the running task is at, in the image's code.
  struct Where {
    const char *command;
    const char *function; // a regular expression
    const char *file;
  };
  const std::string program = e2e::ProgramName();
  std::vector<Where> cases;
  if (program == "orvanel-sim") {
    cases = {{"fault", "simcpu_fault_access", "sim/hostcpu/SimCpu\\.cpp"},
             {"fault undefined", "simcpu_fault_undefined", "sim/hostcpu/SimCpu\\.cpp"},
             {"fault divide", "simcpu_fault_divide", "sim/hostcpu/SimCpu\\.cpp"}};
  } else if (program == "orvanel-qemu") {
    const char *control = "Platform/mps2-an386/Control\\.cpp";
    cases = {{"fault", "\\(anonymous namespace\\)::ReadWhereNothingIs\\(\\)", control},
             {"fault undefined", "\\(anonymous namespace\\)::ExecuteUndefined\\(\\)", control},
             {"fault divide", "\\(anonymous namespace\\)::DivideByZero\\(\\)", control}};
  } else {
    cases = {{"fault undefined", "[A-Za-z_][^ ]*", "(Sources|Platform|rtos|Generated_Code|fatfs)/.+"}};
  }
  for (const Where &w : cases) {
    SCOPED_TRACE(w.command);
    SimBoard b;
    ASSERT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
    b.ControlNoWait(w.command);
    b.Control("", "orvanel-sim: hard fault");
    const std::string lr = b.Control("", "  stacked_lr");
    const std::string pc = b.Control("", "  stacked_pc");
    EXPECT_TRUE(std::regex_match(
        pc, std::regex(std::string("  stacked_pc    0x[0-9A-F]{8}  ") + w.function +
                       "\\+0x[0-9a-f]+ \\((.*/)?" + w.file + ":[0-9]+\\)")))
        << pc;
    // A task's return address is in the firmware's code on the ARM boards.
    // The simulated board finds it only through the frame pointer of
    // wherever the task was: that may be a host library without source
    // lines, or a register the library used for something else.
    const std::string lrNamed = "  stacked_lr    0x[0-9A-F]{8}  .+\\+0x[0-9a-f]+ \\(.+:[0-9]+\\)";
    const std::string lrBestEffort = "  stacked_lr    0x[0-9A-F]{8}(  .+\\+0x[0-9a-f]+( \\(.+:[0-9]+\\))?)?";
    EXPECT_TRUE(
        std::regex_match(lr, std::regex(program == "orvanel-sim" ? lrBestEffort : lrNamed)))
        << lr;
  }
  // Without binutils' addr2line the report shows the raw values, as it
  // would on a machine without the tool.
  TempDir bin;
  SimBoard b(SimBoard::Config{{}, true, {"PATH=" + PathWithoutAddr2line(bin.Path())}});
  ASSERT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
  b.ControlNoWait("fault undefined");
  EXPECT_EQ(b.Control("", "orvanel-sim: hard fault"),
            "orvanel-sim: hard fault (undefined instruction): the board halted; captured values:");
  EXPECT_TRUE(std::regex_match(b.Control("", "  stacked_lr"),
                               std::regex("  stacked_lr    0x[0-9A-F]{8}")));
  EXPECT_TRUE(std::regex_match(b.Control("", "  stacked_pc"),
                               std::regex("  stacked_pc    0x[0-9A-F]{8}")));
}

TEST_F(HostBoard, EndOfInputLeavesTheBoardRunningUntilQuit) {
  board.CloseInput();
  const Leds a = ParseLeds(board.Control("leds", "leds at tick"));
  Leds b;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b = ParseLeds(board.Control("leds", "leds at tick"));
  } while (b.tick < a.tick + 20 && !HasFailure());
  EXPECT_GT(b.changes[1], a.changes[1]); // the shell still passes its loop
  board.ControlNoWait("quit");
  EXPECT_EQ(board.WaitExit(), 0);
  EXPECT_EQ(board.Pending(), ""); // the simulator's messages never reach the serial line
}

TEST(HostBoardCommandLine, HelpAndBadOptions) {
  {
    SimBoard b(SimBoard::Config{{"--help"}, false});
    EXPECT_EQ(b.WaitExit(), 0);
    EXPECT_NE(b.ReadThrough("--control PATH").find("usage: " + e2e::ProgramName()),
              std::string::npos);
  }
  {
    SimBoard b(SimBoard::Config{{"--version"}, false});
    EXPECT_EQ(b.WaitExit(), 0);
    const std::string v = b.ReadThrough("\n");
    EXPECT_TRUE(std::regex_match(
        v, std::regex(e2e::ProgramName() + " [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << v;
    EXPECT_EQ(b.Stderr(), "");
  }
  {
    // What the board cannot do: a line "NAME: REASON" each, nothing else.
    SimBoard b(SimBoard::Config{{"--capabilities"}, false});
    EXPECT_EQ(b.WaitExit(), 0);
    const std::string text = b.Pending();
    EXPECT_TRUE(std::regex_match(text, std::regex("([a-z-]+: [^\n]+\n)*"))) << text;
    EXPECT_EQ(b.Stderr(), "");
  }
  // Options with a value take it either way; a missing value is an error.
  for (const auto &args : std::vector<std::vector<std::string>>{
           {"--card-type=sdhc", "--card", "/dev/null/card.img"},
           {"--card-type", "sdhc", "--card=/dev/null/card.img"}}) {
    SimBoard b(SimBoard::Config{args, false});
    EXPECT_EQ(b.WaitExit(), 2);
    EXPECT_NE(b.Stderr().find("/dev/null"), std::string::npos) << b.Stderr();
  }
  for (const char *bad : {"--card", "--control", "--card-type=sdxc", "--control="}) {
    SimBoard b(SimBoard::Config{{"--no-card", bad}, false});
    EXPECT_EQ(b.WaitExit(), 2) << bad;
  }
  {
    SimBoard b(SimBoard::Config{{"--frob"}, false});
    EXPECT_EQ(b.WaitExit(), 2);
    EXPECT_NE(b.Stderr().find("unknown option --frob"), std::string::npos);
    EXPECT_EQ(b.Pending(), "");
  }
}

TEST(HostBoardPty, TerminalProgramOnThePseudoTerminal) {
  SimBoard b(SimBoard::Config{{"--pty"}, true});
  const std::string line = b.Control("", "orvanel-sim: serial line on ");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      line, m, std::regex("orvanel-sim: serial line on (/dev/pts/[0-9]+) \\(38400 baud\\)")))
      << line;
  const int fd = open(m[1].str().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0U); // raw: no line editing, no echo
  // Reads from the terminal until `marker` has arrived (or a hang ends it).
  std::string got;
  const auto readThrough = [&](const std::string &marker) {
    const auto has = [&](const std::string &g) { return g.find(marker) != std::string::npos; };
    got = e2e::ReadFdUntil(fd, has, std::move(got));
    return has(got);
  };
  // The board is ready for input once its start-up text has ended with the
  // prompt: a character typed before the UART is initialised is lost, as on
  // the board, and the path is printed before the board starts.
  ASSERT_TRUE(readThrough(e2e::kStartup)) << got;
  got.erase(0, got.find(e2e::kStartup) + e2e::kStartup.size());
  const std::string cmd = "CLS1 help\r";
  ASSERT_EQ(write(fd, cmd.data(), cmd.size()), static_cast<ssize_t>(cmd.size()));
  const std::string expected = e2e::kCls1Help + kPrompt;
  EXPECT_TRUE(readThrough(expected)) << got;
  EXPECT_EQ(got, expected);
  close(fd);
  b.ControlNoWait("quit");
  EXPECT_EQ(b.WaitExit(), 0);
  EXPECT_EQ(b.Pending(), ""); // with --pty nothing goes to standard output
}

TEST(HostBoardPty, StartUpTextWaitsForALateTerminalProgram) {
  SimBoard b(SimBoard::Config{{"--pty"}, true});
  const std::string line = b.Control("", "orvanel-sim: serial line on ");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      line, m, std::regex("orvanel-sim: serial line on (/dev/pts/[0-9]+) \\(38400 baud\\)")))
      << line;
  EXPECT_EQ(b.Control("", "orvanel-sim: the board starts"),
            "orvanel-sim: the board starts when a terminal program opens " + m[1].str());
  // Late, as a person starting the terminal program is; and the program
  // flushes what waits on the line when it opens it, as terminal programs do.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int fd = open(m[1].str().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  tcflush(fd, TCIOFLUSH);
  const std::string got =
      e2e::ReadFdUntil(fd, [](const std::string &g) { return g.size() >= e2e::kStartup.size(); });
  EXPECT_EQ(got.substr(0, e2e::kStartup.size()), e2e::kStartup);
  close(fd);
  b.ControlNoWait("quit");
  EXPECT_EQ(b.WaitExit(), 0);
}

/* Reads everything until the board ends; its exit status. */
int OutputToTheEnd(SimBoard &b, std::string *out) {
  const int status = b.WaitExit();
  *out = b.Pending();
  return status;
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(HostBoardScript, ExitAtEndOfInputOnceEveryLineIsAnswered) {
  {
    // Input ends right away: the start-up text and two answers, then the end.
    SimBoard b(SimBoard::Config{{"--exit-at-eof"}, false});
    b.Send("CLS1 help\rxyz\r\n");
    b.CloseInput();
    std::string out;
    EXPECT_EQ(OutputToTheEnd(b, &out), 0);
    EXPECT_EQ(out, e2e::kStartup + e2e::kCls1Help + kPrompt + e2e::Failed("xyz") + kPrompt);
  }
  {
    // Card work that prints only at its end is waited for.
    TempDir dir;
    SimBoard b(SimBoard::Config{{"--card", dir.Path() + "/card.img", "--exit-at-eof"}, false});
    b.Send("FAT1 mkdir NEWDIR\rFAT1 dir\r");
    b.CloseInput();
    std::string out;
    EXPECT_EQ(OutputToTheEnd(b, &out), 0);
    EXPECT_NE(out.find("NEWDIR"), std::string::npos) << out;
    EXPECT_EQ(Count(out, kPrompt), 3U) << out;
    EXPECT_EQ(out.substr(out.size() - kPrompt.size()), kPrompt);
  }
  {
    // A board halted by a fault answers nothing more: it ends, and says so.
    SimBoard b(SimBoard::Config{{"--exit-at-eof"}, true});
    ASSERT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
    b.Control("fault", "orvanel-sim: hard fault");
    b.CloseInput();
    EXPECT_EQ(b.WaitExit(), 1);
    EXPECT_NE(b.Stderr().find("orvanel-sim: the serial input ended and the board is halted"),
              std::string::npos)
        << b.Stderr();
  }
}

TEST(HostBoardControl, SocketClientsStayConnectedAcrossAReset) {
  TempDir dir;
  const std::string path = dir.Path() + "/ctl.sock";
  SimBoard b(SimBoard::Config{{"--control", path}, false});
  ASSERT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
  ControlClient c(path);
  ASSERT_TRUE(c.Connected());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    c.Send("reset\n");
    EXPECT_EQ(c.Line(), "orvanel-sim: reset");
    ASSERT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
    c.Send("card insert\n");
    EXPECT_EQ(c.Line(), "orvanel-sim: no card to insert (start with --card FILE)");
  }
  c.Send("quit\n");
  EXPECT_EQ(c.Line(), "orvanel-sim: quit");
  EXPECT_EQ(b.WaitExit(), 0);
}

TEST(HostBoardCommandLine, ANamedCardInAFolderThatDoesNotExistIsRefused) {
  TempDir dir;
  const std::string folder = dir.Path() + "/no/such";
  SimBoard b(SimBoard::Config{{"--card", folder + "/card.img"}, false});
  EXPECT_EQ(b.WaitExit(), 2);
  EXPECT_NE(b.Stderr().find("the folder " + folder + " does not exist"), std::string::npos)
      << b.Stderr();
  struct stat st {};
  EXPECT_NE(stat((dir.Path() + "/no").c_str(), &st), 0) << "a folder was made";
}

TEST(HostBoardPty, ALinkNamesThePseudoTerminalWhileTheBoardRuns) {
  TempDir dir;
  const std::string link = dir.Path() + "/board-tty";
  // A link left by an earlier run is replaced; anything else is not.
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  SimBoard b(SimBoard::Config{{"--pty=" + link}, true});
  const std::string line = b.Control("", "orvanel-sim: serial line on ");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      line, m, std::regex("orvanel-sim: serial line on (/dev/pts/[0-9]+) \\(38400 baud\\)")))
      << line;
  char target[256] = {0};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), m[1].str());
  // The terminal program opens the link.
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  const std::string got = e2e::ReadFdUntil(
      fd, [](const std::string &g) { return g.find(e2e::kStartup) != std::string::npos; });
  EXPECT_NE(got.find(e2e::kStartup), std::string::npos);
  close(fd);
  b.ControlNoWait("quit");
  EXPECT_EQ(b.WaitExit(), 0);
  struct stat st {};
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link outlived the board";

  // A file that is no link is never replaced.
  const std::string file = dir.Path() + "/plain";
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  SimBoard refused(SimBoard::Config{{"--pty=" + file}, false});
  EXPECT_EQ(refused.WaitExit(), 2);
  EXPECT_NE(refused.Stderr().find("is not a symbolic link"), std::string::npos)
      << refused.Stderr();
}

/* A TCP port on the loopback interface that nobody listens on now. */
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(s);
  return port;
}

/* --gdb PORT: the board stays at reset until a debugger is on the port;
   gdb reads its registers there, and once gdb lets go the board starts. */
TEST(HostBoardDebugger, HeldAtResetUntilTheDebuggerAttachesAndLetsGo) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  SimBoard b(SimBoard::Config{{"--gdb", std::to_string(port)}, true});
  EXPECT_NE(b.Control("", "orvanel-sim: the board is held at reset until a debugger attaches")
                .find("127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << b.Stderr();
  // gdb retries its connection until the board's server listens.
  EXPECT_EQ(b.Pending(), "") << "the board ran before the debugger attached";
  int status = -1;
  const std::string out = e2e::RunGdb(unsigned(port), {"info registers pc", "detach"}, "", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\\b(pc|eip)\\s+0x[0-9a-f]+"))) << out;
  // Let go: the board starts from reset.
  EXPECT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
  b.ControlNoWait("quit");
  EXPECT_EQ(b.WaitExit(), 0);
}

} // namespace
