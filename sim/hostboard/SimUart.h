/* UART5 of the simulated board (host only).
   Uart5Regs is the register model the serial driver's interrupt sees: a receive
   data register with its full and overrun flags, a transmit data register with
   its empty flag and the transmit interrupt enable. It is pure logic; every
   change the driver must react to pends the UART5 interrupt through `pend`.
   SerialLine moves characters between the registers and a front end at the
   line rate (38400 baud 8N1: 10 bits, about 260 us a character) in two host
   threads. Like the board's UART, its interrupt request is level-sensitive:
   a third thread asserts it again while the condition that raised it lasts
   (a character waiting, an overrun, room to send with the interrupt on), so
   a request held off by masked interrupts or lost on the way is raised again. */
#ifndef SIMUART_H_
#define SIMUART_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <semaphore.h>

namespace simboard {

class Uart5Regs {
public:
  using PendFn = void (*)();
  constexpr explicit Uart5Regs(PendFn pend) : pend_(pend) {}

  /* Driver side; called by the interrupt handler or by task code with
     interrupts masked. They use no locks and little stack. */
  int ReadData();     /* received character, or -1 when the register is empty */
  bool TakeOverrun(); /* overrun flag, cleared by the read */
  bool TxEmpty() const { return tdr_.load() < 0; }
  bool RxFull() const { return rdr_.load() >= 0; }
  bool WriteData(uint8_t ch);    /* loads the transmit register; false when it is full */
  void SetTxIrqEnabled(bool on); /* enabling with an empty transmit register pends the interrupt */
  bool TxIrqEnabled() const { return tie_.load(); }
  void Reset(); /* registers empty, flags and counter clear, transmit interrupt off, receiver off */
  /* The driver is set up to take characters (the end of its initialisation). */
  void EnableReceiver() { rxOn_.store(true); }
  bool ReceiverEnabled() const { return rxOn_.load(); }

  /* Line side; called by the line threads (or by unit tests directly). */
  bool Receive(uint8_t ch);               /* a character arrives; false when it overran */
  std::optional<uint8_t> StartTransmit(); /* the shifter takes the transmit register */
  /* Wakes the transmitter when the driver loads a character. Set once before use. */
  void SetTxWake(sem_t *wake) { txWake_ = wake; }
  /* Posted whenever the interrupt is requested. Set once before use. */
  void SetRequestWake(sem_t *wake) { requestWake_ = wake; }
  /* The condition of the interrupt request: the driver has something to do. */
  bool RequestActive() const {
    return rdr_.load() >= 0 || overrun_.load() || (tie_.load() && tdr_.load() < 0);
  }
  /* Raises the interrupt request. */
  void Request();

  uint32_t Overruns() const { return overruns_.load(); }

  /* The line thread is handing a character to the front end, which may block
     (a reader that does not read); set by the line side around that call. */
  void SetLineBlocked(bool on) { lineBlockedSinceNs_.store(on ? NowNs() : 0); }
  /* The transmit register has held a character for longer than the shifter
     needs to take it: the host has not run the line thread on time. A front
     end that has not taken a character for kReaderStuckNs does not read:
     then the board goes on as a board whose terminal does not listen. */
  bool TransmitterLate(int64_t nowNs) const {
    const int64_t blockedSince = lineBlockedSinceNs_.load();
    return tdr_.load() >= 0 && (blockedSince == 0 || nowNs - blockedSince < kReaderStuckNs) &&
           nowNs - tdrSinceNs_.load() > kLateNs;
  }
  /* Host monotonic time in nanoseconds, the clock of TransmitterLate. */
  static int64_t NowNs();

private:
  /* Two character times: the shifter takes the register at the latest one
     character time after it was loaded. */
  static constexpr int64_t kLateNs = 521'000;
  static constexpr int64_t kReaderStuckNs = 50'000'000;
  PendFn pend_;
  sem_t *txWake_ = nullptr;
  sem_t *requestWake_ = nullptr;
  std::atomic<int> rdr_{-1};
  std::atomic<bool> overrun_{false};
  std::atomic<int> tdr_{-1};
  std::atomic<bool> tie_{false};
  std::atomic<bool> rxOn_{false};
  std::atomic<uint32_t> overruns_{0};
  std::atomic<int64_t> tdrSinceNs_{0};
  std::atomic<int64_t> lineBlockedSinceNs_{0};
};

/* Counters of the serial line, for the control interface and tests. */
struct SerialLineStats {
  uint64_t rxWire;     /* characters waiting on the wire, not yet received */
  uint64_t rxReceived; /* characters that reached the receive register */
  uint64_t txSent;     /* characters sent out on the line */
  bool txShifting;     /* a character left the transmit register and is not yet out */
  uint32_t overruns;   /* characters lost because the receive register was full */
};

class SerialLine {
public:
  using Sink = std::function<void(uint8_t)>;
  static constexpr std::chrono::nanoseconds kCharTime{1'000'000'000LL * 10 / 38400};

  SerialLine(Uart5Regs &regs, Sink sink);
  ~SerialLine();
  SerialLine(const SerialLine &) = delete;
  SerialLine &operator=(const SerialLine &) = delete;

  /* Queues characters on the wire towards the board (a terminal typing or pasting). */
  void Feed(const uint8_t *data, size_t n);
  SerialLineStats Stats() const;
  /* Stops both threads; the destructor calls it. */
  void Stop();

private:
  void RxLoop();
  void TxLoop();
  void RequestLoop();

  Uart5Regs &regs_;
  Sink sink_;
  sem_t txWake_;
  sem_t requestWake_;
  std::atomic<bool> stopRequests_{false};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<uint8_t> wire_;
  bool stop_ = false;
  std::atomic<uint64_t> rxReceived_{0};
  std::atomic<uint64_t> txSent_{0};
  std::atomic<bool> txShifting_{false};
  std::thread rx_;
  std::thread tx_;
  std::thread request_;
};

} // namespace simboard

#endif /* SIMUART_H_ */
