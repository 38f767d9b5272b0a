/* The virtual K60F's gdb stub, with gdb-multiarch in batch mode against the
   board's image, and its protocol at the byte level where batch gdb cannot
   reach (the interrupt a Ctrl-C sends). */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Image.h"
#include "BuildTree.h"
#include "sim_harness.h"
#include "transcripts.h"

namespace {

using e2e::SimBoard;

std::string ImagePath() { return sim::K60fImage(); }

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

uint32_t FlashWord(const vk60f::Image &image, uint32_t at) {
  return uint32_t(image.flash[at]) | uint32_t(image.flash[at + 1]) << 8 |
         uint32_t(image.flash[at + 2]) << 16 | uint32_t(image.flash[at + 3]) << 24;
}

/* A board held at reset for the debugger, and the port it listens on. */
struct HeldBoard {
  SimBoard board{SimBoard::Config{{"--no-card", "--gdb", "0", "--image", ImagePath()}, true}};
  unsigned port = 0;
  HeldBoard() {
    const std::string line = board.Control("", "orvanel-sim: the board is held at reset");
    std::smatch m;
    if (std::regex_search(line, m, std::regex("127.0.0.1:([0-9]+)")))
      port = unsigned(std::stoul(m[1]));
  }
};

/* gdb-multiarch in batch mode on the image: each command one -ex; all it
   printed. */
std::string Gdb(unsigned port, const std::vector<std::string> &commands) {
  return e2e::RunGdb(port, commands, ImagePath());
}

/* The value gdb shows for a register in `info registers`. */
std::string RegisterValue(const std::string &out, const std::string &name) {
  std::smatch m;
  if (std::regex_search(out, m, std::regex("\n" + name + " +(0x[0-9a-f]+)")))
    return m[1];
  return "(no " + name + ")";
}

class Debugger : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(access(ImagePath().c_str(), R_OK), 0)
        << "no K60F image at " << ImagePath() << " (tests/sim/vk60f/run.sh builds it)";
    ASSERT_EQ(std::system("gdb-multiarch --version >/dev/null 2>&1"), 0)
        << "gdb-multiarch is missing (tools/setup.sh installs it)";
    std::string error;
    ASSERT_TRUE(vk60f::LoadImage(ImagePath(), &image_, &error)) << error;
  }
  vk60f::Image image_;
};

/* Held at its reset vector until gdb attaches; a breakpoint stops it; the
   core, FPU and system registers and memory read, a register and SRAM
   write; a single step moves one instruction; after detach the board runs
   on to its shell. */
