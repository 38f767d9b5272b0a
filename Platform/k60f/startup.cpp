/* Reset entry, vector table, flash configuration field, clock set-up and
   default handlers of the K60F board (MK60FN1M0VLQ12). */
#include <stdint.h>

#include "Cpu.h"
#include "CortexM4Startup.h"
#include "Upcalls.h"

extern "C" {
void vPortSVCHandler(void);
void vPortPendSVHandler(void);
void vPortTickHandler(void);
void ASerialLdd1_Interrupt(void);
/* The SD host controller's driver; an image without it keeps the default. */
void SDHC1_Interrupt(void) __attribute__((weak, nothrow, alias("Cpu_ivINT_SDHC")));
}
/* The application's NMI event is optional. */
#pragma weak Cpu_OnNMIINT0

namespace {

template <typename T = uint32_t>
inline volatile T &Reg(uintptr_t addr) {
  return *reinterpret_cast<volatile T *>(addr);
}

} // namespace

/* The default handlers: the core's unused exceptions, then every interrupt
   line of the part without a handler of its own, named after its vector. */
#define K60F_CORE_DEFAULTS(X)                                                                      \
  X(Mem_Manage_Fault)                                                                              \
  X(Bus_Fault)                                                                                     \
  X(Usage_Fault) X(Reserved7) X(Reserved8) X(Reserved9) X(Reserved10) X(DebugMonitor)              \
      X(Reserved13)

/* Lines 0..105 in order; UART5 and SDHC marked for their drivers. */
#define K60F_LINES(X, UART5_RX_TX, UART5_ERR, SDHC)                                                \
  X(DMA0_DMA16)                                                                                    \
  X(DMA1_DMA17)                                                                                    \
  X(DMA2_DMA18) X(DMA3_DMA19) X(DMA4_DMA20) X(DMA5_DMA21) X(DMA6_DMA22) X(DMA7_DMA23) X(           \
      DMA8_DMA24) X(DMA9_DMA25) X(DMA10_DMA26) X(DMA11_DMA27) X(DMA12_DMA28) X(DMA13_DMA29)        \
      X(DMA14_DMA30) X(DMA15_DMA31) X(DMA_Error) X(MCM) X(FTFE) X(Read_Collision) X(LVD_LVW) X(    \
          LLW) X(Watchdog) X(RNG) X(I2C0) X(I2C1) X(SPI0) X(SPI1) X(SPI2)                          \
          X(CAN0_ORed_Message_buffer) X(CAN0_Bus_Off) X(CAN0_Error) X(CAN0_Tx_Warning) X(          \
              CAN0_Rx_Warning) X(CAN0_Wake_Up) X(I2S0_Tx) X(I2S0_Rx) X(CAN1_ORed_Message_buffer)   \
              X(CAN1_Bus_Off) X(CAN1_Error) X(CAN1_Tx_Warning) X(CAN1_Rx_Warning) X(CAN1_Wake_Up)  \
                  X(Reserved59) X(UART0_LON) X(UART0_RX_TX) X(UART0_ERR) X(UART1_RX_TX)            \
                      X(UART1_ERR) X(UART2_RX_TX) X(UART2_ERR) X(UART3_RX_TX) X(UART3_ERR)         \
                          X(UART4_RX_TX) X(UART4_ERR) UART5_RX_TX UART5_ERR                        \
                          X(ADC0) X(ADC1) X(CMP0) X(CMP1) X(CMP2) X(FTM0) X(FTM1) X(FTM2) X(CMT)   \
                              X(RTC) X(RTC_Seconds) X(PIT0) X(PIT1) X(PIT2) X(PIT3) X(PDB0)        \
                                  X(USB0) X(USBDCD) X(ENET_1588_Timer) X(ENET_Transmit)            \
                                      X(ENET_Receive) X(ENET_Error) X(Reserved95) SDHC             \
                                      X(DAC0) X(DAC1) X(TSI0)                                      \
                                          X(MCG) X(LPTimer) X(Reserved102) X(PORTA) X(PORTB)       \
                                              X(PORTC) X(PORTD) X(PORTE) X(PORTF) X(Reserved109)   \
                                                  X(SWI) X(NFC) X(USBHS) X(Reserved113) X(CMP3)    \
                                                      X(Reserved115) X(Reserved116) X(FTM3)        \
                                                          X(ADC2) X(ADC3) X(I2S1_Tx) X(I2S1_Rx)

#define K60F_HANDLER_DEF(name) CPU_DEFAULT_HANDLER(name)
K60F_CORE_DEFAULTS(K60F_HANDLER_DEF)
K60F_LINES(K60F_HANDLER_DEF, , , K60F_HANDLER_DEF(SDHC))

#define K60F_ENTRY(name) {Cpu_ivINT_##name},
#define K60F_FN(fn)      {fn},

/* 16 core exceptions and 106 interrupt lines, at flash address 0. */
extern "C" __attribute__((section(".vectortable"), used)) const CortexM4Vector __vect_table[122] = {
    CORTEX_M4_CORE_VECTORS K60F_LINES(K60F_ENTRY, K60F_FN(ASerialLdd1_Interrupt),
                                      K60F_FN(ASerialLdd1_Interrupt), K60F_FN(SDHC1_Interrupt))};

