// CS1, TMOUT1 and TmDt1: critical sections nest and restore; timeout counters
// expire on the n-th tick; the clock rolls days, months and years over.
#include <gtest/gtest.h>

#include "CS1.h"
#include "TMOUT1.h"
#include "TmDt1.h"
#include "support/fake_core.h"

namespace {

TEST(CS1, NestedSectionsRestoreOuterMask) {
  fake_core::Reset();
  {
    CS1_CriticalVariable();
    CS1_EnterCritical();
    EXPECT_EQ(fake_core::primask, 1u);
    {
      CS1_CriticalVariable();
      CS1_EnterCritical();
      EXPECT_EQ(fake_core::primask, 1u);
      CS1_ExitCritical();
      EXPECT_EQ(fake_core::primask, 1u) << "inner exit must not unmask";
    }
    CS1_ExitCritical();
  }
  EXPECT_EQ(fake_core::primask, 0u);

  // Entered with interrupts already masked: stays masked afterwards.
  fake_core::primask = 1;
  {
    CS1_Guard g;
    EXPECT_EQ(fake_core::primask, 1u);
  }
  EXPECT_EQ(fake_core::primask, 1u);
}

class Tmout1 : public ::testing::Test {
protected:
  void SetUp() override {
    fake_core::Reset();
    TMOUT1_Init();
  }
  void TearDown() override { EXPECT_EQ(fake_core::primask, 0u) << "critical section left open"; }
};

TEST_F(Tmout1, ExpiresOnNthTickAndStaysAtZero) {
  for (TMOUT1_CounterType n : {1u, 2u, 102u}) {
    const TMOUT1_CounterHandle h = TMOUT1_GetCounter(n);
    ASSERT_EQ(h, 0);
    for (TMOUT1_CounterType t = 1; t < n; t++) {
      TMOUT1_AddTick();
      ASSERT_FALSE(TMOUT1_CounterExpired(h)) << "n=" << n << " tick " << t;
    }
    TMOUT1_AddTick();
    EXPECT_TRUE(TMOUT1_CounterExpired(h)) << "n=" << n;
    TMOUT1_AddTick(); // no wrap below zero
    EXPECT_TRUE(TMOUT1_CounterExpired(h));
    TMOUT1_LeaveCounter(h);
  }
}

TEST_F(Tmout1, ZeroTicksTakenAsOne) {
  const TMOUT1_CounterHandle h = TMOUT1_GetCounter(0);
  EXPECT_FALSE(TMOUT1_CounterExpired(h));
  TMOUT1_AddTick();
  EXPECT_TRUE(TMOUT1_CounterExpired(h));
  TMOUT1_LeaveCounter(h);
}

TEST_F(Tmout1, PoolOfOneAndOutOfHandle) {
  const TMOUT1_CounterHandle h = TMOUT1_GetCounter(10);
  ASSERT_EQ(h, 0);
  EXPECT_EQ(TMOUT1_GetCounter(5), TMOUT1_OUT_OF_HANDLE);
  EXPECT_TRUE(TMOUT1_CounterExpired(TMOUT1_OUT_OF_HANDLE));
  TMOUT1_LeaveCounter(TMOUT1_OUT_OF_HANDLE); // changes nothing
  EXPECT_FALSE(TMOUT1_CounterExpired(h));
  EXPECT_EQ(TMOUT1_GetCounter(5), TMOUT1_OUT_OF_HANDLE);
  // A handle that was never handed out cannot reach outside the pool.
  EXPECT_TRUE(TMOUT1_CounterExpired(7));
  TMOUT1_LeaveCounter(7);
  EXPECT_FALSE(TMOUT1_CounterExpired(h));

  TMOUT1_LeaveCounter(h);
  EXPECT_EQ(TMOUT1_GetCounter(3), 0) << "given-back counter is handed out again";
  TMOUT1_AddTick();
  EXPECT_FALSE(TMOUT1_CounterExpired(0)) << "reloaded, not left at zero";
  TMOUT1_LeaveCounter(0);
}

TEST_F(Tmout1, TickMasksInterrupts) {
  const unsigned before = fake_core::maskedTransitions;
  TMOUT1_AddTick();
  EXPECT_GT(fake_core::maskedTransitions, before);
}

// --- TmDt1 ---------------------------------------------------------------

struct Stamp {
  uint16_t y;
  uint8_t mo, d, h, mi, s, cs;
  bool operator==(const Stamp &o) const {
    return y == o.y && mo == o.mo && d == o.d && h == o.h && mi == o.mi && s == o.s && cs == o.cs;
  }
};

std::ostream &operator<<(std::ostream &os, const Stamp &t) {
  char buf[40];
  snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%02u", t.y, t.mo, t.d, t.h, t.mi, t.s,
           t.cs);
  return os << buf;
}

