// The SDHC1 controller model through its operations and events: results of
// the operations, events from the interrupt, errors, bus time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "SDHC1.h"
#include "Sdhc1Contract.h"
#include "SimCpu.h"
#include "SimSd.h"
#include "TMOUT1.h"
#include "fake_board.h"

namespace {

struct Events {
  int finished = 0;
  int inserted = -1;
  int removed = -1;
  LDD_TUserData *user = nullptr;
} ev;

int userToken;
LDD_TUserData *const kUser = reinterpret_cast<LDD_TUserData *>(&userToken);

class Sdhc1Test : public ::testing::Test {
protected:
  void SetUp() override {
    fakeboard::FreshBoard();
    simsd::LoadStore(std::make_unique<simsd::MemoryStore>(8u << 20),
                     simsd::CardConfig{.highCapacity = true});
    simsd::InsertCard();
    ev = Events{};
    dev_ = SDHC1_Init(kUser);
    ASSERT_TRUE(Finish());
  }
  void TearDown() override {
    SDHC1_Deinit(dev_);
    simsd::UnloadCard();
  }
  // Lets board time pass until the completion event (at most a second).
  bool Finish() {
    const int before = ev.finished;
    for (int ms = 0; ms < 1000 && ev.finished == before; ++ms) {
      simsd::AdvanceTime(1000);
      fakeboard::TakeInterrupts();
    }
    return ev.finished == before + 1;
  }
  void Identify() {
    ASSERT_EQ(SDHC1_DetectCards(dev_), ERR_OK);
    ASSERT_TRUE(Finish());
    ASSERT_EQ(SDHC1_SelectCard(dev_, SDHC1_CARD_ID), ERR_OK);
    ASSERT_TRUE(Finish());
  }
  LDD_TDeviceData *dev_ = nullptr;
};

} // namespace

extern "C" {
void SDHC1_OnCardInserted(LDD_TUserData *u, uint8_t id) {
  ev.user = u;
  ev.inserted = id;
}
void SDHC1_OnCardRemoved(LDD_TUserData *u, uint8_t id) {
  ev.user = u;
  ev.removed = id;
}
void SDHC1_OnFinished(LDD_TUserData *u) {
  ev.user = u;
  ++ev.finished;
}
}