TEST_F(Debugger, StopsAtABreakpointAndReadsRegistersAndMemory) {
  HeldBoard h;
  ASSERT_NE(h.port, 0u) << h.board.Stderr();
  const uint32_t entry = FlashWord(image_, 4) & ~1u;
  const uint32_t clsInit = image_.Address("CLS1_Init") & ~1u; // a Thumb function's symbol has bit 0 set
  const uint32_t sram = image_.Address("stacked_pc");
  ASSERT_NE(clsInit, 0u);
  ASSERT_NE(sram, 0u);
  const std::string out =
      Gdb(h.port, {"info registers pc", "break CLS1_Init", "continue",
                   "info registers pc sp xpsr fpscr msp psp primask basepri faultmask control",
                   "x/2xw 0", "set var $r0 = 0x1234abcd", "set var $s3 = 2.5",
                   "set var {unsigned int}" + Hex(sram) + " = 0xfeedf00d", "p/x $r0", "p $s3",
                   "x/xw " + Hex(sram), "stepi", "info registers pc", "detach"});
  SCOPED_TRACE(out);
  // Held at reset: the first instruction has not run, nothing was printed.
  const size_t firstPc = out.find("\npc ");
  ASSERT_NE(firstPc, std::string::npos);
  EXPECT_EQ(RegisterValue(out.substr(firstPc - 1), "pc"), Hex(entry));
  EXPECT_NE(out.find("Breakpoint 1, CLS1_Init ()"), std::string::npos);
  const std::string stopped = out.substr(out.find("Breakpoint 1, CLS1_Init ()"));
  EXPECT_EQ(RegisterValue(stopped, "pc"), Hex(clsInit));
  // Thread mode, Thumb; on the main stack before the scheduler starts.
  EXPECT_EQ(RegisterValue(stopped, "xpsr"), "0x61000000");
  EXPECT_EQ(RegisterValue(stopped, "sp"), RegisterValue(stopped, "msp"));
  EXPECT_EQ(RegisterValue(stopped, "control"), "0x0");
  EXPECT_NE(RegisterValue(stopped, "fpscr").find("0x"), std::string::npos);
  EXPECT_NE(RegisterValue(stopped, "basepri").find("0x"), std::string::npos);
  // The vector table as the image has it.
  char words[64];
  std::snprintf(words, sizeof words, ":\t0x%08x\t0x%08x", FlashWord(image_, 0), FlashWord(image_, 4));
  EXPECT_NE(stopped.find(words), std::string::npos);
  EXPECT_NE(stopped.find("= 0x1234abcd"), std::string::npos);
  EXPECT_NE(stopped.find("= 2.5"), std::string::npos);
  EXPECT_NE(stopped.find(":\t0xfeedf00d"), std::string::npos);
  // One instruction on (CLS1_Init's first instruction is a 16-bit push).
  EXPECT_EQ(RegisterValue(stopped.substr(stopped.rfind("\npc ")), "pc"), Hex(clsInit + 2));
  EXPECT_NE(out.find("detached"), std::string::npos);
  // Released, the board runs on to its shell.
  EXPECT_EQ(h.board.Read(e2e::kStartup.size()), e2e::kStartup);
  h.board.ControlNoWait("quit");
  EXPECT_EQ(h.board.WaitExit(), 0);
}

/* A fault in a task stops the debugger at the fault capture's breakpoint,
   with the captured values readable; continuing without moving the PC on
   stops there again. */
TEST_F(Debugger, FaultStopsAtTheFaultCapture) {
  HeldBoard h;
  ASSERT_NE(h.port, 0u) << h.board.Stderr();
  std::string out;
  std::thread gdb([&] {
    out = Gdb(h.port, {"continue", "p/x _CFSR", "p/x _BFAR", "info registers pc", "continue",
                       "info registers pc", "kill"});
  });
  // The board runs only once gdb has continued; then the task faults.
  EXPECT_EQ(h.board.Read(e2e::kStartup.size()), e2e::kStartup);
  h.board.ControlNoWait("fault");
  gdb.join();
  SCOPED_TRACE(out);
  EXPECT_NE(out.find("Program received signal SIGTRAP"), std::string::npos);
  EXPECT_NE(out.find("the fault capture stopped at its breakpoint"), std::string::npos);
  EXPECT_NE(out.find("HF1_HandlerC"), std::string::npos);
  EXPECT_NE(out.find("= 0x8200\n"), std::string::npos);     // precise bus error, address valid
  EXPECT_NE(out.find("= 0x50000000\n"), std::string::npos); // the address the task read
  const size_t first = out.find("\npc "), second = out.rfind("\npc ");
  ASSERT_NE(first, second);
  EXPECT_EQ(RegisterValue(out.substr(first), "pc"), RegisterValue(out.substr(second), "pc"));
  EXPECT_TRUE(std::regex_search(out, std::regex("\npc +0x[0-9a-f]+ +0x[0-9a-f]+ <HF1_HandlerC\\(")));
  // gdb's kill ends the board.
  EXPECT_EQ(h.board.WaitExit(), 0);
}

