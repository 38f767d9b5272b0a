/* The command line the simulators share: values in both forms, a program's
   own options through the hook, and usage errors in the program's name. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimOptions.h"

namespace {

using simboard::ParseSimOptions;
using simboard::SimOptions;
using simboard::SimProgram;

constexpr SimProgram kTool = {"some-board", "9.9", "usage: some-board\n", "end\n"};

/* Runs the parser over args, with a hook that takes "--extra VALUE". */
SimOptions Parse(std::vector<std::string> args, std::string *extra = nullptr) {
  args.insert(args.begin(), "some-board");
  std::vector<char *> argv;
  for (std::string &a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::string taken;
  const SimOptions o = ParseSimOptions(
      kTool, static_cast<int>(args.size()), argv.data(), [&taken](int &i, int argc, char **argv) {
        return simboard::TakeValue(kTool, i, argc, argv, "--extra", &taken);
      });
  if (extra != nullptr) {
    *extra = taken;
  }
  return o;
}

TEST(SimOptions, ValuesAsNextWordOrAfterEqualsAndTheProgramsOwnOption) {
  std::string extra;
  const SimOptions o = Parse({"--pty", "--card", "a.img", "--control=/tmp/c", "--extra", "x.elf",
                              "--card-type=sdhc", "--echo", "--no-card"},
                             &extra);
  EXPECT_TRUE(o.pty);
  EXPECT_TRUE(o.echo);
  EXPECT_TRUE(o.noCard);
  EXPECT_EQ(o.card, "a.img");
  EXPECT_EQ(o.control, "/tmp/c");
  EXPECT_EQ(o.cardKind, simsd::CardKind::Sdhc);
  EXPECT_EQ(extra, "x.elf");

  // "--card-type" is not "--card" with a value, nor is "--extra=" missing one.
  const SimOptions p = Parse({"--card-type", "sdsc", "--card=b.img", "--extra="}, &extra);
  EXPECT_EQ(p.cardKind, simsd::CardKind::Sdsc);
  EXPECT_EQ(p.card, "b.img");
  EXPECT_EQ(extra, "");
  EXPECT_FALSE(p.pty);
}

TEST(SimOptions, AnswersAndUsageErrorsInTheProgramsName) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {{"--bogus"},
       "^some-board: unknown option --bogus\n\\(some-board --help shows the options\\)"},
      {{"--pty", "--card"}, "^some-board: --card needs a value\n"},
      {{"--extra"}, "^some-board: --extra needs a value\n"},
      {{"--card="}, "^some-board: --card needs an image file\n"},
      {{"--card-type", "big"}, "^some-board: --card-type takes sdsc or sdhc\n"},
      {{"--control="}, "^some-board: --control needs a path\n"},
      {{"--cardx"}, "^some-board: unknown option --cardx\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EXIT(Parse(c.args), ::testing::ExitedWithCode(2), c.message) << c.args[0];
  }
}

} // namespace
