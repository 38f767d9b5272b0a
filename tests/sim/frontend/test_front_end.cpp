/* Front ends: control lines from a FIFO and a Unix socket, the terminal's
   hot key in the input pump, and the pseudo-terminal. */
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SimFrontEnd.h"

namespace {

using namespace std::chrono_literals;

/* Collects strings from a front end's thread. */
struct Collector {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> items;

  void Add(std::string s) {
    std::lock_guard<std::mutex> lock(mu);
    items.push_back(std::move(s));
    cv.notify_all();
  }
  /* Waits (bounded only against a hang) for n items. */
  std::vector<std::string> WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, 10s, [&] { return items.size() >= n; });
    return items;
  }
};

class TempDir : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvanel-board-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { (void)!system(("rm -rf " + dir).c_str()); }
  std::string dir;
};

void WriteStr(int fd, const std::string &s) {
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

/* A control path in the temporary directory, opened as the board opens it:
   `path`, its descriptor `fd`, and `sock`, whether it is a socket (set to
   the other answer first, so the open must set it). */
class ControlFrontEnd : public TempDir {
protected:
  /* Opens dir/NAME, made a FIFO first when `fifo`; false with `err` when it fails. */
  bool Open(const std::string &name, bool fifo = false) {
    path = dir + "/" + name;
    if (fifo && mkfifo(path.c_str(), 0600) != 0) {
      err = "mkfifo " + path + ": " + std::strerror(errno);
      return false;
    }
    sock = fifo;
    return simboard::ControlReader::OpenPath(path, fd, sock, err);
  }
  std::string path;
  int fd = -1;
  bool sock = false;
  std::string err;
};

int Connect(const std::string &path) {
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (s >= 0 && connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(s);
    return -1;
  }
  return s;
}

/* What a client reads until the other side closes (bounded against a hang). */
std::string ReadToEnd(int fd) {
  std::string got;
  char buf[256];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) {
      return got + "(no end)";
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      return got;
    }
    got.append(buf, static_cast<size_t>(n));
  }
}

TEST_F(ControlFrontEnd, FifoLinesSurviveWritersComingAndGoing) {
  ASSERT_TRUE(Open("ctl", true)) << err;
  EXPECT_FALSE(sock);
  Collector c;
  {
    simboard::ControlReader reader(fd, sock,
                                   [&](const simboard::ControlLine &l) { c.Add(l.text); });
    int w = open(path.c_str(), O_WRONLY);
    WriteStr(w, "card in");
    WriteStr(w, "sert\nleds\n");
    close(w); // a writer leaving is no end of the control stream
    w = open(path.c_str(), O_WRONLY);
    WriteStr(w, "quit\n");
    close(w);
    EXPECT_EQ(c.WaitFor(3), (std::vector<std::string>{"card insert", "leds", "quit"}));
  }
  close(fd);
}

/* A writer that ends in the middle of a line: the fragment ends with it and
   is reported as such, never joined to the next writer's line. */
TEST_F(ControlFrontEnd, FifoWritersFragmentEndsWithTheWriter) {
  ASSERT_TRUE(Open("ctl", true)) << err;
  Collector c;
  {
    simboard::ControlReader reader(
        fd, sock, [&](const simboard::ControlLine &l) { c.Add(l.cutOff ? "(cut off)" : l.text); },
        "orvanel-sim", path);
    // Each writer comes after the last one's lines were taken.
    const struct {
      const char *text;
      size_t linesSoFar;
    } writers[] = {{"qu", 1}, {"it\n", 2}, {"leds\nca", 4}, {"rd insert\n", 5}};
    for (const auto &w : writers) {
      const int wfd = open(path.c_str(), O_WRONLY);
      ASSERT_GE(wfd, 0);
      WriteStr(wfd, w.text);
      close(wfd);
      c.WaitFor(w.linesSoFar);
    }
    EXPECT_EQ(c.WaitFor(5),
              (std::vector<std::string>{"(cut off)", "it", "leds", "(cut off)", "rd insert"}));
  }
  close(fd);
}

/* A writer that came and went before the reader's descriptor was opened (as
   one may while the reader opens the FIFO again after the last writer): poll
   never shows that writer's end, yet its fragment ends all the same. */
