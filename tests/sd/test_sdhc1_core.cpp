// The shared SDHC1 operations over a fake back end: what they ask of the
// board (the section, open, begin, clock), the state they keep (busy, last
// error) and the events they raise; then the contract table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sdhc1Contract.h"
#include "Sdhc1Core.h"

namespace {

struct FakeBoard {
  bool openResult = true;
  bool clockResult = true;
  bool detected = true;
  bool highSpeed = false;
  int depth = 0;        // inside the section
  int outsideCalls = 0; // back-end calls made outside it
  int opens = 0, closes = 0;
  std::vector<sd::Job> begun;
  std::vector<uint8_t> clocks;
  bool pending = false; // work begun and not finished
} fb;

void Inside() {
  if (fb.depth == 0)
    ++fb.outsideCalls;
}

struct Events {
  unsigned finished = 0;
  std::vector<std::string> order;
  std::vector<LDD_TUserData *> users;
} ev;

int userToken;
LDD_TUserData *const kUser = reinterpret_cast<LDD_TUserData *>(&userToken);

/* Ends the work in flight as the board's interrupt would. */
void Complete(const sdhc1::Result &r = {}) {
  ASSERT_TRUE(fb.pending);
  ASSERT_EQ(fb.depth, 0); // the section masks the interrupt
  fb.pending = false;
  sdhc1::Finish(r);
}

class Sdhc1CoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    fb = FakeBoard{};
    ev = Events{};
    dev_ = SDHC1_Init(kUser);
    ASSERT_NE(dev_, nullptr);
    Complete();
    ev = Events{};
  }
  void TearDown() override {
    SDHC1_Deinit(dev_);
    EXPECT_EQ(fb.outsideCalls, 0);
  }
  LDD_TDeviceData *dev_ = nullptr;
};

} // namespace

namespace sdhc1::board {
uint32_t Enter() { return static_cast<uint32_t>(fb.depth++); }
void Leave(uint32_t saved) { fb.depth = static_cast<int>(saved); }
bool Open() {
  Inside();
  ++fb.opens;
  return fb.openResult;
}
void Close() {
  Inside();
  ++fb.closes;
  fb.pending = false;
}
void Begin(const sd::Job &job) {
  Inside();
  EXPECT_FALSE(fb.pending) << "work begun while other work runs";
  fb.begun.push_back(job);
  fb.pending = true;
}
bool SetClock(uint8_t index) {
  Inside();
  fb.clocks.push_back(index);
  return fb.clockResult;
}
bool CardDetected() {
  Inside();
  return fb.detected;
}
bool HighSpeedTiming() {
  Inside();
  return fb.highSpeed;
}
} // namespace sdhc1::board

extern "C" {
void SDHC1_OnCardInserted(LDD_TUserData *u, uint8_t id) {
  ev.order.push_back("inserted " + std::to_string(id));
  ev.users.push_back(u);
}
void SDHC1_OnCardRemoved(LDD_TUserData *u, uint8_t id) {
  ev.order.push_back("removed " + std::to_string(id));
  ev.users.push_back(u);
}
void SDHC1_OnFinished(LDD_TUserData *u) {
  ++ev.finished;
  ev.order.push_back("finished");
  ev.users.push_back(u);
}
}

TEST(Sdhc1CoreInit, NoHandleWhenTheControllerNeverOpens) {
  fb = FakeBoard{};
  ev = Events{};
  fb.openResult = false;
  EXPECT_EQ(SDHC1_Init(kUser), nullptr);
  EXPECT_TRUE(fb.begun.empty());
  EXPECT_EQ(ev.finished, 0u);
  // Nothing is on: even the handle a working Init would give is refused.
  fb.openResult = true;
  LDD_TDeviceData *dev = SDHC1_Init(kUser);
  ASSERT_NE(dev, nullptr);
  Complete();
  SDHC1_Deinit(dev);
  fb.openResult = false;
  EXPECT_EQ(SDHC1_Init(kUser), nullptr);
  EXPECT_EQ(SDHC1_DetectCards(dev), ERR_DISABLED);
  EXPECT_EQ(SDHC1_SelectBusClock(dev, SDHC1_BUS_CLOCK_10_48576MHz), ERR_DISABLED);
  EXPECT_EQ(fb.outsideCalls, 0);
}

