/* The shell through the board's serial line, byte for byte. These cases need
   only the serial line, so they run against any board the harness can start. */
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_harness.h"
#include "transcripts.h"

namespace {

using e2e::kPrompt;
using e2e::SimBoard;

/* A board that has printed its start-up text. */
class Shell : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string startup = board.Read(e2e::kStartup.size());
    ASSERT_EQ(startup, e2e::kStartup);
  }
  /* Sends a line and reads exactly as many bytes as the expected answer. */
  void Expect(const std::string &input, const std::string &expected) {
    SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(input));
    board.Send(input);
    EXPECT_EQ(board.Read(expected.size()), expected);
  }
  SimBoard board;
};

TEST_F(Shell, StartupIsTheHelpOfAllGroupsThenThePrompt) {
  // SetUp compared the start-up text; nothing else follows it by itself:
  // the next command's answer comes straight after.
  Expect("CLS1 help\r", e2e::kCls1Help + kPrompt);
}

struct LineCase {
  const char *what;
  std::string input;
  std::string expected;
};

TEST_F(Shell, CommandLines) {
  const std::vector<LineCase> cases = {
      {"unknown command", "xyz\r", e2e::Failed("xyz") + kPrompt},
      {"upper case is another command", "HELP\r", e2e::Failed("HELP") + kPrompt},
      {"leading blank is part of the text", " help\r", e2e::Failed(" help") + kPrompt},
      {"silent prefix: output but no prompt", "#help\r", e2e::kAllHelp},
      {"silent prefix alone", "#\r", e2e::Failed("")},
      {"silent failure", "#xyz\r", e2e::Failed("xyz")},
      {"empty line prints nothing", "\r", ""},
      {"line feed ends a line too", "CLS1 help\n", e2e::kCls1Help + kPrompt},
      {"CR LF together: the LF is swallowed", "help\r\n", e2e::kAllHelp + kPrompt},
      {"group help only", "FRTOS1 help\r", e2e::kFrtos1Help + kPrompt},
      {"group status only", "FRTOS1 status\r", e2e::kFrtos1Status + kPrompt},
      {"tasklist needs its group prefix", "tasklist\r", e2e::Failed("tasklist") + kPrompt},
      {"commands are case-sensitive", "FRTOS1 Tasklist\r",
       e2e::Failed("FRTOS1 Tasklist") + kPrompt},
      {"backspace and DEL edit the line", "xhelq\b\x7fp\r", e2e::Failed("xhep") + kPrompt},
      {"a line deleted whole prints nothing", "ab\b\b\r", ""},
      {"the board still answers", "help\r", e2e::kAllHelp + kPrompt},
  };
  for (const LineCase &c : cases) {
    SCOPED_TRACE(c.what);
    Expect(c.input, c.expected);
  }
}

TEST_F(Shell, LongLinesAreCutAt47Characters) {
  const std::string a45(45, 'a');
  Expect(a45 + "\r", e2e::Failed(a45) + kPrompt);
  // 46 characters and the line end fill the buffer: the CR stays in the text.
  const std::string b46(46, 'b');
  Expect(b46 + "\r", e2e::Failed(b46 + "\r") + kPrompt);
  // 60 without a line end: the first 47 go at once; the other 13 and the
  // line end are dropped, and the next line runs.
  const std::string c60(60, 'c');
  Expect(c60, e2e::Failed(std::string(47, 'c')) + kPrompt);
  Expect("\rCLS1 help\r", e2e::kCls1Help + kPrompt);
}

const std::regex kBuildLine("  Build      : (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ( "
                            "[1-9]|[12][0-9]|3[01]) [0-9]{4} "
                            "([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\r\n");

TEST_F(Shell, ShellStatusShowsTheBuildStampAsTheCompilerWritesIt) {
  board.Send("CLS1 status\r");
  const std::string out = board.ReadThrough(kPrompt);
  const std::string head = "CLS1         : \r\n";
  ASSERT_EQ(out.substr(0, head.size()), head);
  const std::string build = out.substr(head.size(), out.size() - head.size() - kPrompt.size());
  EXPECT_TRUE(std::regex_match(build, kBuildLine)) << testing::PrintToString(build);
}

TEST_F(Shell, StatusPrintsEveryGroupsSection) {
  board.Send("status\r");
  const std::string out = board.ReadThrough(kPrompt);
  const std::string head = "CLS1         : \r\n";
  ASSERT_EQ(out.substr(0, head.size()), head);
  const size_t buildEnd = out.find("\r\n", head.size()) + 2;
  EXPECT_TRUE(std::regex_match(out.substr(head.size(), buildEnd - head.size()), kBuildLine));
  EXPECT_EQ(out.substr(buildEnd), e2e::kFrtos1Status + e2e::kFat1StatusNoCard + kPrompt);
}

