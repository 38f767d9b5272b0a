/* Front ends: control lines from a FIFO and a Unix socket, the terminal's
   hot key in the input pump, and the pseudo-terminal. */
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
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
  // Guards items, which the front end's thread fills while the test thread waits.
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
    // Returns a copy of everything collected so far, which may be more than n items, or fewer
    // after the ten seconds. A missing item therefore shows up as a failed comparison in the
    // caller, not as a hang.
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, 10s, [&] { return items.size() >= n; });
    return items;
  }
};

// Gives each test a fresh directory, so sockets and FIFOs of the same name do not meet between
// tests.
class TempDir : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/orvanel-board-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // The '!' counts as a use of the result; with GCC a bare cast to void does not quiet the warning
  // about an ignored return value.
  void TearDown() override { (void)!system(("rm -rf " + dir).c_str()); }
  std::string dir;
};

// A short write counts as a failure too. ASSERT_EQ returns from this function alone, so the caller
// carries on after a failure.
void WriteStr(int fd, const std::string &s) {
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

using ControlFrontEnd = TempDir;

TEST_F(ControlFrontEnd, FifoLinesSurviveWritersComingAndGoing) {
  const std::string path = dir + "/ctl";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  int fd = -1;
  // Starts as the opposite of the expected answer, so the check below passes only if OpenPath
  // really wrote it.
  bool sock = true;
  std::string err;
  ASSERT_TRUE(simboard::ControlReader::OpenPath(path, fd, sock, err)) << err;
  EXPECT_FALSE(sock);
  Collector c;
  {
    // The inner scope ends the reader before its descriptor is closed, and c is declared outside
    // so that it outlives the callback that refers to it.
    simboard::ControlReader reader(fd, sock,
                                   [&](const simboard::ControlLine &l) { c.Add(l.text); });
    int w = open(path.c_str(), O_WRONLY);
    // The line is cut between two writes: "card in" must be held until "sert" and the line end
    // arrive, giving one "card insert".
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

TEST_F(ControlFrontEnd, SocketClientsEachGiveLines) {
  const std::string path = dir + "/ctl.sock";
  int fd = -1;
  bool sock = false;
  std::string err;
  ASSERT_TRUE(simboard::ControlReader::OpenPath(path, fd, sock, err)) << err;
  EXPECT_TRUE(sock);
  Collector c;
  {
    simboard::ControlReader reader(fd, sock,
                                   [&](const simboard::ControlLine &l) { c.Add(l.text); });
    // The first client sends two lines in one write. The text of the second, "reset", has no line
    // end and must be delivered when that client closes.
    for (const char *text : {"leds\nuart\n", "reset"}) { // the second ends without a line end
      const int s = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
      ASSERT_EQ(connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
      WriteStr(s, text);
      close(s);
    }
    EXPECT_EQ(c.WaitFor(3), (std::vector<std::string>{"leds", "uart", "reset"}));
  }
  close(fd);
}

TEST_F(ControlFrontEnd, RegularFileIsRefused) {
  const std::string path = dir + "/plain";
  // Creates an empty regular file and keeps no descriptor to it.
  close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
  int fd = -1;
  bool sock = false;
  std::string err;
  EXPECT_FALSE(simboard::ControlReader::OpenPath(path, fd, sock, err));
  EXPECT_NE(err.find("neither a FIFO nor a socket"), std::string::npos);
}

// One callback gets ordinary input, one gets the key after the hot key 0x1d, and one is told that
// the hot key was pressed. The last two share a collector so that their order is checked too.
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
    // From this single write, "ab" is fed, 0x1d announces the menu, 'l' goes to the menu, and "cd"
    // is fed again.
    WriteStr(p[1], "ab\x1dlcd");
    EXPECT_EQ(menu.WaitFor(2), (std::vector<std::string>{"menu", "l"}));
    // The hot key and its command come in separate writes, so the pump must remember the hot key
    // between reads. The CR after 'q' is ordinary input again.
    WriteStr(p[1], "\x1d");
    WriteStr(p[1], "q\r");
    EXPECT_EQ(menu.WaitFor(4), (std::vector<std::string>{"menu", "l", "menu", "q"}));
    // Ordinary input comes in at least three pieces here: "ab", "cd" and the CR. They are joined
    // because the text matters, not where it was split.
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
    // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
    const int term = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(term, 0);
    // Raw mode: CR stays CR, no line buffering, control characters pass.
    WriteStr(term, "help\r\x03\x7f");
    // The input may arrive in several pieces, so they are joined until all seven bytes are there:
    // four letters, CR, 0x03 and 0x7f.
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
  // The test owns both descriptors of the pair and closes them after the pump, which reads from
  // master, is gone.
  close(pty.master);
  close(pty.slave);
}

} // namespace