TEST_F(Sdhc1CoreTest, InitStartsTheResetAndIsBusyUntilItsEvent) {
  SDHC1_Deinit(dev_);
  fb = FakeBoard{};
  dev_ = SDHC1_Init(kUser);
  ASSERT_EQ(fb.opens, 1);
  ASSERT_EQ(fb.begun.size(), 1u);
  EXPECT_EQ(fb.begun[0].work, sd::Work::Reset);
  EXPECT_EQ(SDHC1_DetectCards(dev_), ERR_BUSY);
  EXPECT_EQ(ev.finished, 0u);
  Complete();
  EXPECT_EQ(ev.finished, 1u);
  EXPECT_EQ(ev.users, std::vector<LDD_TUserData *>{kUser});
  EXPECT_EQ(SDHC1_DetectCards(dev_), ERR_OK);
}

TEST_F(Sdhc1CoreTest, OutcomeAndEventsOfFinishedWork) {
  uint8_t block[512];
  LDD_SDHC_TBufferDesc d = {512, block};
  ASSERT_EQ(SDHC1_TransferBlocks(dev_, LDD_SDHC_READ, 77, &d, 1), ERR_OK);
  Complete({.error = LDD_SDHC_ERR_ADDRESS_OUT_OF_RANGE, .errorAddress = 78});
  uint32_t at = 0;
  EXPECT_EQ(SDHC1_GetError(dev_, &at), LDD_SDHC_ERR_ADDRESS_OUT_OF_RANGE);
  EXPECT_EQ(at, 78u);
  EXPECT_EQ(SDHC1_GetError(dev_, nullptr), LDD_SDHC_ERR_ADDRESS_OUT_OF_RANGE);
  // Started work clears the last error at once.
  ASSERT_EQ(SDHC1_DetectCards(dev_), ERR_OK);
  EXPECT_EQ(SDHC1_GetError(dev_, &at), LDD_SDHC_ERR_OK);
  EXPECT_EQ(at, 0u);
  // Card events come before the completion, with the user's pointer.
  Complete({.inserted = true, .removed = true});
  EXPECT_EQ(ev.order, (std::vector<std::string>{"finished", "inserted 0", "removed 0", "finished"}));
  for (LDD_TUserData *u : ev.users)
    EXPECT_EQ(u, kUser);
}

TEST_F(Sdhc1CoreTest, WorkHandedToTheBackEnd) {
  uint8_t a[1024], b[512];
  LDD_SDHC_TBufferDesc list[2] = {{1024, a}, {512, b}};
  ASSERT_EQ(SDHC1_TransferBlocks(dev_, LDD_SDHC_WRITE, 9, list, 2), ERR_OK);
  list[0] = {512, b}; // the caller's list may change once the call returned
  const sd::Job &j = fb.begun.back();
  EXPECT_EQ(j.work, sd::Work::Transfer);
  EXPECT_EQ(j.op, LDD_SDHC_WRITE);
  EXPECT_EQ(j.address, 9u);
  ASSERT_EQ(j.count, 2);
  EXPECT_EQ(j.bufs[0].Size, 1024u);
  EXPECT_EQ(j.bufs[0].DataPtr, a);
  EXPECT_EQ(j.bufs[1].DataPtr, b);
  Complete();

  LDD_SDHC_TCardInfo info;
  ASSERT_EQ(SDHC1_GetCardInfo(dev_, &info), ERR_OK);
  EXPECT_EQ(fb.begun.back().work, sd::Work::CardInfo);
  EXPECT_EQ(fb.begun.back().info, &info);
  Complete();
  ASSERT_EQ(SDHC1_SetDataWidth(dev_, LDD_SDHC_CARD_DATA_WIDTH_4_BIT), ERR_OK);
  EXPECT_EQ(fb.begun.back().work, sd::Work::Width);
  EXPECT_EQ(fb.begun.back().width, 4);
  Complete();
  ASSERT_EQ(SDHC1_SetDataWidth(dev_, LDD_SDHC_CARD_DATA_WIDTH_1_BIT), ERR_OK);
  EXPECT_EQ(fb.begun.back().width, 1);
  Complete();
  ASSERT_EQ(SDHC1_SelectCard(dev_, SDHC1_CARD_ID), ERR_OK);
  EXPECT_EQ(fb.begun.back().work, sd::Work::Select);
  Complete();
  // A card not identified since the last reset cannot be selected.
  fb.detected = false;
  EXPECT_EQ(SDHC1_SelectCard(dev_, SDHC1_CARD_ID), ERR_PARAM_ID);
  EXPECT_FALSE(fb.pending);
}