static_assert(sizeof __vect_table == 122 * 4, "the K60F has 106 interrupt lines");

/* Flash configuration field at 0x400: backdoor key and protection bytes all
   erased (unprotected), security byte 0x7E (unsecured, mass erase allowed). */
extern "C" __attribute__((section(".cfmconfig"), used)) const uint8_t _cfm[16] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, /* backdoor comparison key */
    0xFF, 0xFF, 0xFF, 0xFF,                         /* FPROT3..0 */
    0x7E,                                           /* FSEC */
    0xFF,                                           /* FOPT */
    0xFF,                                           /* FEPROT */
    0xFF,                                           /* FDPROT */
};

namespace {

constexpr uintptr_t kVtor = 0xE000ED08;
constexpr uintptr_t kWdogStctrlh = 0x40052000;
constexpr uintptr_t kWdogUnlock = 0x4005200E;
constexpr uintptr_t kSimScgc5 = 0x40048038;
constexpr uintptr_t kSimClkdiv1 = 0x40048044;
constexpr uintptr_t kMcg = 0x40064000;
constexpr uintptr_t kMcgC1 = kMcg + 0x0, kMcgC2 = kMcg + 0x1, kMcgC5 = kMcg + 0x4,
                    kMcgC6 = kMcg + 0x5, kMcgS = kMcg + 0x6;
constexpr uintptr_t kDemcr = 0xE000EDFC;
constexpr uintptr_t kDwtCtrl = 0xE0001000;
constexpr uintptr_t kDwtCyccnt = 0xE0001004;

constexpr uint8_t kMcgSIrefst = 1U << 4;
constexpr uint8_t kMcgSClkstMask = 3U << 2;
constexpr uint8_t kMcgSPllst = 1U << 5;
constexpr uint8_t kMcgSLock0 = 1U << 6;

/* Bounded waits: a clock that never comes leaves the part on the clock it
   had rather than hanging before main. */
template <typename Pred>
bool WaitFor(Pred pred) {
  for (uint32_t i = 0; i < 200000U; ++i) {
    if (pred())
      return true;
  }
  return false;
}

} // namespace

extern "C" void __init_hardware(void) {
  Reg(kVtor) = reinterpret_cast<uint32_t>(&__vect_table[0]);
  /* Watchdog off: unlock, then clear WDOGEN within the unlock window. */
  Reg<uint16_t>(kWdogUnlock) = 0xC520U;
  Reg<uint16_t>(kWdogUnlock) = 0xD928U;
  Reg<uint16_t>(kWdogStctrlh) = 0x01D2U;
  /* Clocks of ports A and E. */
  Reg(kSimScgc5) |= (1U << 9) | (1U << 13);
  /* Core 120 MHz, bus 60 MHz, FlexBus 60 MHz, flash 20 MHz, set before the
     PLL drives them. */
  Reg(kSimClkdiv1) = (0U << 28) | (1U << 24) | (1U << 20) | (5U << 16);
  /* FEI -> FBE: the 50 MHz external clock (no crystal oscillator, very high
     frequency range), FLL reference 50 MHz / 1536. */
  Reg<uint8_t>(kMcgC2) = static_cast<uint8_t>(2U << 4);
  Reg<uint8_t>(kMcgC1) = static_cast<uint8_t>((2U << 6) | (7U << 3));
  if (!WaitFor([] { return (Reg<uint8_t>(kMcgS) & kMcgSIrefst) == 0U; }))
    return;
  if (!WaitFor([] { return (Reg<uint8_t>(kMcgS) & kMcgSClkstMask) == (2U << 2); }))
    return;
  /* FBE -> PBE: PLL0 reference 50 / 5 = 10 MHz, VCO 10 x (8 + 16) = 240 MHz,
     output VCO / 2 = 120 MHz. */
  Reg<uint8_t>(kMcgC5) = 4U;
  Reg<uint8_t>(kMcgC6) = static_cast<uint8_t>((1U << 6) | 8U);
  if (!WaitFor([] { return (Reg<uint8_t>(kMcgS) & kMcgSPllst) != 0U; }))
    return;
  if (!WaitFor([] { return (Reg<uint8_t>(kMcgS) & kMcgSLock0) != 0U; }))
    return;
  /* PBE -> PEE: the PLL drives the system clocks. */
  Reg<uint8_t>(kMcgC1) = static_cast<uint8_t>(Reg<uint8_t>(kMcgC1) & ~(3U << 6));
  (void)WaitFor([] { return (Reg<uint8_t>(kMcgS) & kMcgSClkstMask) == (3U << 2); });
  /* Cycle counter for the busy waits. */
  Reg(kDemcr) |= 1U << 24;
  Reg(kDwtCyccnt) = 0;
  Reg(kDwtCtrl) |= 1U;
}

extern "C" void Cpu_INT_NMIInterrupt(void) {
  if (Cpu_OnNMIINT0 != nullptr)
    Cpu_OnNMIINT0();
}

extern "C" void Cpu_SpinCycles(uint32_t cycles) {
  const uint32_t start = Reg(kDwtCyccnt);
  while (Reg(kDwtCyccnt) - start < cycles) {
  }
}
