/* The terminal front end: the simulator started on a terminal (here a
   pseudo-terminal it has as its controlling terminal) puts it into raw mode,
   offers its menu on a hot key, echoes locally only when asked, and restores
   the terminal however it ends. */
#include <csignal>
#include <functional>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sim_harness.h"
#include "transcripts.h"

namespace {

class OnTerminal {
public:
  explicit OnTerminal(const std::vector<std::string> &opts, bool control = false) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      return;
    }
    std::vector<std::string> extra;
    if (control) {
      char tmpl[] = "/tmp/orvanel-term-XXXXXX";
      if (mkdtemp(tmpl) != nullptr) {
        dir_ = tmpl;
        const std::string fifo = dir_ + "/control";
        mkfifo(fifo.c_str(), 0600);
        ctl_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        extra = {"--control", fifo};
      }
    }
    tcgetattr(slave_, &original_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      // The slot stays empty: no test touches the user's default card.
      std::vector<std::string> args{e2e::SimulatorPath(), "--no-card"};
      args.insert(args.end(), opts.begin(), opts.end());
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char *> argv;
      for (std::string &a : args) {
        argv.push_back(a.data());
      }
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~OnTerminal() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
    if (ctl_ >= 0) {
      close(ctl_);
      unlink((dir_ + "/control").c_str());
      rmdir(dir_.c_str());
    }
  }
  void Type(const std::string &s) { (void)!write(master_, s.data(), s.size()); }
  /* A line on the control FIFO. */
  void Control(const std::string &cmd) {
    const std::string line = cmd + "\n";
    (void)!write(ctl_, line.data(), line.size());
  }
  /* Terminal output up to and including `marker` (all of it after a hang timeout). */
  std::string ReadThrough(const std::string &marker) {
    seen_ = e2e::ReadFdUntil(
        master_, [&](const std::string &s) { return s.find(marker) != std::string::npos; },
        std::move(seen_));
    const size_t at = seen_.find(marker);
    const size_t end = at == std::string::npos ? seen_.size() : at + marker.size();
    std::string s = seen_.substr(0, end);
    seen_.erase(0, end);
    return s;
  }
  termios Now() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  const termios &Original() const { return original_; }
  int WaitExit() {
    int st = 0;
    for (int i = 0; i < 6000; ++i) {
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      usleep(10000);
    }
    return -1;
  }
  pid_t Pid() const { return pid_; }

private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int ctl_ = -1;
  std::string dir_;
  termios original_{};
  std::string seen_;
};

void ExpectRestored(const OnTerminal &t) {
  const termios now = t.Now();
  EXPECT_EQ(now.c_lflag, t.Original().c_lflag);
  EXPECT_EQ(now.c_iflag, t.Original().c_iflag);
  EXPECT_EQ(now.c_oflag, t.Original().c_oflag);
}

TEST(TerminalFrontEnd, RawWhileRunningMenuOnHotKeyRestoredOnQuit) {
  OnTerminal t({});
  EXPECT_NE(t.ReadThrough(e2e::kStartup).find(e2e::kStartup), std::string::npos);
  EXPECT_EQ(t.Now().c_lflag & (ICANON | ECHO | ISIG), 0U);
  // The firmware does not echo, and without --echo neither does the simulator.
  t.Type("xyz\r");
  EXPECT_EQ(t.ReadThrough(e2e::kPrompt), e2e::Failed("xyz") + e2e::kPrompt);
  t.Type("\x1d"
         "l");
  const std::string menu = t.ReadThrough(" changes)\r\n");
  EXPECT_NE(menu.find("[orvanel-sim] i: card insert"), std::string::npos) << menu;
  EXPECT_NE(menu.find("leds at tick "), std::string::npos) << menu;
  t.Type("\x1d"
         "q");
  EXPECT_EQ(t.WaitExit(), 0);
  ExpectRestored(t);
}

TEST(TerminalFrontEnd, LocalEchoWhenAsked) {
  OnTerminal t({"--echo"});
  t.ReadThrough(e2e::kStartup);
  t.Type("xyz\r");
  EXPECT_EQ(t.ReadThrough(e2e::kPrompt), "xyz\r\n" + e2e::Failed("xyz") + e2e::kPrompt);
  t.Type("\x1d"
         "e"); // echo off from the menu
  t.ReadThrough("local echo off\r\n");
  t.Type("abc\r");
  EXPECT_EQ(t.ReadThrough(e2e::kPrompt), e2e::Failed("abc") + e2e::kPrompt);
}

/* --edit: the line is edited on the terminal and goes to the board whole at
   Enter; the board itself still echoes nothing and keeps no history. */