TEST_F(ControlFrontEnd, FragmentOfAWriterGoneBeforeTheReaderOpenedEnds) {
  ASSERT_EQ(mkfifo((dir + "/ctl").c_str(), 0600), 0);
  const int first = open((dir + "/ctl").c_str(), O_RDONLY | O_NONBLOCK); // lets the writer in
  ASSERT_GE(first, 0);
  const int writer = open((dir + "/ctl").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  WriteStr(writer, "leds\nca");
  close(writer);
  ASSERT_TRUE(Open("ctl")) << err;
  close(first);
  Collector c;
  {
    simboard::ControlReader reader(
        fd, sock, [&](const simboard::ControlLine &l) { c.Add(l.cutOff ? "(cut off)" : l.text); },
        "orvanel-sim", path);
    EXPECT_EQ(c.WaitFor(2), (std::vector<std::string>{"leds", "(cut off)"}));
    const int next = open(path.c_str(), O_WRONLY);
    ASSERT_GE(next, 0);
    WriteStr(next, "rd insert\n");
    close(next);
    EXPECT_EQ(c.WaitFor(3), (std::vector<std::string>{"leds", "(cut off)", "rd insert"}));
  }
  close(fd);
}

TEST_F(ControlFrontEnd, SocketClientsEachGiveLines) {
  ASSERT_TRUE(Open("ctl.sock")) << err;
  EXPECT_TRUE(sock);
  Collector c;
  {
    simboard::ControlReader reader(fd, sock,
                                   [&](const simboard::ControlLine &l) { c.Add(l.text); });
    for (const char *text : {"leds\nuart\n", "reset"}) { // the second ends without a line end
      const int s = Connect(path);
      ASSERT_GE(s, 0);
      WriteStr(s, text);
      close(s);
    }
    EXPECT_EQ(c.WaitFor(3), (std::vector<std::string>{"leds", "uart", "reset"}));
  }
  close(fd);
}

TEST_F(ControlFrontEnd, SocketIsTheOwnersWhateverTheUmask) {
  const mode_t old = umask(0);
  const bool ok = Open("ctl.sock");
  umask(old);
  ASSERT_TRUE(ok) << err;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  close(fd);
}

TEST_F(ControlFrontEnd, LiveSocketIsRefusedStaleOneReplaced) {
  ASSERT_TRUE(Open("ctl.sock")) << err;
  const int first = fd;
  // A second board while the first listens: refused, naming the path.
  int second = -1;
  EXPECT_FALSE(simboard::ControlReader::OpenPath(path, second, sock, err));
  EXPECT_NE(err.find(path), std::string::npos) << err;
  EXPECT_NE(err.find("in use"), std::string::npos) << err;
  // The first one is still reachable.
  const int c = Connect(path);
  EXPECT_GE(c, 0);
  if (c >= 0) {
    close(c);
  }
  // Left behind by a board that ended: taken over.
  close(first);
  ASSERT_TRUE(simboard::ControlReader::OpenPath(path, second, sock, err)) << err;
  EXPECT_TRUE(sock);
  close(second);
}

TEST_F(ControlFrontEnd, OverlongLineIsRefusedWhole) {
  ASSERT_TRUE(Open("ctl.sock")) << err;
  std::vector<simboard::ControlLine> got;
  std::mutex mu;
  std::condition_variable cv;
  {
    simboard::ControlReader reader(fd, sock, [&](const simboard::ControlLine &l) {
      std::lock_guard<std::mutex> lock(mu);
      got.push_back(l);
      cv.notify_all();
    });
    const int c = Connect(path);
    ASSERT_GE(c, 0);
    const size_t max = simboard::kMaxControlLine;
    // The longest line taken, one byte more (its tail must never run), and
    // a line after it.
    WriteStr(c, std::string(max, 'y') + "\n" + std::string(max, 'x') + "quit\n" + "leds\n");
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, 10s, [&] { return got.size() >= 3; });
    ASSERT_EQ(got.size(), 3U);
    EXPECT_EQ(got[0].text, std::string(max, 'y'));
    EXPECT_FALSE(got[0].tooLong);
    EXPECT_TRUE(got[1].tooLong);
    EXPECT_EQ(got[1].text, "");
    EXPECT_EQ(got[2].text, "leds");
    EXPECT_GE(got[2].replyFd, 0); // answers go back to the client
    lock.unlock();
    close(c);
  }
  close(fd);
}

