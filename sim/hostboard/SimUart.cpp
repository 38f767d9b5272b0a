#include "SimUart.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace simboard {

int Uart5Regs::ReadData() { return rdr_.exchange(-1); }

bool Uart5Regs::TakeOverrun() { return overrun_.exchange(false); }

int64_t Uart5Regs::NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t); // async-signal-safe
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

bool Uart5Regs::WriteData(uint8_t ch) {
  tdrSinceNs_.store(NowNs());
  int empty = -1;
  if (!tdr_.compare_exchange_strong(empty, ch)) {
    return false;
  }
  if (txWake_ != nullptr) {
    sem_post(txWake_); // async-signal-safe: the handler may run in a signal context
  }
  return true;
}

void Uart5Regs::Request() {
  pend_();
  if (requestWake_ != nullptr) {
    sem_post(requestWake_); // async-signal-safe
  }
}

void Uart5Regs::SetTxIrqEnabled(bool on) {
  tie_.store(on);
  if (on && TxEmpty()) {
    Request();
  }
}

void Uart5Regs::Reset() {
  rdr_.store(-1);
  overrun_.store(false);
  tdr_.store(-1);
  tie_.store(false);
  rxOn_.store(false);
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
  Request();
  return stored;
}

std::optional<uint8_t> Uart5Regs::StartTransmit() {
  const int ch = tdr_.exchange(-1);
  if (ch < 0) {
    return std::nullopt;
  }
  if (tie_.load()) {
    Request(); // transmit register empty again: the driver may load the next character
  }
  return static_cast<uint8_t>(ch);
}

namespace {

using Clock = std::chrono::steady_clock;

/* Next character slot of a line: one character time after the previous one.
   A line thread that the host woke late catches up by up to eight
   characters (2 ms), so host scheduling jitter neither lowers the average
   rate nor stalls the board's output; after a longer pause the line restarts
   from now rather than sending a long burst faster than the line could. */
constexpr int kCatchUpChars = 8;

Clock::time_point NextSlot(Clock::time_point last) {
  const auto now = Clock::now();
  if (last + kCatchUpChars * SerialLine::kCharTime < now) {
    last = now;
  }
  return last + SerialLine::kCharTime;
}

void SleepUntil(Clock::time_point t) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000LL);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000LL);
  // steady_clock is CLOCK_MONOTONIC with libstdc++ on Linux.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

/* The line threads keep the line's time: fine timer slack, and a real-time
   priority where the host allows it (they sleep nearly all the time, so they
   take little from anyone, but wake on time even on a busy host). */
void FineTimerSlack() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  sched_param p{};
  p.sched_priority = 1;
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
}

} // namespace

SerialLine::SerialLine(Uart5Regs &regs, Sink sink) : regs_(regs), sink_(std::move(sink)) {
  sem_init(&txWake_, 0, 0);
  sem_init(&requestWake_, 0, 0);
  regs_.SetTxWake(&txWake_);
  regs_.SetRequestWake(&requestWake_);
  rx_ = std::thread([this] { RxLoop(); });
  tx_ = std::thread([this] { TxLoop(); });
  request_ = std::thread([this] { RequestLoop(); });
}

SerialLine::~SerialLine() {
  Stop();
  regs_.SetTxWake(nullptr);
  regs_.SetRequestWake(nullptr);
  sem_destroy(&txWake_);
  sem_destroy(&requestWake_);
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
  stopRequests_.store(true);
  sem_post(&requestWake_);
  if (rx_.joinable()) {
    rx_.join();
  }
  if (tx_.joinable()) {
    tx_.join();
  }
  if (request_.joinable()) {
    request_.join();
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
  s.txShifting = txShifting_.load();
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
    // The wire holds the next character while the previous one still sits in
    // the receive register: a host thread of the board that the host runs
    // late delays characters instead of losing them. The input ring still
    // overflows when the shell does not read it in time, as on the board.
    // Until the driver has set itself up the wire holds its characters too:
    // its initialisation empties the receive register, so a character
    // received before it (input piped in at start-up) would be lost.
    while ((regs_.RxFull() || !regs_.ReceiverEnabled()) && !stopRequests_.load()) {
      SleepUntil(Clock::now() + std::chrono::microseconds(20));
    }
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
    txShifting_.store(true);
    const auto ch = regs_.StartTransmit();
    if (!ch) {
      txShifting_.store(false);
      continue;
    }
    last = NextSlot(last);
    SleepUntil(last);
    regs_.SetLineBlocked(true);
    sink_(*ch);
    regs_.SetLineBlocked(false);
    txSent_.fetch_add(1);
    txShifting_.store(false);
  }
}

void SerialLine::RequestLoop() {
  FineTimerSlack();
  // The driver answers a request within microseconds; one that still stands
  // after this long was held off or lost and is raised again, less often the
  // longer it stands (a board with interrupts masked for good costs little).
  constexpr std::chrono::microseconds kFirstRetry{100};
  constexpr std::chrono::microseconds kLongestRetry{10000};
  for (;;) {
    while (sem_wait(&requestWake_) != 0 && errno == EINTR) {
    }
    if (stopRequests_.load()) {
      return;
    }
    auto retry = kFirstRetry;
    while (!stopRequests_.load()) {
      SleepUntil(Clock::now() + retry);
      if (!regs_.RequestActive()) {
        break;
      }
      regs_.Request();
      // Requests raised meanwhile are this same one.
      while (sem_trywait(&requestWake_) == 0) {
      }
      retry = std::min(retry * 2, kLongestRetry);
    }
  }
}

} // namespace simboard
