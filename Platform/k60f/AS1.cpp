/* AS1 on UART5 (transmit port E bit 8, receive port E bit 9): 38400 baud 8N1
   from the 60 MHz bus clock, 64-character input and output rings filled and
   drained by the UART's interrupts at level 8. The hardware FIFOs are used as
   deep as PFIFO says they are: UART5's hold one entry each on this part. */
#include "AS1.h"

#include "Cpu.h"
#include "K60f.h"
#include "SerialRing.h"

namespace {

using namespace k60f;
using serial::Ring;

constexpr uintptr_t kUart5 = 0x400EB000;
constexpr uintptr_t BDH = 0x00, BDL = 0x01, C1 = 0x02, C2 = 0x03, S1 = 0x04, C3 = 0x06, D = 0x07,
                    C4 = 0x0A, PFIFO = 0x10, CFIFO = 0x11, TWFIFO = 0x13, TCFIFO = 0x14,
                    RWFIFO = 0x15, RCFIFO = 0x16;
constexpr uint8_t C2_TIE = 1U << 7, C2_RIE = 1U << 5, C2_TE = 1U << 3, C2_RE = 1U << 2;
constexpr uint8_t S1_TDRE = 1U << 7, S1_RDRF = 1U << 5, S1_OR = 1U << 3;
constexpr uint8_t C3_ORIE = 1U << 3, C3_NEIE = 1U << 2, C3_FEIE = 1U << 1, C3_PEIE = 1U << 0;
constexpr uint8_t PFIFO_TXFE = 1U << 7, PFIFO_RXFE = 1U << 3;
constexpr unsigned PFIFO_TXFIFOSIZE_SHIFT = 4, PFIFO_RXFIFOSIZE_SHIFT = 0;
constexpr uint8_t CFIFO_TXFLUSH = 1U << 7, CFIFO_RXFLUSH = 1U << 6;
constexpr unsigned kIrqLevel = 8;

/* Baud rate: bus clock / (16 x (SBR + BRFA/32)) = 60 MHz / (16 x 97.656) = 38400. */
constexpr uint32_t kSbr = CPU_BUS_CLK_HZ / (16U * 38400U);
constexpr uint32_t kBrfa = (CPU_BUS_CLK_HZ * 2U / 38400U) - kSbr * 32U;
static_assert(kSbr == 97 && kBrfa == 21, "38400 baud from the 60 MHz bus clock");

inline volatile uint8_t &Uart(uintptr_t reg) { return Reg<uint8_t>(kUart5 + reg); }

Ring<AS1_INP_BUF_SIZE> inRing;
Ring<AS1_OUT_BUF_SIZE> outRing;
volatile bool rxLost; /* overrun or full ring since the last read */
uint8_t txDepth;      /* entries of the transmit FIFO (PFIFO) */
uint8_t rxDepth;      /* entries of the receive FIFO */

/* A FIFO size field of PFIFO: 0 = 1 entry, n = 2^(n + 1) entries. */
uint8_t FifoEntries(uint8_t field) {
  field &= 7U;
  return field == 0U ? 1U : static_cast<uint8_t>(1U << (field + 1U));
}

} // namespace

extern "C" {

/* The rings' fill counts by stable C names, for a board program that reads
   the firmware's memory from outside (the virtual K60F's uart answer).
   Nothing in the firmware reads them: their section is kept by the linker. */
extern const volatile uint16_t *const AS1_InRingCount;
extern const volatile uint16_t *const AS1_OutRingCount;
__attribute__((used, section(".rodata.BoardRecord")))
const volatile uint16_t *const AS1_InRingCount = &inRing.count;
__attribute__((used, section(".rodata.BoardRecord")))
const volatile uint16_t *const AS1_OutRingCount = &outRing.count;

void AS1_Init(void) {
  Reg(SIM_SCGC1) |= SCGC1_UART5;
  Reg(PORTE_PCR + 4 * 8) = PcrMux(3);
  Reg(PORTE_PCR + 4 * 9) = PcrMux(3);
  Uart(C2) = 0;
  inRing.Clear();
  outRing.Clear();
  rxLost = false;
  Uart(BDH) = static_cast<uint8_t>((kSbr >> 8) & 0x1FU);
  Uart(BDL) = static_cast<uint8_t>(kSbr & 0xFFU);
  Uart(C4) = static_cast<uint8_t>(kBrfa);
  Uart(C1) = 0; /* 8 data bits, no parity */
  const uint8_t pfifo = Uart(PFIFO);
  txDepth = FifoEntries(static_cast<uint8_t>(pfifo >> PFIFO_TXFIFOSIZE_SHIFT));
  rxDepth = FifoEntries(static_cast<uint8_t>(pfifo >> PFIFO_RXFIFOSIZE_SHIFT));
  if (txDepth > 1U || rxDepth > 1U) {
    /* Deeper FIFOs (not UART5 on this part): on, flushed, interrupt as soon
       as one character has arrived or one place is free. */
    Uart(PFIFO) =
        static_cast<uint8_t>((txDepth > 1U ? PFIFO_TXFE : 0U) | (rxDepth > 1U ? PFIFO_RXFE : 0U));
    Uart(CFIFO) = CFIFO_TXFLUSH | CFIFO_RXFLUSH;
    Uart(TWFIFO) = 0;
    Uart(RWFIFO) = 1;
  }
  Uart(C3) = C3_ORIE | C3_NEIE | C3_FEIE | C3_PEIE;
  Uart(C2) = C2_TE | C2_RE | C2_RIE;
  constexpr unsigned kIrqs[] = {IRQ_UART5_RX_TX, IRQ_UART5_ERR};
  for (unsigned irq : kIrqs) {
    NvicSetPriority(irq, kIrqLevel);
    NvicClearPending(irq);
    NvicEnable(irq);
  }
}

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
  if (!outRing.Put(Chr))
    return ERR_TXFULL;
  Uart(C2) = static_cast<uint8_t>(Uart(C2) | C2_TIE); /* the transmitter takes it from the ring */
  return ERR_OK;
}

uint16_t AS1_GetCharsInRxBuf(void) { return inRing.count; }

uint16_t AS1_GetCharsInTxBuf(void) { return outRing.count; }

void ASerialLdd1_Interrupt(void) {
  const uint8_t status = Uart(S1);
  if ((status & (S1_RDRF | S1_OR)) != 0U) {
    if ((status & S1_OR) != 0U)
      rxLost = true; /* cleared by the data read below (S1, then D) */
    /* One character, or what the receive FIFO holds. */
    uint8_t n = rxDepth > 1U ? Uart(RCFIFO) : 1U;
    if (n == 0U)
      n = 1U;
    while (n-- > 0U) {
      const uint8_t c = Uart(D);
      IrqMask mask;
      if (!inRing.Put(c))
        rxLost = true;
    }
  }
  if ((Uart(C2) & C2_TIE) != 0U && (status & S1_TDRE) != 0U) {
    IrqMask mask;
    /* As many characters as the transmitter has room for: one without a
       FIFO, else the free entries. */
    uint8_t room = 1U;
    if (txDepth > 1U) {
      const uint8_t queued = Uart(TCFIFO);
      room = queued < txDepth ? static_cast<uint8_t>(txDepth - queued) : 0U;
    }
    uint8_t c;
    while (room-- > 0U && outRing.Get(&c))
      Uart(D) = c;
    if (outRing.count == 0U)
      Uart(C2) = static_cast<uint8_t>(Uart(C2) & ~C2_TIE);
  }
}

} // extern "C"