TEST(TerminalFrontEnd, EditedLinesGoToTheBoardWhole) {
  // The editor draws with the terminal's own sequences: the test's pseudo-
  // terminal is a VT100-like one whatever terminal (or none, TERM=dumb) the
  // tests run from.
  setenv("TERM", "vt100", 1);
  OnTerminal t({"--edit"});
  t.ReadThrough(e2e::kStartup);
  const std::string left = "\x1b[D", up = "\x1b[A";
  struct Case {
    const char *name;
    std::string keys;
    std::string answer; // what the board answers the line it got
    const char *shown;  // on the screen before the answer (the editor's echo)
  };
  const Case cases[] = {
      {"typed", "CLS1 help\r", e2e::kCls1Help, "CLS1 help"},
      {"backspace erases", "xyzq\x7f\r", e2e::Failed("xyz"), "\x1b[K"},
      {"left, then a character put in", "CLS1 hlp" + left + left + "e\r", e2e::kCls1Help, "e"},
      {"Ctrl-A and Ctrl-E", std::string("LS1 help\x01") + "C\x05\r", e2e::kCls1Help, "C"},
      {"up brings back the lines before", up + up + "\r", e2e::Failed("xyz"), "xyz"},
      // (history: CLS1 help, xyz, CLS1 help, xyz)
      {"up twice, down once", up + up + "\x1b[B\r", e2e::Failed("xyz"), "CLS1 help"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    t.Type(c.keys);
    const std::string seen = t.ReadThrough(c.answer + e2e::kPrompt);
    ASSERT_GE(seen.size(), c.answer.size() + e2e::kPrompt.size()) << seen;
    EXPECT_EQ(seen.substr(seen.size() - c.answer.size() - e2e::kPrompt.size()),
              c.answer + e2e::kPrompt)
        << seen;
    const std::string before = seen.substr(0, seen.size() - c.answer.size() - e2e::kPrompt.size());
    EXPECT_NE(before.find(c.shown), std::string::npos) << before;
    EXPECT_EQ(before.find("\x1b[A"), std::string::npos) << before; // never typed through
  }
  t.Type("\x1d"
         "q");
  EXPECT_EQ(t.WaitExit(), 0);
  ExpectRestored(t);
}

/* Every way the simulator ends (or its board stops) gives the terminal
   back as it was. */
TEST(TerminalFrontEnd, EveryWayOutRestoresTheTerminal) {
  struct Way {
    const char *name;
    std::vector<std::string> opts;
    std::function<void(OnTerminal &)> leave;
    int status;
  };
  const std::vector<Way> ways = {
      {"fault in task code",
       {},
       [](OnTerminal &t) {
         t.Control("fault");
         EXPECT_NE(t.ReadThrough("type reset or quit").find("orvanel-sim: hard fault ("),
                   std::string::npos);
         // Given back at once, while the simulator still runs for reset or quit.
         ExpectRestored(t);
         t.Type("quit\n");
       },
       0},
      {"SIGTERM", {}, [](OnTerminal &t) { kill(t.Pid(), SIGTERM); }, 128 + SIGTERM},
      {"SIGINT", {}, [](OnTerminal &t) { kill(t.Pid(), SIGINT); }, 128 + SIGINT},
      {"SIGHUP", {}, [](OnTerminal &t) { kill(t.Pid(), SIGHUP); }, 128 + SIGHUP},
      {"quit", {}, [](OnTerminal &t) { t.Control("quit"); }, 0},
      {"Ctrl-] q", {}, [](OnTerminal &t) { t.Type("\x1dq"); }, 0},
      // With the serial line on a pseudo-terminal of its own, this terminal
      // gives control commands; its end of input (Ctrl-D) ends those only.
      // With --edit: Ctrl-D on an empty line leaves, and after a fault the
      // edited lines are control commands.
      {"--edit, Ctrl-D", {"--edit"}, [](OnTerminal &t) { t.Type("\x04"); }, 0},
      {"--edit, fault",
       {"--edit"},
       [](OnTerminal &t) {
         t.Control("fault");
         t.ReadThrough("type reset or quit");
         t.Type("quit\r");
       },
       0},
      {"end of input",
       {"--pty"},
       [](OnTerminal &t) {
         t.Type("\x04");
         t.Control("quit");
       },
       0},
  };
  for (const Way &w : ways) {
    SCOPED_TRACE(w.name);
    OnTerminal t(w.opts, true);
    if (w.opts.empty()) {
      t.ReadThrough(e2e::kStartup);
      EXPECT_EQ(t.Now().c_lflag & (ICANON | ECHO | ISIG), 0U); // raw while it runs
    } else if (w.opts[0] == "--edit") {
      t.ReadThrough(e2e::kStartup);
    } else {
      t.ReadThrough("opens /dev/pts/");
    }
    w.leave(t);
    EXPECT_EQ(t.WaitExit(), w.status);
    ExpectRestored(t);
  }
}

} // namespace
