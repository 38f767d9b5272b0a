/* AS1 on the board's CMSDK UART0: 64-character input and output rings filled
   and drained by the UART interrupts. */
#include "AS1.h"

#include "Board.h"
#include "Cpu.h"
#include "Mps2.h"
#include "SerialRing.h"

namespace {

using namespace mps2;
using serial::Ring;

constexpr unsigned kIrqLevel = 8;
// Integer division drops the remainder; a 25 MHz bus clock would give 651.
constexpr uint32_t kBaudDiv = CPU_BUS_CLK_HZ / 38400U;

constexpr uint32_t kStateRxFull = 1U << 1;
constexpr uint32_t kStateRxOverrun = 1U << 3;
constexpr uint32_t kCtrlTxEn = 1U << 0;
constexpr uint32_t kCtrlRxEn = 1U << 1;
constexpr uint32_t kCtrlTxInt = 1U << 2;
constexpr uint32_t kCtrlRxInt = 1U << 3;
constexpr uint32_t kCtrlRxOvrInt = 1U << 5;
constexpr uint32_t kIntTx = 1U << 0;
constexpr uint32_t kIntAll = 0xFU;

inline volatile uint32_t &Uart(uintptr_t reg) { return Reg(UART0_BASE + reg); }

Ring<AS1_INP_BUF_SIZE> inRing;
Ring<AS1_OUT_BUF_SIZE> outRing;
volatile bool rxLost; /* overrun or full ring since the last read */
volatile bool txBusy; /* a character is on the line */
Mps2_UartCounters counters;

} // namespace

extern "C" {

void AS1_Init(void) {
  Uart(UART_CTRL) = 0;
  counters = Mps2_UartCounters{};
  inRing.Clear();
  outRing.Clear();
  rxLost = false;
  txBusy = false;
  Uart(UART_BAUDDIV) = kBaudDiv;
  Uart(UART_INTSTATUS) = kIntAll;
  Uart(UART_CTRL) = kCtrlTxEn | kCtrlRxEn | kCtrlTxInt | kCtrlRxInt | kCtrlRxOvrInt;
  constexpr unsigned kIrqs[] = {IRQ_UART0_RX, IRQ_UART0_TX, IRQ_UART_OVF};
  for (unsigned irq : kIrqs) {
    NvicSetPriority(irq, kIrqLevel);
    NvicClearPending(irq);
    NvicEnable(irq);
  }
}

// After a loss the oldest character is still stored in Chr, but ERR_COMMON is returned once. On an
// empty ring the loss stays flagged for the next successful read.
uint8_t AS1_RecvChar(AS1_TComData *Chr) {
  IrqMask mask;
  if (!inRing.Get(Chr))
    return ERR_RXEMPTY;
  if (rxLost) {
    rxLost = false;
    return ERR_COMMON;
  }
  return ERR_OK;
}

uint8_t AS1_SendChar(AS1_TComData Chr) {
  IrqMask mask;
  if (!txBusy) {
    /* Line idle: the character goes straight to the transmitter. */
    txBusy = true;
    Uart(UART_DATA) = Chr;
    ++counters.sent;
    return ERR_OK;
  }
  return outRing.Put(Chr) ? ERR_OK : ERR_TXFULL;
}

uint16_t AS1_GetCharsInRxBuf(void) { return inRing.count; }

uint16_t AS1_GetCharsInTxBuf(void) { return outRing.count; }

Mps2_UartCounters Mps2_GetUartCounters(void) {
  IrqMask mask;
  return counters;
}

void ASerialLdd1_Interrupt(void) {
  const uint32_t status = Uart(UART_INTSTATUS);
  Uart(UART_INTSTATUS) = status;
  while ((Uart(UART_STATE) & kStateRxFull) != 0U) {
    const auto c = static_cast<uint8_t>(Uart(UART_DATA));
    IrqMask mask;
    ++counters.received;
    if (!inRing.Put(c)) {
      rxLost = true;
      ++counters.ringDrops;
    }
  }
  if ((Uart(UART_STATE) & kStateRxOverrun) != 0U) {
    Uart(UART_STATE) = kStateRxOverrun;
    rxLost = true;
    ++counters.overruns;
  }
  if ((status & kIntTx) != 0U) {
    IrqMask mask;
    uint8_t c;
    if (outRing.Get(&c)) {
      Uart(UART_DATA) = c;
      ++counters.sent;
    } else {
      txBusy = false;
    }
  }
}

} // extern "C"
