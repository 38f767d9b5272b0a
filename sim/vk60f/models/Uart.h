/* UART5: 8-bit registers; the baud rate from SBR, BRFA and the bus clock;
   one-entry transmit and receive buffers (PFIFO tells the sizes); the S1
   flags and their clearing by reading S1 then D; the status and error
   interrupt lines, level-sensitive. Its pins meet a terminal at 38400 8N1:
   a frame the terminal would not read as sent (another rate beyond the
   receivers' tolerance, another format) is resampled as the terminal's
   receiver sees it, and so is the terminal's input at the UART's rate. */
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Block.h"
#include "Clocks.h"
#include "Gpio.h"

namespace vk60f {

/* A receiver sampling a line at its own bit rate: frames go in as level
   sequences, characters come out (8 or 9 data bits, the stop bit checked). */
class LineDecoder {
public:
  struct Char {
    uint16_t data;
    bool framingError;
    double at; /* time of the stop bit's sample */
  };
  /* A frame of BITS (start bit first), each BIT_LEN long, from START. */
  void AddFrame(double start, double bitLen, const std::vector<bool> &bits);
  /* The characters whose frames have passed by HORIZON. */
  std::vector<Char> Until(double horizon, double bitLen, unsigned dataBits);
  /* When the next character could be complete; infinity for none in sight. */
  double NextDue(double bitLen, unsigned dataBits) const;
  void Clear();

private:
  bool Level(double t) const;
  /* The first high-to-low change after T, or infinity. */
  double FallingAfter(double t) const;

  std::deque<std::pair<double, bool>> changes_; /* level from each time on */
  double searchFrom_ = 0;
};

class Uart final : public Block {
public:
  static constexpr uint32_t kTerminalBaud = 38400;
  /* The mismatch a receiver sampling mid-bit tolerates over a 10-bit frame. */
  static constexpr double kTolerance = 0.045;

  /* Its placement's interrupt lines: status, then error. */
  Uart(Board &board, const Placement &place, const Clocks &clocks, const Gpio &gpio);
  bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) override;
  bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) override;
  uint64_t Advance(uint64_t now) override;
  void Reset() override;

  void SetSink(std::function<void(uint8_t)> sink) { sink_ = std::move(sink); }
  /* Characters from the terminal, onto the wire. */
  void Send(const uint8_t *data, size_t n);

  /* The programmed baud rate (0 while the generator is off). */
  double Baud() const;
  bool BaudOk() const;

  uint64_t wireCount() const { return wire_.size() + (rxFrameActive_ ? 1 : 0); }
  uint64_t received = 0, sent = 0;
  uint32_t overruns = 0, framing = 0, txLost = 0;

private:
  struct RxEntry {
    uint16_t data;
    bool fe, pf;
  };
  double BitCycles(double baud) const;
  unsigned DataBits() const; /* bits after the start bit, parity included, before the stop bit */
  bool EightN1() const;
  std::vector<bool> FrameBits(uint16_t data) const;
  void TryLoadTx(uint64_t at);
  void FinishTx(uint64_t at);
  void StartRxFrame(uint64_t at);
  void FinishRxFrame(uint64_t at);
  void Receive(uint16_t data, bool fe, uint64_t at);
  void DecodeTx(double horizon);
  void DecodeRx(double horizon);
  void UpdateIrqs();
  void CheckBaud();
  uint8_t S1() const;
  bool Tdre() const;
  bool Tc() const;
  bool Rdrf() const;

  /* PTE8 (transmit) and PTE9 (receive) in their UART5 function (mux 3). */
  bool PinOk(unsigned pin);

  const Gpio &gpio_;
  std::function<void(uint8_t)> sink_;

  // Registers.
  uint8_t bdh_, bdl_, c1_, c2_, c3_, c4_, c5_, ma1_, ma2_, modem_, ir_, s2_;
  uint8_t bdhBuffered_;
  uint8_t pfifo_, cfifo_, sfifoFlags_, twfifo_, rwfifo_;
  bool or_ = false, nf_ = false, fe_ = false, pf_ = false, idle_ = false;
  uint8_t armed_ = 0; /* S1 flags seen set by the last S1 read, cleared by reading D */
  uint16_t lastData_ = 0;

  // Transmitter.
  std::optional<uint16_t> txBuf_;
  bool shifting_ = false, preamble_ = false;
  uint16_t shiftData_ = 0;
  bool shiftExact_ = true;
  bool shiftOnPin_ = true; /* the transmit pin carries the frame */
  uint64_t shiftEnd_ = 0;

  // Receiver and the wire from the terminal.
  std::deque<RxEntry> rxBuf_;
  std::deque<uint8_t> wire_;
  bool rxFrameActive_ = false;
  uint8_t rxFrameData_ = 0;
  bool rxFrameExact_ = true;
  bool rxFrameOnPin_ = true; /* the receive pin hears the frame */
  uint64_t rxFrameEnd_ = 0;
  uint64_t lineFreeAt_ = 0;
  bool idleArmed_ = false;
  uint64_t idleAt_ = UINT64_MAX;

  LineDecoder toTerminal_, toUart_;
  bool irqStatus_ = false, irqError_ = false;
};

} // namespace vk60f