Stamp Now() {
  TIMEREC t{};
  DATEREC d{};
  EXPECT_EQ(TmDt1_GetTime(&t), ERR_OK);
  EXPECT_EQ(TmDt1_GetDate(&d), ERR_OK);
  return Stamp{d.Year, d.Month, d.Day, t.Hour, t.Min, t.Sec, t.Sec100};
}

void Set(const Stamp &s) {
  TIMEREC t{s.h, s.mi, s.s, s.cs};
  DATEREC d{s.y, s.mo, s.d};
  ASSERT_EQ(TmDt1_SetSWTimeDate(&t, &d), ERR_OK);
}

class TmDt1Clock : public ::testing::Test {
protected:
  void SetUp() override {
    fake_core::Reset();
    ASSERT_EQ(TmDt1_Init(), ERR_OK);
  }
  void TearDown() override { EXPECT_EQ(fake_core::primask, 0u); }
};

TEST_F(TmDt1Clock, StartsAtDefaultAndCountsHundredths) {
  EXPECT_EQ(Now(), (Stamp{2013, 1, 1, 1, 2, 3, 0}));
  TmDt1_AddTick();
  EXPECT_EQ(Now(), (Stamp{2013, 1, 1, 1, 2, 3, 1}));
  for (int i = 0; i < 99; i++)
    TmDt1_AddTick();
  EXPECT_EQ(Now(), (Stamp{2013, 1, 1, 1, 2, 4, 0}));
}

struct RollCase {
  Stamp before;
  Stamp after; // one tick later
};

class TmDt1Roll : public TmDt1Clock, public ::testing::WithParamInterface<RollCase> {};

