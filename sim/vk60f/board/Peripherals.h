/* The peripheral models of the virtual K60F, built together over the core's
   Board: what the core maps into its memory map, the clocks the firmware has
   reached, and what the program's front ends and control interface read and
   switch (LEDs, card-detect pin, UART5's line, the SD slot).

   Not modelled: DMA (the SDHC refuses a DMA transfer), break characters,
   pin interrupts, the MPU's access checks, OSC1 and PLL1, the 32 kHz RTC
   oscillator, ADMA, the ISO-7816 registers; time is the core's (one
   instruction, one cycle: no flash wait states), so a sequence with a
   window (the watchdog's unlock) has more margin here than on the part.

   Not thread-safe: every call, Device accesses included, is made from the
   core's thread (between slices); the program hands input characters and
   control requests over to that thread. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BlockStore.h"
#include "Device.h"
#include "SdCard.h"
#include "SdControl.h"

namespace vk60f {

class Wdog;
class Clocks;
class SystemBlocks;
class Gpio;
class Uart;
class Sdhc;
struct SdhcSettings;

/* UART5's line, as the control interface reports it. */
struct UartCounters {
  uint64_t wire = 0;     /* characters sent towards the board, not yet received */
  uint64_t received = 0; /* characters that reached the receive data register */
  uint64_t sent = 0;     /* characters the transmitter finished sending */
  uint32_t overruns = 0; /* characters lost: the receive register was still full */
  uint32_t framing = 0;  /* characters received with a framing error */
  bool baudOk = true;    /* the programmed divisor gives 38400 baud within tolerance */
};

/* The SD controller's traffic, as every board's slot counts it. */
using SdCounters = simsd::SlotCounters;

class Peripherals {
public:
  /* While they are built the models call only Board::Now and SetIrq (their
     lines start low). */
  explicit Peripherals(Board &board);
  ~Peripherals();
  Peripherals(const Peripherals &) = delete;
  Peripherals &operator=(const Peripherals &) = delete;

  /* Every model, for the core's memory map (no two overlap). */
  const std::vector<Device *> &Devices() const { return devices_; }
  /* The system reset (power-on, SYSRESETREQ, watchdog): every model back to
     its reset values; the card in the slot and the line's counters stay. */
  void Reset();
  /* Advances every model to NOW; the earliest next event of any, UINT64_MAX
     for none (the same as calling each Device's Advance). */
  uint64_t Advance(uint64_t now);

  /* Clocks from the MCG/OSC state and SIM's dividers, in Hz. */
  uint32_t CoreHz() const;
  uint32_t BusHz() const;
  uint32_t FlexBusHz() const;
  uint32_t FlashHz() const;

  /* LEDs: index 0..3 for LED1..LED4 (port A bits 11, 28, 29, 10). The pin
     level as driven (lit while low), and its level changes since the pin
     became a GPIO output. */
  bool LedPinHigh(unsigned led) const;
  uint32_t LedChanges(unsigned led) const;
  /* The card-detect input (port E bit 28) as the firmware reads it: low
     while a card is in; an empty slot reads high once the pull-up is on. */
  bool CardDetectPinHigh() const;

  /* UART5's line. The sink receives each character as a terminal at 38400
     8N1 reads it, when its stop bit has left the pin (garbled when the
     divisor is wrong). It is called on the core's thread: it must not block. */
  void SetUartSink(std::function<void(uint8_t)> sink);
  /* Characters a terminal at 38400 8N1 sends: they reach the receiver one
     character time apart. */
  void UartSend(const uint8_t *data, size_t n);
  UartCounters UartStats() const;

  /* The SD slot. A card over STORE is loaded into the holder (any card there
     is pulled out first; the slot is left empty), then inserted. */
  void LoadCard(std::unique_ptr<simsd::BlockStore> store, const simsd::CardConfig &config);
  void UnloadCard();
  /* Puts the loaded card into the slot (it powers up idle); false when none is loaded. */
  bool InsertCard();
  /* Pulls the card out: it loses power; a transfer in flight fails. */
  void RemoveCard();
  bool CardInSlot() const;
  /* The card model in the holder, or null. */
  simsd::SdCard *Card();
  /* Bus and programming times (on by default); off, card work completes at once. */
  void SetSdTiming(bool on);
  bool SdTiming() const;
  /* One "sd ..." control command (timing, counters, faults); the reply or an
     error text into *reply. False for an unknown or malformed command. */
  bool SdControl(const std::string &line, std::string *reply);
  SdCounters SdStats() const;
  /* The SD controller's readings of its unsure points and its faults
     (from the environment at start: SdhcSettings::FromEnvironment). */
  void SetSdhcSettings(const SdhcSettings &settings);
  /* The SD clock the controller drives (0 while off) and the bus width. */
  uint32_t SdClockHz() const;
  unsigned SdBusWidth() const;

private:
  Board &board_;
  std::unique_ptr<Clocks> clocks_;
  std::unique_ptr<Wdog> wdog_;
  std::unique_ptr<SystemBlocks> system_;
  std::unique_ptr<Gpio> gpio_;
  std::unique_ptr<Uart> uart_;
  std::unique_ptr<Sdhc> sdhc_;
  std::vector<Device *> devices_;
};

} // namespace vk60f
