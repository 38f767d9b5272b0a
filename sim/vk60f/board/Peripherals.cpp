#include "Peripherals.h"

#include <algorithm>

#include "Clocks.h"
#include "SdControl.h"
#include "Gpio.h"
#include "K60fMap.h"
#include "Sdhc.h"
#include "SystemBlocks.h"
#include "Uart.h"
#include "Wdog.h"

namespace vk60f {

Peripherals::Peripherals(Board &board)
    : board_(board), clocks_(std::make_unique<Clocks>(board, kK60fMap)),
      wdog_(std::make_unique<Wdog>(board, kK60fMap.wdog)),
      system_(std::make_unique<SystemBlocks>(board, *clocks_, kK60fMap)),
      gpio_(std::make_unique<Gpio>(board, *clocks_, kK60fMap)),
      uart_(std::make_unique<Uart>(board, kK60fMap.uart5, *clocks_, *gpio_)),
      sdhc_(std::make_unique<Sdhc>(board, kK60fMap.sdhc, *clocks_, *gpio_)) {
  for (Device *d : clocks_->Devices())
    devices_.push_back(d);
  devices_.push_back(wdog_.get());
  for (Device *d : system_->Devices())
    devices_.push_back(d);
  for (Device *d : gpio_->Devices())
    devices_.push_back(d);
  devices_.push_back(uart_.get());
  devices_.push_back(sdhc_.get());
  std::sort(devices_.begin(), devices_.end(),
            [](const Device *a, const Device *b) { return a->Base() < b->Base(); });
}

Peripherals::~Peripherals() = default;

void Peripherals::Reset() {
  // Each group through its own reset, so that state kept outside its
  // Devices (the GPIO outputs, the LEDs) goes back too. The clocks first:
  // the others read them as they reset.
  clocks_->Reset();
  wdog_->Reset();
  system_->Reset();
  gpio_->Reset();
  uart_->Reset();
  sdhc_->Reset();
  gpio_->SetCardSwitch(sdhc_->CardInSlot());
}

uint64_t Peripherals::Advance(uint64_t now) {
  uint64_t next = UINT64_MAX;
  for (Device *d : devices_)
    next = std::min(next, d->Advance(now));
  return next;
}

uint32_t Peripherals::CoreHz() const { return clocks_->CoreHz(); }
uint32_t Peripherals::BusHz() const { return clocks_->BusHz(); }
uint32_t Peripherals::FlexBusHz() const { return clocks_->FlexBusHz(); }
uint32_t Peripherals::FlashHz() const { return clocks_->FlashHz(); }

bool Peripherals::LedPinHigh(unsigned led) const { return gpio_->LedPinHigh(led); }
uint32_t Peripherals::LedChanges(unsigned led) const { return gpio_->LedChanges(led); }
bool Peripherals::CardDetectPinHigh() const { return gpio_->CardDetectPinHigh(); }

void Peripherals::SetUartSink(std::function<void(uint8_t)> sink) {
  uart_->SetSink(std::move(sink));
}
void Peripherals::UartSend(const uint8_t *data, size_t n) { uart_->Send(data, n); }

UartCounters Peripherals::UartStats() const {
  UartCounters c;
  c.wire = uart_->wireCount();
  c.received = uart_->received;
  c.sent = uart_->sent;
  c.overruns = uart_->overruns;
  c.framing = uart_->framing;
  c.baudOk = uart_->BaudOk();
  return c;
}

void Peripherals::LoadCard(std::unique_ptr<simsd::BlockStore> store,
                           const simsd::CardConfig &config) {
  sdhc_->LoadCard(std::move(store), config);
}
void Peripherals::UnloadCard() { sdhc_->UnloadCard(); }
bool Peripherals::InsertCard() { return sdhc_->InsertCard(); }
void Peripherals::RemoveCard() { sdhc_->RemoveCard(); }
bool Peripherals::CardInSlot() const { return sdhc_->CardInSlot(); }
simsd::SdCard *Peripherals::Card() { return sdhc_->Card(); }
void Peripherals::SetSdTiming(bool on) { sdhc_->SetTiming(on); }
bool Peripherals::SdTiming() const { return sdhc_->TimingOn(); }

SdCounters Peripherals::SdStats() const { return sdhc_->Stats(); }

namespace {

/* The "sd ..." commands on this board's slot. */
class SlotControl final : public simsd::SdControlTarget {
public:
  explicit SlotControl(Sdhc &sdhc) : sdhc_(sdhc) {}
  void SetTiming(bool on) override { sdhc_.SetTiming(on); }
  simsd::SlotCounters GetCounters() override { return sdhc_.Stats(); }
  void ClearFaults() override { sdhc_.ClearFaults(); }
  void RemoveDuringTransfer(unsigned skip) override { sdhc_.RemoveDuringTransfer(skip); }
  bool HasCard() override { return sdhc_.Card() != nullptr; }
  void InjectFault(const simsd::FaultRule &rule) override { sdhc_.Card()->AddFault(rule); }

private:
  Sdhc &sdhc_;
};

} // namespace

bool Peripherals::SdControl(const std::string &line, std::string *reply) {
  SlotControl target(*sdhc_);
  return simsd::ParseSdControl(line, target, reply);
}

void Peripherals::SetSdhcSettings(const SdhcSettings &settings) { sdhc_->SetSettings(settings); }
uint32_t Peripherals::SdClockHz() const { return sdhc_->SdClockHz(); }
unsigned Peripherals::SdBusWidth() const { return sdhc_->BusWidth(); }

} // namespace vk60f
