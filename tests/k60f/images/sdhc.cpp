/* The K60F's SDHC1 against the contract table every board's SDHC1 meets,
   on the virtual K60F with a card in the slot: brings the controller up
   (reset, identification, selection), runs the table, then prints a line
   "failed: WHAT" for each failed case and "PASS sdhc" or "FAIL sdhc" on the
   serial line, and waits there. */
#include <stdint.h>

#include "AS1.h"
#include "Cpu.h"
#include "K60f.h"
#include "SDHC1.h"
#include "Sdhc1Contract.h"

namespace {

volatile unsigned finishedCount;
/* The failed cases, printed after the table: a case may fail while the
   interrupts are masked, when the serial line does not drain. */
const char *failed[64];
unsigned failures;

void Send(const char *s) {
  for (; *s != '\0'; ++s) {
    while (AS1_SendChar(static_cast<uint8_t>(*s)) == ERR_TXFULL) {
    }
  }
}

void Fail(const char *what) {
  if (failures < sizeof failed / sizeof failed[0])
    failed[failures] = what;
  ++failures;
}

/* Waits for an event after `before`, at most about a second of core cycles. */
bool WaitEvent(unsigned before) {
  const uint32_t start = k60f::Reg(k60f::DWT_CYCCNT);
  while (finishedCount == before) {
    if (k60f::Reg(k60f::DWT_CYCCNT) - start >= CPU_CORE_CLK_HZ)
      return false;
  }
  return true;
}

/* Starts work and waits for its event; true when it ended without error. */
bool Run(LDD_TDeviceData *dev, LDD_TError started) {
  const unsigned before = finishedCount;
  return started == ERR_OK && WaitEvent(before) && SDHC1_GetError(dev, nullptr) == LDD_SDHC_ERR_OK;
}

} // namespace

extern "C" void SDHC1_OnFinished(LDD_TUserData *) { finishedCount = finishedCount + 1; }
extern "C" void SDHC1_OnCardInserted(LDD_TUserData *, uint8_t) {}
extern "C" void SDHC1_OnCardRemoved(LDD_TUserData *, uint8_t) {}

int main(void) {
  AS1_Init();
  LDD_TDeviceData *const dev = SDHC1_Init(nullptr);
  if (dev == nullptr) {
    Fail("no handle from SDHC1_Init");
  } else if (!WaitEvent(0)) {
    Fail("the controller's reset");
  } else if (!Run(dev, SDHC1_DetectCards(dev))) {
    Fail("identification of the card");
  } else if (!Run(dev, SDHC1_SelectCard(dev, SDHC1_CARD_ID))) {
    Fail("selection of the card");
  } else {
    const sdhc1_contract::Target t{dev, [] { return static_cast<unsigned>(finishedCount); },
                                   [] { __disable_irq(); },
                                   [] {
                                     const unsigned before = finishedCount;
                                     __enable_irq();
                                     return WaitEvent(before);
                                   }};
    (void)sdhc1_contract::Run(t, Fail);
    if (SDHC1_DetectCards(dev) != ERR_DISABLED)
      Fail("stopped after the table");
  }
  for (unsigned i = 0; i < failures && i < sizeof failed / sizeof failed[0]; ++i) {
    Send("failed: ");
    Send(failed[i]);
    Send("\r\n");
  }
  Send(failures == 0U ? "PASS sdhc\r\n" : "FAIL sdhc\r\n");
  for (;;) {
    __asm volatile("wfi");
  }
}