// The clock decision by frequency: at or above the default-speed limit the
// card's timing is switched first (work), unless it already runs at it.
TEST_F(Sdhc1CoreTest, BusClockDecision) {
  struct Case {
    SDHC1_TBusClock clock;
    bool highSpeedTiming;
    bool clockSettles;
    bool switchesTiming;
    LDD_SDHC_TError error; // of a change done inside the call
  };
  const Case cases[] = {
      {SDHC1_BUS_CLOCK_374_4914286kHz, false, true, false, LDD_SDHC_ERR_OK},
      {SDHC1_BUS_CLOCK_10_48576MHz, false, true, false, LDD_SDHC_ERR_OK},
      {SDHC1_BUS_CLOCK_10_48576MHz, true, true, false, LDD_SDHC_ERR_OK},
      {SDHC1_BUS_CLOCK_41_94304MHz, false, true, true, LDD_SDHC_ERR_OK},
      {SDHC1_BUS_CLOCK_41_94304MHz, true, true, false, LDD_SDHC_ERR_OK},
      {SDHC1_BUS_CLOCK_10_48576MHz, false, false, false, LDD_SDHC_ERR_INTERNAL_FAILURE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "clock " << int(c.clock) << " hs " << c.highSpeedTiming);
    fb.highSpeed = c.highSpeedTiming;
    fb.clockResult = c.clockSettles;
    fb.clocks.clear();
    const size_t begun = fb.begun.size();
    const unsigned events = ev.finished;
    ASSERT_EQ(SDHC1_SelectBusClock(dev_, c.clock), ERR_OK);
    if (c.switchesTiming) {
      ASSERT_EQ(fb.begun.size(), begun + 1);
      EXPECT_EQ(fb.begun.back().work, sd::Work::HighSpeed);
      EXPECT_TRUE(fb.clocks.empty());
      EXPECT_EQ(ev.finished, events);
      Complete();
    } else {
      EXPECT_EQ(fb.begun.size(), begun);
      EXPECT_EQ(fb.clocks, std::vector<uint8_t>{c.clock});
      EXPECT_EQ(ev.finished, events + 1);
      EXPECT_EQ(SDHC1_GetError(dev_, nullptr), c.error);
    }
  }
}

TEST_F(Sdhc1CoreTest, DeinitAbandonsWorkWithoutAnEvent) {
  ASSERT_EQ(SDHC1_DetectCards(dev_), ERR_OK);
  SDHC1_Deinit(dev_);
  EXPECT_EQ(fb.closes, 1);
  EXPECT_EQ(ev.finished, 0u);
  EXPECT_EQ(SDHC1_DetectCards(dev_), ERR_DISABLED);
  SDHC1_Deinit(dev_); // already stopped
  EXPECT_EQ(fb.closes, 1);
  dev_ = SDHC1_Init(kUser);
  ASSERT_NE(dev_, nullptr);
  Complete();
  EXPECT_EQ(SDHC1_DetectCards(dev_), ERR_OK);
  Complete();
}

namespace {
bool held;
std::vector<std::string> contractFailures;
} // namespace

TEST_F(Sdhc1CoreTest, Contract) {
  const sdhc1_contract::Target t{
      dev_, [] { return ev.finished; }, [] { held = true; },
      [] {
        held = false;
        if (!fb.pending)
          return false;
        Complete();
        return true;
      }};
  contractFailures.clear();
  const unsigned failed =
      sdhc1_contract::Run(t, [](const char *what) { contractFailures.push_back(what); });
  EXPECT_EQ(failed, 0u) << testing::PrintToString(contractFailures);
  EXPECT_EQ(fb.closes, 1);
}