TEST_P(TmDt1Roll, OneTickAcrossMidnight) {
  Set(GetParam().before);
  TmDt1_AddTick();
  EXPECT_EQ(Now(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Calendar, TmDt1Roll,
    ::testing::Values(RollCase{{2013, 1, 1, 23, 59, 59, 98}, {2013, 1, 1, 23, 59, 59, 99}},
                      RollCase{{2013, 1, 1, 23, 59, 59, 99}, {2013, 1, 2, 0, 0, 0, 0}},
                      RollCase{{2013, 1, 31, 23, 59, 59, 99}, {2013, 2, 1, 0, 0, 0, 0}},
                      RollCase{{2013, 2, 28, 23, 59, 59, 99}, {2013, 3, 1, 0, 0, 0, 0}},
                      RollCase{{2016, 2, 28, 23, 59, 59, 99}, {2016, 2, 29, 0, 0, 0, 0}},
                      RollCase{{2016, 2, 29, 23, 59, 59, 99}, {2016, 3, 1, 0, 0, 0, 0}},
                      RollCase{{2100, 2, 28, 23, 59, 59, 99},
                               {2100, 2, 29, 0, 0, 0, 0}}, // no century rule
                      RollCase{{2013, 4, 30, 23, 59, 59, 99}, {2013, 5, 1, 0, 0, 0, 0}},
                      RollCase{{2013, 12, 31, 23, 59, 59, 99}, {2014, 1, 1, 0, 0, 0, 0}},
                      // A day beyond the month's length is kept, then moves to the next month.
                      RollCase{{2013, 4, 31, 23, 59, 59, 99}, {2013, 5, 1, 0, 0, 0, 0}},
                      // Months outside 1..12 never index past the month tables.
                      RollCase{{2013, 0, 5, 23, 59, 59, 99}, {2013, 1, 1, 0, 0, 0, 0}},
                      RollCase{{2013, 13, 5, 23, 59, 59, 99}, {2014, 1, 1, 0, 0, 0, 0}},
                      RollCase{{2013, 255, 5, 23, 59, 59, 99}, {2014, 1, 1, 0, 0, 0, 0}}));

TEST_F(TmDt1Clock, TimesBeyondOneDayAdvanceOneDayPerTick) {
  Set({2013, 1, 30, 24, 0, 0, 0});
  EXPECT_EQ(Now(), (Stamp{2013, 1, 30, 24, 0, 0, 0}));
  TmDt1_AddTick();
  EXPECT_EQ(Now(), (Stamp{2013, 1, 31, 0, 0, 0, 1}));

  Set({2013, 1, 30, 49, 0, 0, 0});
  TmDt1_AddTick();
  EXPECT_EQ(Now(), (Stamp{2013, 1, 31, 25, 0, 0, 1}));
  TmDt1_AddTick();
  EXPECT_EQ(Now(), (Stamp{2013, 2, 1, 1, 0, 0, 2}));
  TmDt1_AddTick();
  EXPECT_EQ(Now(), (Stamp{2013, 2, 1, 1, 0, 0, 3}));
}

TEST_F(TmDt1Clock, SetAndGetWithNullRecords) {
  TIMEREC t{12, 34, 56, 78};
  DATEREC d{2020, 6, 15};
  EXPECT_EQ(TmDt1_SetSWTimeDate(&t, nullptr), ERR_OK);
  EXPECT_EQ(Now(), (Stamp{2013, 1, 1, 12, 34, 56, 78}));
  EXPECT_EQ(TmDt1_SetSWTimeDate(nullptr, &d), ERR_OK);
  EXPECT_EQ(Now(), (Stamp{2020, 6, 15, 12, 34, 56, 78}));
  EXPECT_EQ(TmDt1_SetSWTimeDate(nullptr, nullptr), ERR_OK);
  EXPECT_EQ(Now(), (Stamp{2020, 6, 15, 12, 34, 56, 78}));
  EXPECT_EQ(TmDt1_GetSWTimeDate(nullptr, nullptr), ERR_OK);

  TIMEREC t2{};
  DATEREC d2{};
  EXPECT_EQ(TmDt1_GetSWTimeDate(&t2, &d2), ERR_OK);
  EXPECT_EQ(t2.Hour, 12);
  EXPECT_EQ(d2.Year, 2020);
}

TEST(TmDt1Convert, TicksAndFields) {
  struct {
    TIMEREC t;
    uint32_t ticks;
  } cases[] = {
      {{0, 0, 0, 0}, 0},
      {{1, 2, 3, 0}, 372300},
      {{23, 59, 59, 99}, 8639999},
      {{24, 0, 0, 0}, 8640000},
  };
  for (auto &c : cases) {
    uint32_t ticks = 1;
    EXPECT_EQ(TmDt1_TimeToTicks(&c.t, &ticks), ERR_OK);
    EXPECT_EQ(ticks, c.ticks);
    TIMEREC back{};
    EXPECT_EQ(TmDt1_TicksToTime(c.ticks, &back), ERR_OK);
    EXPECT_EQ(back.Hour, c.t.Hour);
    EXPECT_EQ(back.Min, c.t.Min);
    EXPECT_EQ(back.Sec, c.t.Sec);
    EXPECT_EQ(back.Sec100, c.t.Sec100);
  }
}

} // namespace