TEST_F(Sdhc1Test, OperationsResultsAndEvents) {
  // Work completes only through the interrupt, and not while it is masked.
  ASSERT_EQ(SDHC1_DetectCards(dev_), ERR_OK);
  EXPECT_EQ(SDHC1_DetectCards(dev_), ERR_BUSY); // refused: no second event
  SimCpu_SetPRIMASK(1);
  simsd::AdvanceTime(10000);
  fakeboard::TakeInterrupts();
  EXPECT_EQ(ev.finished, 1); // only the reset so far
  EXPECT_EQ(SDHC1_SelectBusClock(dev_, SDHC1_BUS_CLOCK_10_48576MHz), ERR_BUSY);
  SimCpu_SetPRIMASK(0);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(ev.inserted, SDHC1_CARD_ID);
  EXPECT_EQ(ev.user, kUser);
  EXPECT_FALSE(Finish()); // exactly one event for the work

  EXPECT_EQ(SDHC1_SelectCard(dev_, 5), ERR_PARAM_ID);
  ASSERT_EQ(SDHC1_SelectCard(dev_, SDHC1_CARD_ID), ERR_OK);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(SDHC1_GetError(dev_, nullptr), LDD_SDHC_ERR_OK);

  LDD_SDHC_TCardInfo info;
  memset(&info, 0xEE, sizeof info);
  ASSERT_EQ(SDHC1_GetCardInfo(dev_, &info), ERR_OK);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(info.Type, LDD_SDHC_SD);
  EXPECT_EQ(info.BlockLength, 512);
  EXPECT_EQ(info.BlockCount, 16384u);
  EXPECT_EQ(info.Caps.DataWidths, LDD_SDHC_CARD_DATA_WIDTH_1_BIT | LDD_SDHC_CARD_DATA_WIDTH_4_BIT);
  EXPECT_TRUE(info.Caps.HighCapacity);
  EXPECT_TRUE(info.Caps.HighSpeed);
  EXPECT_EQ(info.Identity.ManufacturerId, 0x7E);
  EXPECT_EQ(info.Identity.SerialNumber, 0x12345678u);
  EXPECT_EQ(simsd::Card()->State(), simsd::CardState::Tran);

  // A clock change without a timing switch is done inside the call.
  const int before = ev.finished;
  EXPECT_EQ(SDHC1_SelectBusClock(dev_, SDHC1_BUS_CLOCK_10_48576MHz), ERR_OK);
  EXPECT_EQ(ev.finished, before + 1);
  EXPECT_EQ(simsd::BusClockHz(), SDHC1_BUS_CLOCK_HZ_1);
  EXPECT_EQ(SDHC1_SelectBusClock(dev_, 3), ERR_PARAM_RANGE);
  // The fast clock first switches the card: asynchronous.
  EXPECT_EQ(SDHC1_SelectBusClock(dev_, SDHC1_BUS_CLOCK_41_94304MHz), ERR_OK);
  EXPECT_EQ(ev.finished, before + 1);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(simsd::BusClockHz(), SDHC1_BUS_CLOCK_HZ_2);
  EXPECT_TRUE(simsd::Card()->HighSpeedActive());

  EXPECT_EQ(SDHC1_SetDataWidth(dev_, LDD_SDHC_CARD_DATA_WIDTH_8_BIT), ERR_PARAM_WIDTH);
  EXPECT_FALSE(Finish());
  ASSERT_EQ(SDHC1_SetDataWidth(dev_, LDD_SDHC_CARD_DATA_WIDTH_4_BIT), ERR_OK);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(simsd::BusWidth(), 4);

  // Transfer parameters.
  std::vector<uint8_t> buf(1024);
  LDD_SDHC_TBufferDesc d[9];
  for (auto &x : d)
    x = {512, buf.data()};
  EXPECT_EQ(SDHC1_TransferBlocks(dev_, LDD_SDHC_READ, 0, d, 0), ERR_PARAM_BUFFER_COUNT);
  EXPECT_EQ(SDHC1_TransferBlocks(dev_, LDD_SDHC_READ, 0, d, 9), ERR_PARAM_BUFFER_COUNT);
  LDD_SDHC_TBufferDesc odd = {100, buf.data()}, none = {512, nullptr};
  EXPECT_EQ(SDHC1_TransferBlocks(dev_, LDD_SDHC_READ, 0, &odd, 1), ERR_PARAM_SIZE);
  EXPECT_EQ(SDHC1_TransferBlocks(dev_, LDD_SDHC_READ, 0, &none, 1), ERR_PARAM_ADDRESS);
  EXPECT_FALSE(Finish());

  // Several blocks in one transfer, straight into the buffers.
  LDD_SDHC_TBufferDesc two = {1024, buf.data()};
  std::fill(buf.begin(), buf.end(), 0x5A);
  ASSERT_EQ(SDHC1_TransferBlocks(dev_, LDD_SDHC_WRITE, 100, &two, 1), ERR_OK);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(SDHC1_GetError(dev_, nullptr), LDD_SDHC_ERR_OK);
  std::fill(buf.begin(), buf.end(), 0);
  ASSERT_EQ(SDHC1_TransferBlocks(dev_, LDD_SDHC_READ, 100, d, 2),
            ERR_OK); // same buffer twice: block 101 last
  ASSERT_TRUE(Finish());
  EXPECT_EQ(buf[0], 0x5A);

  // Errors: out of range, with its address; reset when work starts.
  uint32_t at = 0;
  ASSERT_EQ(SDHC1_TransferBlocks(dev_, LDD_SDHC_READ, 16384, d, 1), ERR_OK);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(SDHC1_GetError(dev_, &at), LDD_SDHC_ERR_ADDRESS_OUT_OF_RANGE);
  EXPECT_EQ(at, 16384u);
  ASSERT_EQ(SDHC1_TransferBlocks(dev_, LDD_SDHC_READ, 16383, d, 1), ERR_OK);
  EXPECT_EQ(SDHC1_GetError(dev_, nullptr), LDD_SDHC_ERR_OK);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(SDHC1_GetError(dev_, nullptr), LDD_SDHC_ERR_OK);

  // Deinit: refused afterwards; work is abandoned without an event.
  ASSERT_EQ(SDHC1_TransferBlocks(dev_, LDD_SDHC_READ, 1, d, 1), ERR_OK);
  SDHC1_Deinit(dev_);
  EXPECT_FALSE(Finish());
  EXPECT_EQ(SDHC1_DetectCards(dev_), ERR_DISABLED);
  dev_ = SDHC1_Init(kUser);
  ASSERT_TRUE(Finish());
}

