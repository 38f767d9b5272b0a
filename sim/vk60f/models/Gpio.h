/* Pin control (PORTA..PORTE: PCRn, the global writes, interrupt flags,
   digital filters) and the GPIO registers of ports A..E (PDOR, PSOR, PCOR,
   PTOR, PDIR, PDDR), with the board's signals on the pins: the four LEDs
   (active low) on port A and the SD slot's card-detect switch on port E
   bit 28 (to ground while a card is in). */
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Block.h"
#include "Clocks.h"

namespace vk60f {

class Gpio;

class Port final : public Block {
public:
  Port(Board &board, const Placement &place, const Clocks &clocks, Gpio &gpio, unsigned index);
  bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) override;
  bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) override;
  void Reset() override;
  uint32_t Pcr(unsigned pin) const { return pcr_[pin]; }

private:
  void SetPcr(unsigned pin, uint32_t value, uint32_t mask);
  Gpio &gpio_;
  unsigned index_;
  std::array<uint32_t, 32> pcr_{};
  uint32_t dfer_ = 0, dfcr_ = 0, dfwr_ = 0;
  bool irqNoted_ = false;
  bool nmiNoted_ = false;
};

class GpioRegs final : public Block {
public:
  GpioRegs(Board &board, const Placement &place, Gpio &gpio);
  bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) override;
  bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) override;

private:
  Gpio &gpio_;
};

class Gpio {
public:
  static constexpr unsigned kPorts = 5;
  /* LED1..LED4 on port A. */
  static constexpr unsigned kLedPins[4] = {11, 28, 29, 10};
  static constexpr unsigned kCardDetectPort = 4, kCardDetectPin = 28;

  Gpio(Board &board, const Clocks &clocks, const PartMap &map);
  std::vector<Device *> Devices();
  void Reset();

  bool LedPinHigh(unsigned led) const;
  uint32_t LedChanges(unsigned led) const { return ledChanges_[led]; }
  /* The slot's switch: closed while a card is in. */
  void SetCardSwitch(bool closed) { cardSwitch_ = closed; }
  /* The card-detect pin's level as the port's input reads it. */
  bool CardDetectPinHigh() const { return PinLevel(kCardDetectPort, kCardDetectPin); }
  /* A pin's function (PCR[MUX]) and whether it is at high drive strength (PCR[DSE]). */
  unsigned PinMux(unsigned port, unsigned pin) const;
  bool PinHighDrive(unsigned port, unsigned pin) const;

  // The GPIO registers' state, for GpioRegs.
  uint32_t pdor[kPorts] = {}, pddr[kPorts] = {};
  /* PDIR: each pin's level, 0 for a pin without its digital function. */
  uint32_t Pdir(unsigned port) const;
  /* Called after anything that may change an output. */
  void OutputsChanged();

private:
  bool PinLevel(unsigned port, unsigned pin) const;
  bool Driven(unsigned port, unsigned pin) const;

  std::array<Port, kPorts> ports_;
  GpioRegs regs_;
  bool cardSwitch_ = false;
  std::array<bool, 4> ledOutput_{}, ledLevel_{};
  std::array<uint32_t, 4> ledChanges_{};
};

} // namespace vk60f
