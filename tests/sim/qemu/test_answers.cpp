/* The QEMU board's runner reading the firmware's control answers: the LEDs
   with and without a tick, and lines it must refuse. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Answers.h"

namespace {

using qemu::AnswerNumbers;
using qemu::LedsFromAnswer;

TEST(Answers, LedsWithTheTickAndBeforeTheSchedulerRuns) {
  struct Case {
    const char *line;
    bool haveTick;
    uint32_t tick;
    bool pinHigh[4];
    uint32_t changes[4];
  };
  const Case cases[] = {
      {"leds 1234 1 3 0 2 1 0 0 5", true, 1234, {true, false, true, false}, {3, 2, 0, 5}},
      // no tick before the scheduler runs: the pins all the same
      {"leds ? 0 1 1 3 0 0 1 2", false, 0, {false, true, false, true}, {1, 3, 0, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    simboard::LedSnapshot s{};
    ASSERT_TRUE(LedsFromAnswer(c.line, &s));
    EXPECT_EQ(s.haveTick, c.haveTick);
    EXPECT_EQ(s.tick, c.tick);
    for (unsigned i = 0; i < 4; ++i) {
      EXPECT_EQ(s.pinHigh[i], c.pinHigh[i]) << "LED" << i + 1;
      EXPECT_EQ(s.changes[i], c.changes[i]) << "LED" << i + 1;
    }
  }
}

TEST(Answers, LedLinesOfAnotherFormAreRefused) {
  for (const char *line : {"leds 12 1 0 1 0 1 0 1", "leds 12 1 0 1 0 1 0 1 0 1",
                           "leds ? 1 0 1 0 1 0 1", "leds 12 1 0 1 0 1 0 1 x", "leds 12 1 0 1 0 1 0 1 3z",
                           "leds", "unknown", ""}) {
    simboard::LedSnapshot s{};
    EXPECT_FALSE(LedsFromAnswer(line, &s)) << line;
  }
}

TEST(Answers, NumbersAfterTheFirstWordAndTheirCount) {
  std::vector<uint64_t> v;
  ASSERT_TRUE(AnswerNumbers("uart 10 9 0 0 1 18446744073709551614", 6, &v));
  EXPECT_EQ(v, (std::vector<uint64_t>{10, 9, 0, 0, 1, 18446744073709551614ULL}));
  ASSERT_TRUE(AnswerNumbers("leds ? 1", 2, &v));
  EXPECT_EQ(v, (std::vector<uint64_t>{qemu::kUnknown, 1}));
  EXPECT_FALSE(AnswerNumbers("uart 10 9 0 0 1", 6, &v));
  EXPECT_FALSE(AnswerNumbers("uart 10 9 0 0 1 2 3", 6, &v));
  EXPECT_FALSE(AnswerNumbers("sd 1 2 -3 4", 4, &v));
  EXPECT_FALSE(AnswerNumbers("sd 1 2 3 0x4", 4, &v));
  EXPECT_FALSE(AnswerNumbers("unknown", 4, &v));
}

} // namespace
