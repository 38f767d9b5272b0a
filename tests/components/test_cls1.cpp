// CLS1: line collection across calls, dispatch through a parser table, the
// failure message and prompt, help and status columns, and the default
// channel's locking, reading and bounded blocking send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CLS1.h"
#include "FreeRTOS.h"
#include "task.h"
#include "support/fake_as1.h"
#include "support/fake_channel.h"
#include "support/fake_core.h"
#include "support/fake_kernel.h"

namespace {
uint64_t spunCycles = 0;
}

extern "C" int CBoundaryCheck(void);

// Counting definition of the board's busy-wait seam.
extern "C" void Cpu_SpinCycles(uint32_t cycles) { spunCycles += cycles; }

namespace {

using fake_channel::io;

const uint8_t *T(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

const std::string kFailed1 = "*** Failed or unknown command: ";
const std::string kFailed2 = "*** Type help to get a list of available commands\r\n";
const std::string kPrompt = "\r\nCMD> ";

std::string Failed(const std::string &cmd) { return kFailed1 + cmd + "\r\n" + kFailed2; }

// Parsers of a test table: one records every text it is offered and handles
// texts that begin with 'r'; one handles "fail" and returns an error of its own.
std::vector<std::string> offered;

uint8_t Recorder(const uint8_t *cmd, bool *handled, CLS1_ConstStdIOType *) {
  offered.emplace_back(reinterpret_cast<const char *>(cmd));
  if (cmd[0] == 'r')
    *handled = TRUE;
  return ERR_OK;
}

uint8_t Failer(const uint8_t *cmd, bool *handled, CLS1_ConstStdIOType *io) {
  if (std::strcmp(reinterpret_cast<const char *>(cmd), "fail") == 0) {
    *handled = TRUE;
    CLS1_SendStr(T("F\r\n"), io->stdOut);
    return 0x42;
  }
  return ERR_OK;
}

const CLS1_ParseCommandCallback kTable[] = {Recorder, Failer, nullptr};
const CLS1_ParseCommandCallback kShellTable[] = {CLS1_ParseCommand, nullptr};

// The shell's 48-byte line buffer inside a guard area.
struct LineBuffer {
  static constexpr size_t kSize = CLS1_CONFIG_DEFAULT_SHELL_BUFFER_SIZE;
  uint8_t mem[kSize + 16];
  LineBuffer() {
    std::memset(mem, 0xEE, sizeof mem);
    mem[0] = '\0';
  }
  bool guardIntact() const {
    for (size_t i = kSize; i < sizeof mem; i++) {
      if (mem[i] != 0xEE)
        return false;
    }
    return true;
  }
};

struct LineCase {
  const char *name;
  std::vector<std::string> chunks;  // typed before each call ("" = nothing new)
  std::vector<uint8_t> results;     // result of each call
  std::vector<std::string> offered; // texts the parsers saw
  std::string transcript;           // stdOut and stdErr together
};

void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class Lines : public ::testing::TestWithParam<LineCase> {
protected:
  void SetUp() override {
    fake_channel::Reset();
    offered.clear();
  }
};

TEST_P(Lines, CollectAndDispatch) {
  const LineCase &c = GetParam();
  LineBuffer buf;
  ASSERT_EQ(c.chunks.size(), c.results.size());
  for (size_t i = 0; i < c.chunks.size(); i++) {
    fake_channel::Type(c.chunks[i]);
    EXPECT_EQ(CLS1_ReadAndParseWithCommandTable(buf.mem, LineBuffer::kSize, &io, kTable),
              c.results[i])
        << "call " << i;
    ASSERT_TRUE(buf.guardIntact());
  }
  EXPECT_EQ(offered, c.offered);
  EXPECT_EQ(fake_channel::all, c.transcript);
  EXPECT_TRUE(fake_channel::in.empty()) << "input left unread";
}

const std::string k44(44, 'a');
const std::string r45 = "r" + k44;
const std::string r46 = r45 + "b";
const std::string r47 = r46 + "c";
const std::string r60 = r47 + "defghijklmnop";

INSTANTIATE_TEST_SUITE_P(
    Cls1, Lines,
    ::testing::Values(
        LineCase{"SimpleLine", {"r1\r"}, {ERR_OK}, {"r1"}, kPrompt},
        LineCase{"LineFeedEnds", {"r1\n"}, {ERR_OK}, {"r1"}, kPrompt},
        LineCase{"NothingWaiting", {""}, {ERR_OK}, {}, ""},
        LineCase{"AcrossTwoCalls", {"re", "c\r"}, {ERR_OK, ERR_OK}, {"rec"}, kPrompt},
        LineCase{"CrLfTogether", {"r1\r\n", ""}, {ERR_OK, ERR_OK}, {"r1"}, kPrompt},
        LineCase{"TwoLinesOneChunk",
                 {"r1\rr2\r", ""},
                 {ERR_OK, ERR_OK},
                 {"r1", "r2"},
                 kPrompt + kPrompt},
        LineCase{"EnterOnEmptyLine", {"\r"}, {ERR_OK}, {}, ""},
        LineCase{"LoneLineFeed", {"\n"}, {ERR_OK}, {}, ""},
        LineCase{"Backspace", {"rxq\bz\r"}, {ERR_OK}, {"rxz"}, kPrompt},
        LineCase{"Delete", {"rxq\x7fz\r"}, {ERR_OK}, {"rxz"}, kPrompt},
        LineCase{"BackspaceAcrossCalls", {"rx", "\bz\r"}, {ERR_OK, ERR_OK}, {"rz"}, kPrompt},
        LineCase{"BackspaceOnEmpty", {"\b"}, {ERR_FAILED}, {}, ""},
        LineCase{"LineDeleted", {"ab", "\b\b\b"}, {ERR_OK, ERR_FAILED}, {}, ""},
        LineCase{"DeletedThenEnter", {"ab\b\b\r"}, {ERR_OK}, {}, ""},
        LineCase{"ZeroByte", {std::string(1, '\0'), "r\r"}, {ERR_FAILED, ERR_OK}, {"r"}, kPrompt},
        LineCase{"Unknown", {"xyz\r"}, {ERR_FAILED}, {"xyz"}, Failed("xyz") + kPrompt},
        LineCase{"SilentKnown", {"#r1\r"}, {ERR_OK}, {"r1"}, ""},
        LineCase{"SilentUnknown", {"#xyz\r"}, {ERR_FAILED}, {"xyz"}, Failed("xyz")},
        LineCase{"SilentAlone", {"#\r"}, {ERR_FAILED}, {""}, Failed("")},
        LineCase{"HandledButFailed",
                 {"fail\r"},
                 {ERR_FAILED},
                 {"fail"},
                 "F\r\n" + Failed("fail") + kPrompt},
        LineCase{"SemicolonIsOrdinary", {"r1;r2\r"}, {ERR_OK}, {"r1;r2"}, kPrompt},
        LineCase{"Line45", {r45 + "\r"}, {ERR_OK}, {r45}, kPrompt},
        // The line end in the last place completes the line: the next one runs.
        LineCase{"Line46KeepsLineEnd",
                 {r46 + "\r", "r1\r"},
                 {ERR_OVERFLOW, ERR_OK},
                 {r46 + "\r", "r1"},
                 kPrompt + kPrompt},
        // A line cut at 47 characters: the rest of it, up to and including
        // its line end, is dropped, however it arrives.
        LineCase{"Line47ThenItsLineEnd",
                 {r47, "\r", "r1\r"},
                 {ERR_OVERFLOW, ERR_OK, ERR_OK},
                 {r47, "r1"},
                 kPrompt + kPrompt},
        LineCase{
            "Line60TailDropped", {r60, "", "\r"}, {ERR_OVERFLOW, ERR_OK, ERR_OK}, {r47}, kPrompt},
        LineCase{"DestructiveTail",
                 {"FAT1 dir " + std::string(38, 'A') + "FAT1 delete VICTIM.TXT\r", ""},
                 {ERR_OVERFLOW, ERR_OK},
                 {"FAT1 dir " + std::string(38, 'A')},
                 Failed("FAT1 dir " + std::string(38, 'A')) + kPrompt},
        LineCase{"TailOverSeveralCallsThenCrLf",
                 {r47 + "FAT1 de", "lete VIC", "TIM.TXT\r\n", "r1\r"},
                 {ERR_OVERFLOW, ERR_OK, ERR_OK, ERR_OK},
                 {r47, "r1"},
                 kPrompt + kPrompt},
        LineCase{"NextLineInTheSameChunk",
                 {r47 + "tail\rr2\r", ""},
                 {ERR_OVERFLOW, ERR_OK},
                 {r47, "r2"},
                 kPrompt + kPrompt},
        LineCase{"BackspacesDoNotReachBackIntoTheCutLine",
                 {r47 + "x\b\b\b\b\r", "r1\r"},
                 {
                     ERR_OVERFLOW,
                     ERR_OK,
                 },
                 {r47, "r1"},
                 kPrompt + kPrompt}));

// A caller that makes its buffer afresh after a cut line (a new buffer in the
// same place on the stack) starts a new line: nothing of it is dropped.
TEST(Cls1, BufferMadeAfreshAfterACutLine) {
  fake_channel::Reset();
  offered.clear();
  LineBuffer buf;
  fake_channel::Type(r47);
  EXPECT_EQ(CLS1_ReadAndParseWithCommandTable(buf.mem, LineBuffer::kSize, &io, kTable),
            ERR_OVERFLOW);
  buf = LineBuffer();
  fake_channel::Type("r1\r");
  EXPECT_EQ(CLS1_ReadAndParseWithCommandTable(buf.mem, LineBuffer::kSize, &io, kTable), ERR_OK);
  EXPECT_EQ(offered, (std::vector<std::string>{r47, "r1"}));
}

TEST(Cls1, NullChannelAndNullTable) {
  fake_channel::Reset();
  LineBuffer buf;
  fake_channel::Type("r1\r");
  EXPECT_EQ(CLS1_ReadAndParseWithCommandTable(buf.mem, LineBuffer::kSize, nullptr, kTable),
            ERR_FAILED);
  EXPECT_EQ(CLS1_ParseWithCommandTable(T("r1"), nullptr, kTable), ERR_FAILED);
  EXPECT_EQ(fake_channel::in.size(), 3u) << "nothing read through a null channel";

  EXPECT_EQ(CLS1_ReadAndParseWithCommandTable(buf.mem, LineBuffer::kSize, &io, nullptr),
            ERR_FAILED);
  EXPECT_EQ(fake_channel::all, Failed("r1") + kPrompt);

  // Empty command text: nothing at all, not even a prompt.
  fake_channel::Reset();
  EXPECT_EQ(CLS1_ParseWithCommandTable(T(""), &io, kTable), ERR_OK);
  EXPECT_EQ(fake_channel::all, "");
}

TEST(Cls1, TooSmallOrUnterminatedBufferNeverOverrun) {
  fake_channel::Reset();
  uint8_t mem[8];
  std::memset(mem, 'z', sizeof mem); // no terminator anywhere in the first 4 bytes
  fake_channel::Type("r\r");
  EXPECT_EQ(CLS1_ReadAndParseWithCommandTable(mem, 4, &io, kTable), ERR_OVERFLOW);
  EXPECT_EQ(mem[4], 'z');
  EXPECT_EQ(CLS1_ReadAndParseWithCommandTable(mem, 1, &io, kTable), ERR_FAILED);
  EXPECT_EQ(CLS1_ReadAndParseWithCommandTable(mem, 0, &io, kTable), ERR_FAILED);
}

TEST(Cls1, EveryParserSeesEveryCommand) {
  offered.clear();
  fake_channel::Reset();
  const CLS1_ParseCommandCallback table[] = {Recorder, Failer, Recorder, nullptr};
  bool handled = FALSE;
  EXPECT_EQ(CLS1_IterateTable(T("fail"), &handled, &io, table), ERR_FAILED);
  EXPECT_TRUE(handled);
  EXPECT_EQ(offered, (std::vector<std::string>{"fail", "fail"}))
      << "parsers after a failing one still run";
  handled = FALSE;
  EXPECT_EQ(CLS1_IterateTable(T("zzz"), &handled, &io, table), ERR_OK);
  EXPECT_FALSE(handled);
  EXPECT_EQ(CLS1_IterateTable(T("zzz"), &handled, nullptr, table), ERR_FAILED);
}

const std::string kDash(62, '-');
const std::string kShellHelp = "\r\n" + kDash + "\r\nOrvanel\r\n" + kDash + "\r\n" + "CLS1" +
                               std::string(22, ' ') + "; Group of CLS1 commands\r\n" +
                               "  help|status" + std::string(13, ' ') +
                               "; Print help or status information\r\n";

TEST(Cls1, ShellGroupCommands) {
  struct {
    const char *cmd;
    uint8_t res;
    std::string out; // up to the prompt; status is checked by pattern
  } cases[] = {
      {"help", ERR_OK, kShellHelp + kPrompt},
      {"CLS1 help", ERR_OK, kShellHelp + kPrompt},
      {"HELP", ERR_FAILED, Failed("HELP") + kPrompt},
      {" help", ERR_FAILED, Failed(" help") + kPrompt},
      {"help ", ERR_FAILED, Failed("help ") + kPrompt},
      {"CLS1 helpx", ERR_FAILED, Failed("CLS1 helpx") + kPrompt},
      {"#help", ERR_OK, kShellHelp},
  };
  for (const auto &c : cases) {
    fake_channel::Reset();
    EXPECT_EQ(CLS1_ParseWithCommandTable(T(c.cmd), &io, kShellTable), c.res) << c.cmd;
    EXPECT_EQ(fake_channel::all, c.out) << c.cmd;
  }
}

// "Jun 27 2018 08:02:56": the forms __DATE__ and __TIME__ take, a day below
// 10 with a leading blank.
bool IsBuildStamp(const std::string &s) {
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (s.size() != 20)
    return false;
  bool month = false;
  for (const char *m : kMonths)
    month = month || s.compare(0, 3, m) == 0;
  const std::string form = "___ Dd dddd dd:dd:dd"; // d digit, D digit or blank
  for (size_t i = 3; i < form.size(); i++) {
    const char c = s[i];
    const bool digit = c >= '0' && c <= '9';
    if (form[i] == 'd' && !digit)
      return false;
    if (form[i] == 'D' && !digit && c != ' ')
      return false;
    if (form[i] != 'd' && form[i] != 'D' && c != form[i])
      return false;
  }
  return month && s[4] != '0';
}

TEST(Cls1, StatusShowsBuildStamp) {
  const std::string head = "CLS1         : \r\n  Build      : ";
  const std::string tail = "\r\n" + kPrompt;
  for (const char *cmd : {"status", "CLS1 status"}) {
    fake_channel::Reset();
    EXPECT_EQ(CLS1_ParseWithCommandTable(T(cmd), &io, kShellTable), ERR_OK);
    const std::string &out = fake_channel::out;
    ASSERT_EQ(out.size(), head.size() + 20 + tail.size()) << out;
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_TRUE(IsBuildStamp(out.substr(head.size(), 20))) << out;
    EXPECT_EQ(out.substr(head.size() + 20), tail);
  }
  EXPECT_TRUE(IsBuildStamp("Jun  7 2018 08:02:56"));
  EXPECT_FALSE(IsBuildStamp("Jun 07 2018 08:02:56"));
  EXPECT_FALSE(IsBuildStamp("jun 27 2018 08:02:56"));
  fake_channel::Reset();
  EXPECT_EQ(CLS1_PrintStatus(&io), ERR_OK);
  EXPECT_EQ(fake_channel::err, "");
}

TEST(Cls1, HelpAndStatusColumns) {
  struct {
    bool help;
    const char *a;
    const char *b;
    std::string want;
  } cases[] = {
      {true, "abcdefghijklmnopqrstuvwxyz0123", "desc\r\n", "abcdefghijklmnopqrstuvwxyz; desc\r\n"},
      {true, "  tasklist", "Print tasklist\r\n",
       "  tasklist" + std::string(16, ' ') + "; Print tasklist\r\n"},
      {true, "", "x\r\n", std::string(26, ' ') + "; x\r\n"},
      {true, "cmd", nullptr, "cmd" + std::string(23, ' ') + "; "},
      {false, nullptr, "value\r\n", std::string(13, ' ') + ": value\r\n"},
      {false, "  Build", "b\r\n", "  Build      : b\r\n"},
      {false, "exactly13char", "v", "exactly13char: v"},
      {false, "fourteen chars", "v", "fourteen char: v"},
  };
  for (const auto &c : cases) {
    fake_channel::Reset();
    if (c.help) {
      CLS1_SendHelpStr(T(c.a), T(c.b), io.stdOut);
    } else {
      CLS1_SendStatusStr(c.a == nullptr ? nullptr : T(c.a), T(c.b), io.stdOut);
    }
    EXPECT_EQ(fake_channel::out, c.want);
  }
  // A null output function silences both forms.
  CLS1_SendHelpStr(T("a"), T("b"), nullptr);
  CLS1_SendStatusStr(T("a"), T("b"), nullptr);
}

TEST(Cls1, StringAndNumberOutput) {
  fake_channel::Reset();
  CLS1_SendStr(T(""), io.stdOut);
  CLS1_SendStr(T("abc"), nullptr);
  CLS1_SendCh('x', nullptr);
  EXPECT_EQ(fake_channel::all, "");
  CLS1_SendNum32s(-2147483647 - 1, io.stdOut);
  CLS1_SendCh(' ', io.stdOut);
  CLS1_SendNum32s(0, io.stdOut);
  CLS1_SendCh(' ', io.stdOut);
  CLS1_SendNum32s(-1, io.stdOut);
  CLS1_SendCh(' ', io.stdErr);
  CLS1_SendNum32u(4294967295U, io.stdErr);
  EXPECT_EQ(fake_channel::out, "-2147483648 0 -1");
  EXPECT_EQ(fake_channel::err, " 4294967295");
}

TEST(Cls1, ComponentHeadersWorkFromC) { EXPECT_EQ(CBoundaryCheck(), 0); }

// --- default channel over the serial driver --------------------------------

class DefaultChannel : public ::testing::Test {
protected:
  void SetUp() override {
    fake_core::Reset();
    fake_kernel::Reset();
    fake_as1::Reset();
    spunCycles = 0;
    CLS1_Init();
  }
  void TearDown() override {
    EXPECT_EQ(fake_kernel::depth, 0) << "console mutex left taken";
    EXPECT_EQ(fake_kernel::takes, fake_kernel::gives);
  }
};

TEST_F(DefaultChannel, InitCreatesMutexWithInterruptsMasked) {
  EXPECT_EQ(fake_kernel::mutexesCreated, 1);
  EXPECT_EQ(fake_kernel::primaskAtCreate, 1u) << "before the scheduler runs";
  EXPECT_EQ(fake_core::primask, 0u) << "mask restored";
  fake_kernel::Reset();
  fake_kernel::schedulerState = taskSCHEDULER_RUNNING;
  CLS1_Init();
  EXPECT_EQ(fake_kernel::primaskAtCreate, 0u);
  EXPECT_EQ(CLS1_GetStdio(), &CLS1_stdio);
  EXPECT_EQ(CLS1_stdio.stdOut, CLS1_stdio.stdErr);
}

TEST_F(DefaultChannel, ReadCharAndKeyPressed) {
  uint8_t c = 'x';
  EXPECT_FALSE(CLS1_KeyPressed());
  CLS1_ReadChar(&c);
  EXPECT_EQ(c, 0) << "empty ring reads as 0";
  fake_as1::rx = {{ERR_OK, 'a'}, {ERR_COMMON, 'b'}}; // 'b' follows an overrun
  EXPECT_TRUE(CLS1_KeyPressed());
  CLS1_ReadChar(&c);
  EXPECT_EQ(c, 'a');
  CLS1_ReadChar(&c);
  EXPECT_EQ(c, 'b') << "character after an overrun is still delivered";
  EXPECT_FALSE(CLS1_KeyPressed());
  EXPECT_EQ(fake_kernel::takes, 6) << "one take per character operation";
  EXPECT_EQ(fake_kernel::maxDepth, 1);
}

TEST_F(DefaultChannel, BlockingSendRetriesOnceAfterOneMillisecond) {
  struct {
    int refusals;
    int sendCalls;
    bool delivered;
    unsigned waitedMs;
  } cases[] = {
      {0, 1, true, 0},
      {1, 2, true, 1},
      {2, 2, false, 2}, // dropped after two refusals, 2 ms in all
      {9, 2, false, 2},
  };
  for (const auto &c : cases) {
    fake_as1::Reset();
    spunCycles = 0;
    fake_as1::refuseNext = c.refusals;
    CLS1_SendChar('Q');
    EXPECT_EQ(fake_as1::sendCalls, c.sendCalls) << c.refusals;
    EXPECT_EQ(fake_as1::tx == "Q", c.delivered) << c.refusals;
    EXPECT_GE(spunCycles, c.waitedMs * 120000ull) << c.refusals;
    EXPECT_LT(spunCycles, (c.waitedMs + 1) * 120000ull) << c.refusals;
  }
}

uint8_t SendFails(uint8_t) { return ERR_FAILED; }

TEST_F(DefaultChannel, OtherSendErrorsEndAtOnce) {
  CLS1_SendCharFct('x', SendFails);
  EXPECT_EQ(spunCycles, 0u);
}

TEST_F(DefaultChannel, ShellLoopOverSerialDriver) {
  // The shell's own path: help typed on the serial line, answered on it.
  for (char ch : std::string("CLS1 help\r\n"))
    fake_as1::rx.emplace_back(ERR_OK, static_cast<uint8_t>(ch));
  LineBuffer buf;
  EXPECT_EQ(
      CLS1_ReadAndParseWithCommandTable(buf.mem, LineBuffer::kSize, CLS1_GetStdio(), kShellTable),
      ERR_OK);
  EXPECT_EQ(
      CLS1_ReadAndParseWithCommandTable(buf.mem, LineBuffer::kSize, CLS1_GetStdio(), kShellTable),
      ERR_OK);
  EXPECT_EQ(fake_as1::tx, kShellHelp + kPrompt);
  EXPECT_EQ(fake_kernel::maxDepth, 1) << "held one character at a time";
}

} // namespace