TEST_F(Sdhc1Test, CardThatDoesNotAnswer) {
  Identify();
  simsd::RemoveCard();
  ASSERT_EQ(SDHC1_SelectCard(dev_, SDHC1_CARD_ID), ERR_OK);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(ev.removed, SDHC1_CARD_ID);
  EXPECT_EQ(SDHC1_GetError(dev_, nullptr), LDD_SDHC_ERR_TIMEOUT);
  // Detection with an empty slot finds nothing and raises no card event.
  ev.inserted = -1;
  ASSERT_EQ(SDHC1_DetectCards(dev_), ERR_OK);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(ev.inserted, -1);
}

// Bus time follows clock and width; writes add programming time.
TEST_F(Sdhc1Test, TransferTimeFollowsClockAndWidth) {
  simsd::SetTiming(true);
  simsd::TimingParams tp;
  tp.readAccessUs = 0;
  tp.programUs = 2000;
  simsd::SetTimingParams(tp);
  Identify();
  std::vector<uint8_t> buf(512);
  LDD_SDHC_TBufferDesc d = {512, buf.data()};
  auto timeOf = [&](LDD_SDHC_TTransferOperation op) {
    const uint64_t t0 = simsd::Now();
    EXPECT_EQ(SDHC1_TransferBlocks(dev_, op, 3, &d, 1), ERR_OK);
    // step in 10 us so the completion time is seen closely
    const int before = ev.finished;
    while (ev.finished == before) {
      simsd::AdvanceTime(10);
      fakeboard::TakeInterrupts();
    }
    return simsd::Now() - t0;
  };
  ASSERT_EQ(SDHC1_SelectBusClock(dev_, SDHC1_BUS_CLOCK_10_48576MHz), ERR_OK);
  const double oneBit = static_cast<double>(timeOf(LDD_SDHC_READ));
  ASSERT_EQ(SDHC1_SetDataWidth(dev_, LDD_SDHC_CARD_DATA_WIDTH_4_BIT), ERR_OK);
  ASSERT_TRUE(Finish());
  const double fourBit = static_cast<double>(timeOf(LDD_SDHC_READ));
  const double write = static_cast<double>(timeOf(LDD_SDHC_WRITE));
  // 4114 + 112 clocks against 1042 + 112
  EXPECT_NEAR(oneBit / fourBit, 4226.0 / 1154.0, 0.2);
  EXPECT_GT(write, fourBit + 2000);
  simsd::SetTiming(false);
  EXPECT_LE(timeOf(LDD_SDHC_READ), 10u);
}

// The contract table every board's SDHC1 meets.
TEST_F(Sdhc1Test, Contract) {
  Identify();
  static std::remove_pointer_t<decltype(this)> *self;
  static std::vector<std::string> failures;
  self = this;
  failures.clear();
  const sdhc1_contract::Target t{
      dev_, [] { return static_cast<unsigned>(ev.finished); }, [] { SimCpu_SetPRIMASK(1); },
      [] {
        SimCpu_SetPRIMASK(0);
        return self->Finish();
      }};
  EXPECT_EQ(sdhc1_contract::Run(t, [](const char *what) { failures.push_back(what); }), 0u)
      << testing::PrintToString(failures);
}
