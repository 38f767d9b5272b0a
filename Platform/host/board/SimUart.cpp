#include "SimUart.h"

#include <cerrno>
#include <ctime>

#include <sys/prctl.h>

namespace simboard {

int Uart5Regs::ReadData() { return rdr_.exchange(-1); }

bool Uart5Regs::TakeOverrun() { return overrun_.exchange(false); }

bool Uart5Regs::WriteData(uint8_t ch) {
  int empty = -1;
  if (!tdr_.compare_exchange_strong(empty, ch)) {
    return false;
  }
  if (txWake_ != nullptr) {
    sem_post(txWake_);  // async-signal-safe: the handler may run in a signal context
  }
  return true;
}

void Uart5Regs::SetTxIrqEnabled(bool on) {
  tie_.store(on);
  if (on && TxEmpty()) {
    pend_();
  }
}

void Uart5Regs::Reset() {
  rdr_.store(-1);
  overrun_.store(false);
  tdr_.store(-1);
  tie_.store(false);
  overruns_.store(0);
}

bool Uart5Regs::Receive(uint8_t ch) {
  int empty = -1;
  const bool stored = rdr_.compare_exchange_strong(empty, ch);
  if (!stored) {
    // The driver has not read the previous character: this one is lost.
    overrun_.store(true);
    overruns_.fetch_add(1);
  }
  pend_();
  return stored;
}

std::optional<uint8_t> Uart5Regs::StartTransmit() {
  const int ch = tdr_.exchange(-1);
  if (ch < 0) {
    return std::nullopt;
  }
  if (tie_.load()) {
    pend_();  // transmit register empty again: the driver may load the next character
  }
  return static_cast<uint8_t>(ch);
}

namespace {

using Clock = std::chrono::steady_clock;

/* Next character slot of a line: one character time after the previous one.
   A thread that woke a little late catches up within two characters, so the
   average rate stays the line rate; after a longer pause the line restarts
   from now rather than sending a burst faster than the line could. */
Clock::time_point NextSlot(Clock::time_point last) {
  const auto now = Clock::now();
  if (last + 2 * SerialLine::kCharTime < now) {
    last = now;
  }
  return last + SerialLine::kCharTime;
}

void SleepUntil(Clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000LL);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000LL);
  // steady_clock is CLOCK_MONOTONIC with libstdc++ on Linux.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void FineTimerSlack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

}  // namespace

SerialLine::SerialLine(Uart5Regs &regs, Sink sink) : regs_(regs), sink_(std::move(sink)) {
  sem_init(&txWake_, 0, 0);
  regs_.SetTxWake(&txWake_);
  rx_ = std::thread([this] { RxLoop(); });
  tx_ = std::thread([this] { TxLoop(); });
}

SerialLine::~SerialLine() {
  Stop();
  regs_.SetTxWake(nullptr);
  sem_destroy(&txWake_);
}

void SerialLine::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) {
      return;
    }
    stop_ = true;
  }
  cv_.notify_all();
  sem_post(&txWake_);
  if (rx_.joinable()) {
    rx_.join();
  }
  if (tx_.joinable()) {
    tx_.join();
  }
}

void SerialLine::Feed(const uint8_t *data, size_t n) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    wire_.insert(wire_.end(), data, data + n);
  }
  cv_.notify_all();
}

SerialLineStats SerialLine::Stats() const {
  SerialLineStats s{};
  {
    std::lock_guard<std::mutex> lock(mu_);
    s.rxWire = wire_.size();
  }
  s.rxReceived = rxReceived_.load();
  s.txSent = txSent_.load();
  s.overruns = regs_.Overruns();
  return s;
}

void SerialLine::RxLoop() {
  FineTimerSlack();
  auto last = Clock::now();
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !wire_.empty(); });
    if (stop_) {
      return;
    }
    // The character at the head of the wire is being received: it reaches
    // the receive register one character time later.
    const uint8_t ch = wire_.front();
    lock.unlock();
    last = NextSlot(last);
    SleepUntil(last);
    regs_.Receive(ch);
    rxReceived_.fetch_add(1);
    lock.lock();
    wire_.pop_front();
  }
}

void SerialLine::TxLoop() {
  FineTimerSlack();
  auto last = Clock::now();
  for (;;) {
    while (sem_wait(&txWake_) != 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) {
        return;
      }
    }
    // The shifter takes the character at once, so the driver can load the
    // next one while this one is on the line.
    const auto ch = regs_.StartTransmit();
    if (!ch) {
      continue;
    }
    last = NextSlot(last);
    SleepUntil(last);
    sink_(*ch);
    txSent_.fetch_add(1);
  }
}

}  // namespace simboard