TEST_F(ControlFrontEnd, ClientsAreBoundedAndTheOneTooManyIsToldSo) {
  ASSERT_TRUE(Open("ctl.sock")) << err;
  Collector c;
  {
    simboard::ControlReader reader(fd, sock, [&](const simboard::ControlLine &l) {
      simboard::ReplyToClient(l.replyFd, "ok " + l.text + "\n");
      c.Add(l.text);
    });
    std::vector<int> idle;
    for (size_t i = 0; i < simboard::kMaxControlClients; ++i) {
      idle.push_back(Connect(path));
      ASSERT_GE(idle.back(), 0);
      WriteStr(idle.back(), "leds\n"); // each is served, so each was taken in
    }
    c.WaitFor(simboard::kMaxControlClients);
    const int extra = Connect(path);
    ASSERT_GE(extra, 0);
    EXPECT_EQ(ReadToEnd(extra), "orvanel-sim: too many control clients (" +
                                    std::to_string(simboard::kMaxControlClients) +
                                    "); try again later\n");
    close(extra);
    // One leaves: the next is served, and gets its answer.
    close(idle.back());
    idle.pop_back();
    int next = -1;
    std::string answer;
    for (int attempt = 0; attempt < 100 && answer.empty(); ++attempt) {
      next = Connect(path);
      ASSERT_GE(next, 0);
      // Told "too many", the socket may be closed before the line is sent.
      (void)!send(next, "uart\n", 5, MSG_NOSIGNAL);
      shutdown(next, SHUT_WR);
      answer = ReadToEnd(next);
      close(next);
      if (answer.rfind("orvanel-sim: too many", 0) == 0) {
        answer.clear(); // the reader had not yet seen the other one leave
        std::this_thread::sleep_for(10ms);
      }
    }
    EXPECT_EQ(answer, "ok uart\n");
    for (int i : idle) {
      close(i);
    }
  }
  close(fd);
}

TEST_F(ControlFrontEnd, NoDescriptorsLeftIsWaitedOutNotSpunOn) {
  ASSERT_TRUE(Open("ctl.sock")) << err;
  Collector c;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  {
    simboard::ControlReader reader(fd, sock,
                                   [&](const simboard::ControlLine &l) { c.Add(l.text); });
    // Take every descriptor but one, and connect with that one: the reader
    // has none left to accept the client with.
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    close(probe);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(probe + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> hog;
    for (int d; (d = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
      hog.push_back(d);
    }
    ASSERT_FALSE(hog.empty());
    close(hog.back());
    hog.pop_back();
    const int client = Connect(path);
    ASSERT_GE(client, 0);
    WriteStr(client, "leds\n");
    // A second of a reader that cannot accept: its thread must sleep, not spin
    // (the whole process's processor time against the wall clock).
    timespec cpu0{}, cpu1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
    EXPECT_LT(cpu / wall, 0.5) << "the control thread spins while it cannot accept";
    for (int d : hog) {
      close(d);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    // Descriptors back: the waiting client is served.
    EXPECT_EQ(c.WaitFor(1), std::vector<std::string>{"leds"});
    close(client);
  }
  close(fd);
}

TEST_F(ControlFrontEnd, RegularFileIsRefused) {
  close(open((dir + "/plain").c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_FALSE(Open("plain"));
  EXPECT_NE(err.find("neither a FIFO nor a socket"), std::string::npos);
}

TEST(InputPumpTest, HotKeyTakesTheNextKeyForTheMenu) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Collector fed;
  Collector menu;
  {
    simboard::InputPump pump(
        p[0],
        [&](const uint8_t *d, size_t n) {
          fed.Add(std::string(reinterpret_cast<const char *>(d), n));
        },
        0x1d, [&](uint8_t k) { menu.Add(std::string(1, static_cast<char>(k))); },
        [&](uint8_t) { menu.Add("menu"); });
    WriteStr(p[1], "ab\x1dlcd");
    EXPECT_EQ(menu.WaitFor(2), (std::vector<std::string>{"menu", "l"}));
    WriteStr(p[1], "\x1d");
    WriteStr(p[1], "q\r");
    EXPECT_EQ(menu.WaitFor(4), (std::vector<std::string>{"menu", "l", "menu", "q"}));
    const auto got = fed.WaitFor(3);
    std::string all;
    for (const auto &s : got) {
      all += s;
    }
    EXPECT_EQ(all, "abcd\r");
  }
  close(p[0]);
  close(p[1]);
}

TEST(PtyTest, CharactersTypedOnTheTerminalSideReachTheBoardUnchanged) {
  simboard::Pty pty;
  std::string err;
  ASSERT_TRUE(simboard::OpenPty(pty, err)) << err;
  EXPECT_EQ(pty.path.rfind("/dev/pts/", 0), 0U);
  Collector fed;
  {
    simboard::InputPump pump(pty.master, [&](const uint8_t *d, size_t n) {
      fed.Add(std::string(reinterpret_cast<const char *>(d), n));
    });
    const int term = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(term, 0);
    // Raw mode: CR stays CR, no line buffering, control characters pass.
    WriteStr(term, "help\r\x03\x7f");
    std::string all;
    for (int i = 0; i < 100 && all.size() < 7; ++i) {
      const auto got = fed.WaitFor(fed.items.size() + 1);
      all.clear();
      for (const auto &s : got) {
        all += s;
      }
    }
    EXPECT_EQ(all, std::string("help\r\x03\x7f"));
    close(term);
  }
  close(pty.master);
  close(pty.slave);
}

} // namespace
