/* AS1's rings over the UART5 model: results of the driver operations, lost
   characters, transmit order, and the line's pacing and overflow. */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AS1.h"
#include "Cpu.h"
#include "SimBoardDevices.h"

extern "C" void FakeCpu_LosePends(int n); // fake_cpu.cpp

namespace {

using simboard::Uart5;

class SerialDriver : public ::testing::Test {
protected:
  void SetUp() override { AS1_Init(); }
  void TearDown() override { AS1_Init(); }

  static void Arrive(const std::string &s) {
    for (char c : s) {
      Uart5().Receive(static_cast<uint8_t>(c));
    }
  }
  /* Every character the transmitter takes, in order, until the line idles. */
  static std::string Drain() {
    std::string out;
    while (auto ch = Uart5().StartTransmit()) {
      out += static_cast<char>(*ch);
    }
    return out;
  }
};

TEST_F(SerialDriver, EmptyInputRingLeavesCharacterUntouched) {
  AS1_TComData ch = 0x5a;
  EXPECT_EQ(AS1_RecvChar(&ch), ERR_RXEMPTY);
  EXPECT_EQ(ch, 0x5a);
  EXPECT_EQ(AS1_GetCharsInRxBuf(), 0);
}

TEST_F(SerialDriver, ReceivedCharactersComeOutInOrder) {
  Arrive("help\r");
  EXPECT_EQ(AS1_GetCharsInRxBuf(), 5);
  std::string got;
  AS1_TComData ch = 0;
  while (AS1_RecvChar(&ch) == ERR_OK) {
    got += static_cast<char>(ch);
  }
  EXPECT_EQ(got, "help\r");
  EXPECT_EQ(AS1_RecvChar(&ch), ERR_RXEMPTY);
}

TEST_F(SerialDriver, FullInputRingLosesTheSixtyFifthAndReportsItOnce) {
  std::string sent;
  for (int i = 0; i < 65; ++i) {
    sent += static_cast<char>('0' + i % 64);
  }
  Arrive(sent);
  EXPECT_EQ(AS1_GetCharsInRxBuf(), 64);
  EXPECT_EQ(simboard::InputRingDrops(), 1U);

  AS1_TComData ch = 0;
  // The first read after the loss reports it, with a valid character.
  EXPECT_EQ(AS1_RecvChar(&ch), ERR_COMMON);
  EXPECT_EQ(ch, '0');
  std::string rest;
  uint8_t res;
  while ((res = AS1_RecvChar(&ch)) == ERR_OK) {
    rest += static_cast<char>(ch);
  }
  EXPECT_EQ(res, ERR_RXEMPTY);
  EXPECT_EQ(rest, sent.substr(1, 63));
}

TEST_F(SerialDriver, OverrunWhileMaskedLosesTheSecondCharacter) {
  __disable_irq(); // the interrupt cannot empty the receive register
  Arrive("xy");
  EXPECT_EQ(AS1_GetCharsInRxBuf(), 0);
  __enable_irq();
  EXPECT_EQ(Uart5().Overruns(), 1U);
  AS1_TComData ch = 0;
  EXPECT_EQ(AS1_RecvChar(&ch), ERR_COMMON);
  EXPECT_EQ(ch, 'x');
  EXPECT_EQ(AS1_RecvChar(&ch), ERR_RXEMPTY);
  Arrive("z");
  EXPECT_EQ(AS1_RecvChar(&ch), ERR_OK); // the loss was reported once
  EXPECT_EQ(ch, 'z');
}

TEST_F(SerialDriver, StoppedTransmitterFillsTheOutputRing) {
  // The first character moves on into the transmit register at once; the
  // ring then takes 64 more.
  for (int i = 0; i < 65; ++i) {
    ASSERT_EQ(AS1_SendChar(static_cast<uint8_t>('A' + i % 26)), ERR_OK) << i;
  }
  EXPECT_EQ(AS1_GetCharsInTxBuf(), 64);
  EXPECT_EQ(AS1_SendChar('!'), ERR_TXFULL);
  EXPECT_EQ(AS1_GetCharsInTxBuf(), 64);

  const std::string out = Drain();
  ASSERT_EQ(out.size(), 65U);
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i], static_cast<char>('A' + i % 26)) << i;
  }
  EXPECT_EQ(AS1_GetCharsInTxBuf(), 0);
  EXPECT_FALSE(Uart5().TxIrqEnabled()); // the line went idle

  // An idle line starts again with the next character.
  EXPECT_EQ(AS1_SendChar('k'), ERR_OK);
  EXPECT_EQ(Drain(), "k");
}

TEST_F(SerialDriver, CharactersQueuedWhileMaskedLeaveAfterUnmasking) {
  __disable_irq();
  EXPECT_EQ(AS1_SendChar('a'), ERR_OK);
  EXPECT_EQ(AS1_SendChar('b'), ERR_OK);
  EXPECT_TRUE(Uart5().TxEmpty()); // nothing moves while interrupts are masked
  __enable_irq();
  EXPECT_EQ(Drain(), "ab");
}