/* The remote protocol itself: a raw connection. */
class Remote {
public:
  explicit Remote(unsigned port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Remote() {
    if (fd_ >= 0)
      close(fd_);
  }
  bool Connected() const { return fd_ >= 0; }
  void Raw(const std::string &bytes) { (void)!write(fd_, bytes.data(), bytes.size()); }
  void Send(const std::string &body) {
    unsigned sum = 0;
    for (char c : body)
      sum += uint8_t(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    Raw("$" + body + tail);
  }
  /* The body of the next packet (acks skipped), "" after a hang timeout. */
  std::string Receive() {
    std::string body;
    bool in = false;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, int(e2e::HangTimeout().count())) <= 0)
        return "";
      char c;
      if (read(fd_, &c, 1) != 1)
        return "";
      if (!in) {
        in = c == '$';
      } else if (c == '#') {
        char sum[2];
        (void)!read(fd_, sum, 2);
        Raw("+");
        return body;
      } else {
        body += c;
      }
    }
  }
  std::string Ask(const std::string &body) {
    Send(body);
    return Receive();
  }

private:
  int fd_ = -1;
};

TEST_F(Debugger, ProtocolInterruptRegistersAndMemoryBounds) {
  HeldBoard h;
  ASSERT_NE(h.port, 0u) << h.board.Stderr();
  Remote r(h.port);
  ASSERT_TRUE(r.Connected());
  EXPECT_EQ(r.Ask("?"), "S05");
  EXPECT_NE(r.Ask("qSupported:swbreak+").find("qXfer:features:read+"), std::string::npos);
  // 17 core registers, d0..d15, fpscr, msp, psp and four special registers.
  EXPECT_EQ(r.Ask("g").size(), size_t(2 * (17 * 4 + 16 * 8 + 4 + 6 * 4)));
  // Flash and SRAM read; beyond the SRAM, and where nothing is, not.
  EXPECT_EQ(r.Ask("m0,4").size(), 8u);
  EXPECT_EQ(r.Ask("m1fff0000,4").size(), 8u);
  EXPECT_EQ(r.Ask("m2000fffe,4").size(), 4u); // the last two bytes of SRAM_U
  EXPECT_EQ(r.Ask("m40000000,4"), "E02");
  EXPECT_EQ(r.Ask("M40000000,1:00"), "E02");
  // Registers: the SCB's CPUID (Cortex-M4 r0p1) and VTOR written and read
  // back; UART5's registers only once its clock gate is open, and in its
  // own width.
  EXPECT_EQ(r.Ask("me000ed00,4"), "41c20f41");
  EXPECT_EQ(r.Ask("Me000ed08,4:00040000"), "OK");
  EXPECT_EQ(r.Ask("me000ed08,4"), "00040000");
  EXPECT_EQ(r.Ask("Me000ed08,4:00000000"), "OK");
  EXPECT_EQ(r.Ask("m400eb000,1"), "E02"); // SIM_SCGC1[UART5] is off at reset
  EXPECT_EQ(r.Ask("vMustReplyEmpty"), "");
  // Running, the board reaches its shell; Ctrl-C stops it with SIGINT.
  r.Send("c");
  EXPECT_EQ(h.board.Read(e2e::kStartup.size()), e2e::kStartup);
  r.Raw("\x03");
  EXPECT_EQ(r.Receive(), "S02");
  // Held: the shell does not answer until the debugger lets it go on.
  h.board.Send("CLS1 help\r");
  EXPECT_EQ(r.Ask("p10").size(), 8u); // xpsr
  EXPECT_EQ(r.Ask("m400eb003,1"), "2c"); // UART5 C2 as the driver left it: RIE, TE, RE
  EXPECT_EQ(r.Ask("m400eb000,4"), "E02"); // 8-bit registers
  EXPECT_EQ(h.board.Pending(), "");
  EXPECT_EQ(r.Ask("D"), "OK");
  EXPECT_EQ(h.board.Read(e2e::kCls1Help.size() + e2e::kPrompt.size()),
            e2e::kCls1Help + e2e::kPrompt);
  h.board.ControlNoWait("quit");
  EXPECT_EQ(h.board.WaitExit(), 0);
}

} // namespace