/* One row of the task list, cut into its columns. */
struct TaskRow {
  std::string tcb, stat, handle, name, state, prio, beg, end, size, top, unused;
};

TaskRow CutRow(const std::string &row) {
  static const int widths[] = {4, 7, 11, 7, 9, 8, 11, 11, 8, 21, 8};
  std::vector<std::string> cells;
  size_t pos = 0;
  for (int w : widths) {
    cells.push_back(row.substr(pos, static_cast<size_t>(w)));
    pos += static_cast<size_t>(w);
  }
  return {cells[0], cells[1], cells[2], cells[3], cells[4], cells[5],
          cells[6], cells[7], cells[8], cells[9], cells[10]};
}

uint32_t Hex(const std::string &cell) {
  return static_cast<uint32_t>(std::stoul(cell.substr(2, 8), nullptr, 16));
}

TEST_F(Shell, TaskListShowsTheThreeTasks) {
  board.Send("FRTOS1 tasklist\r");
  const std::string out = board.ReadThrough(kPrompt);
  ASSERT_EQ(out.substr(0, e2e::kTaskListInfo.size()), e2e::kTaskListInfo);
  std::string rest = out.substr(e2e::kTaskListInfo.size());
  ASSERT_EQ(rest.substr(0, e2e::kTaskListHeader.size()), e2e::kTaskListHeader);
  rest = rest.substr(e2e::kTaskListHeader.size());
  ASSERT_EQ(rest.substr(rest.size() - kPrompt.size()), kPrompt);
  rest.resize(rest.size() - kPrompt.size());

  std::vector<std::string> rows;
  for (size_t pos = 0; pos < rest.size();) {
    const size_t nl = rest.find("\r\n", pos);
    ASSERT_NE(nl, std::string::npos);
    rows.push_back(rest.substr(pos, nl - pos));
    pos = nl + 2;
  }
  ASSERT_EQ(rows.size(), 3U) << rest;

  const std::regex hexCell("0x[0-9A-F]{8} ");
  const std::regex topCell("(0x[0-9A-F]{8}) \\( *([0-9]+) B\\) ");
  const std::regex bytesCell(" *([0-9]+) B ");
  std::vector<std::string> names;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    ASSERT_EQ(rows[i].size(), 105U);
    const TaskRow r = CutRow(rows[i]);
    names.push_back(r.name);
    EXPECT_EQ(r.stat, "no (0) ");
    EXPECT_TRUE(std::regex_match(r.handle, hexCell));
    EXPECT_TRUE(std::regex_match(r.beg, hexCell));
    EXPECT_TRUE(std::regex_match(r.end, hexCell));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.size, m, bytesCell));
    const unsigned size = static_cast<unsigned>(std::stoul(m[1]));
    // The size is the stack's extent, from its low end to its high end, plus 8.
    EXPECT_EQ(Hex(r.beg) - Hex(r.end) + 8U, size);
    ASSERT_TRUE(std::regex_match(r.top, m, topCell));
    const uint32_t sp = Hex(m[1]);
    EXPECT_GE(sp, Hex(r.end));
    EXPECT_LE(sp, Hex(r.beg));
    EXPECT_EQ(std::stoul(m[2]), Hex(r.beg) - sp + 4U);
    ASSERT_TRUE(std::regex_match(r.unused, m, bytesCell));
    EXPECT_LT(std::stoul(m[1]), size);
    if (i == 0) {
      // The shell lists itself first, running.
      EXPECT_EQ(r.tcb, "1   ");
      EXPECT_EQ(r.name, "Shell  ");
      EXPECT_EQ(r.state, "Running  ");
      EXPECT_EQ(r.prio, "(1,1)   ");
      EXPECT_EQ(size, 2200U * e2e::kStackScale);
    } else {
      EXPECT_EQ(r.prio, "(0,0)   ");
      EXPECT_EQ(size, 800U * e2e::kStackScale);
      if (r.name == "Task1  ") {
        EXPECT_EQ(r.tcb, "2   ");
        EXPECT_TRUE(r.state == "Blocked  " || r.state == "Ready    ") << r.state;
      } else {
        EXPECT_EQ(r.name, "IDLE   ");
        EXPECT_EQ(r.tcb, "3   ");
        EXPECT_EQ(r.state, "Ready    ");
      }
    }
  }
  EXPECT_NE(names[1], names[2]);
}

} // namespace