/* The line threads at 38400 baud. */
class SerialLineTest : public SerialDriver {
protected:
  void SetUp() override {
    SerialDriver::SetUp();
    line = std::make_unique<simboard::SerialLine>(Uart5(), [this](uint8_t c) {
      std::lock_guard<std::mutex> lock(mu);
      out += static_cast<char>(c);
      cv.notify_all();
    });
  }
  void TearDown() override {
    line.reset();
    SerialDriver::TearDown();
  }
  /* Waits (bounded only against a hang) until the wire is empty. */
  void WaitWireEmpty() {
    for (int i = 0; i < 2000 && line->Stats().rxWire != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(line->Stats().rxWire, 0U);
  }

  std::mutex mu;
  std::condition_variable cv;
  std::string out;
  std::unique_ptr<simboard::SerialLine> line;
};

TEST_F(SerialLineTest, BurstLongerThanTheInputRingLosesTheExcess) {
  std::string burst;
  for (int i = 0; i < 200; ++i) {
    burst += static_cast<char>('a' + i % 26);
  }
  line->Feed(reinterpret_cast<const uint8_t *>(burst.data()), burst.size());
  WaitWireEmpty();
  const auto st = line->Stats();
  EXPECT_EQ(st.rxReceived, 200U);
  EXPECT_EQ(AS1_GetCharsInRxBuf(), 64);
  EXPECT_EQ(simboard::InputRingDrops() + st.overruns, 136U);

  std::string got;
  AS1_TComData ch = 0;
  EXPECT_EQ(AS1_RecvChar(&ch), ERR_COMMON);
  got += static_cast<char>(ch);
  while (AS1_RecvChar(&ch) == ERR_OK) {
    got += static_cast<char>(ch);
  }
  EXPECT_EQ(got, burst.substr(0, 64));
}

TEST_F(SerialLineTest, LostInterruptRequestsAreRaisedAgain) {
  // The request is level-sensitive: it stands until the driver has served
  // the UART, so requests that never reach the core cost time, not data.
  FakeCpu_LosePends(1);
  line->Feed(reinterpret_cast<const uint8_t *>("r"), 1);
  for (int i = 0; i < 2000 && AS1_GetCharsInRxBuf() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  AS1_TComData ch = 0;
  EXPECT_EQ(AS1_RecvChar(&ch), ERR_OK);
  EXPECT_EQ(ch, 'r');

  FakeCpu_LosePends(3);
  for (char c : std::string("tx")) {
    ASSERT_EQ(AS1_SendChar(static_cast<uint8_t>(c)), ERR_OK);
  }
  std::unique_lock<std::mutex> lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return out.size() >= 2; }));
  EXPECT_EQ(out, "tx");
}

TEST_F(SerialLineTest, OutputKeepsOrderAndTakesTheLineTime) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += static_cast<char>(' ' + i % 95);
  }
  const auto start = std::chrono::steady_clock::now();
  for (char c : text) {
    while (AS1_SendChar(static_cast<uint8_t>(c)) == ERR_TXFULL) {
      std::this_thread::yield();
    }
  }
  std::unique_lock<std::mutex> lock(mu);
  ASSERT_TRUE(
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return out.size() >= text.size(); }));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(out, text);
  EXPECT_EQ(line->Stats().txSent, 200U);
  // The model never sends faster than the line (it may catch up two
  // characters after a late wake-up): a lower bound, which host load can
  // only lengthen.
  EXPECT_GE(elapsed, 197 * simboard::SerialLine::kCharTime);
}

} // namespace

namespace {

/* A busy-wait must not run ahead of a transmitter that the host runs late:
   the register counts as late once it has held a character for more than
   two character times, and not once the front end has stopped reading. */
TEST(UartRegs, TransmitterLateOnlyWhileTheRegisterWaitsForTheShifter) {
  simboard::Uart5Regs regs([] {});
  const int64_t t0 = simboard::Uart5Regs::NowNs();
  EXPECT_FALSE(regs.TransmitterLate(t0 + 10'000'000)) << "empty register";
  ASSERT_TRUE(regs.WriteData('x'));
  const int64_t loaded = simboard::Uart5Regs::NowNs();
  EXPECT_FALSE(regs.TransmitterLate(loaded + 100'000)) << "within a character time";
  EXPECT_TRUE(regs.TransmitterLate(loaded + 1'000'000));
  regs.SetLineBlocked(true);
  const int64_t blocked = simboard::Uart5Regs::NowNs();
  EXPECT_TRUE(regs.TransmitterLate(blocked + 1'000'000)) << "front end slow for a moment";
  EXPECT_FALSE(regs.TransmitterLate(blocked + 60'000'000)) << "front end not reading";
  regs.SetLineBlocked(false);
  ASSERT_TRUE(regs.StartTransmit().has_value());
  EXPECT_FALSE(regs.TransmitterLate(loaded + 1'000'000)) << "shifter took it";
}

} // namespace
