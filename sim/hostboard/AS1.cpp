/* Serial driver AS1 on UART5 of the simulated board: the 64-character input
   and output rings, filled and drained by the UART5 interrupt. Task code and
   the interrupt share the rings; task-side updates mask all interrupts. */
#include "AS1.h"

#include "Cpu.h"
#include "SimIrqMask.h"
#include "SerialRing.h"
#include "SimBoardDevices.h"

namespace {

constexpr unsigned kUart5Level = 8;

void PendUart5() { SimCpu_Pend(SIM_IRQ_UART5); }

simboard::Uart5Regs uart5(PendUart5);

using serial::Ring;

Ring<AS1_INP_BUF_SIZE> inRing;
Ring<AS1_OUT_BUF_SIZE> outRing;
/* A character was lost (overrun or full input ring) since the last read. */
volatile bool rxLost;
volatile uint32_t rxRingDrops;
/* Reads that found the input ring empty: the shell waits for input. */
volatile uint32_t emptyPolls;

} // namespace

namespace simboard {

Uart5Regs &Uart5() { return uart5; }

uint32_t InputRingDrops() { return rxRingDrops; }

uint32_t AS1_EmptyPolls() { return emptyPolls; }

uint16_t InputRingCount() { return inRing.count; }

namespace {

/* UART5's level is not masked by PRIMASK or BASEPRI. */
bool Uart5Unmasked() {
  const uint32_t basepri = __get_BASEPRI();
  return __get_PRIMASK() == 0U && (basepri == 0U || basepri > (kUart5Level << 4));
}

} // namespace

void HoldWhileDevicesLate() {
  // The host (a loaded machine, a descheduled virtual processor) can hold
  // the line thread for many milliseconds while this thread spins on. On the
  // board the transmitter never falls behind the processor, so the busy-wait
  // waits for it; bounded, so a line thread that never runs cannot hang it.
  constexpr int64_t kMaxHoldNs = 100'000'000;
  int64_t now = Uart5Regs::NowNs();
  const int64_t limit = now + kMaxHoldNs;
  for (;;) {
    // The transmit interrupt is due but its request has not arrived yet (the
    // line thread was held between taking a character and raising it): the
    // request line stands, so the spinning processor takes it now, if its
    // masks allow.
    if (Uart5Unmasked() && uart5.TxIrqEnabled() && uart5.TxEmpty() && outRing.count != 0U) {
      uart5.Request();
    }
    if (!uart5.TransmitterLate(now) || now >= limit) {
      break;
    }
    now = Uart5Regs::NowNs();
  }
}

} // namespace simboard

extern "C" {

uint8_t AS1_RecvChar(AS1_TComData *Chr) {
  IrqMask mask;
  if (inRing.count == 0U) {
    emptyPolls = emptyPolls + 1U;
    return ERR_RXEMPTY;
  }
  (void)inRing.Get(Chr);
  const bool lost = rxLost;
  rxLost = false;
  return lost ? ERR_COMMON : ERR_OK;
}

uint8_t AS1_SendChar(AS1_TComData Chr) {
  IrqMask mask;
  if (!outRing.Put(Chr)) {
    return ERR_TXFULL;
  }
  if (!uart5.TxIrqEnabled()) {
    // Line idle: enabling the transmit interrupt with an empty transmit
    // register starts the transmission once interrupts are unmasked.
    uart5.SetTxIrqEnabled(true);
  }
  return ERR_OK;
}

uint16_t AS1_GetCharsInRxBuf(void) {
  const uint16_t n = inRing.count;
  if (n == 0U) {
    emptyPolls = emptyPolls + 1U;
  }
  return n;
}

uint16_t AS1_GetCharsInTxBuf(void) { return outRing.count; }

void AS1_Init(void) {
  IrqMask mask;
  inRing.Clear();
  outRing.Clear();
  rxLost = false;
  rxRingDrops = 0;
  uart5.Reset();
  SimCpu_SetIsr(SIM_IRQ_UART5, kUart5Level, ASerialLdd1_Interrupt);
  uart5.EnableReceiver();
}

void ASerialLdd1_Interrupt(void) {
  const int ch = uart5.ReadData();
  if (ch >= 0) {
    if (!inRing.Put(static_cast<uint8_t>(ch))) {
      rxLost = true;
      rxRingDrops = rxRingDrops + 1U;
    }
  }
  if (uart5.TakeOverrun()) {
    rxLost = true;
  }
  if (uart5.TxIrqEnabled() && uart5.TxEmpty()) {
    uint8_t c;
    if (outRing.Get(&c)) {
      uart5.WriteData(c);
    } else {
      uart5.SetTxIrqEnabled(false); // ring drained: the line goes idle
    }
  }
}

} // extern "C"
