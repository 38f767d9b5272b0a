/* Reset entry, vector table, flash configuration field, clock set-up and
   default handlers of the K60F board (MK60FN1M0VLQ12). */
#include <stdint.h>

#include "CortexM4Startup.h"
#include "Cpu.h"
#include "K60f.h"
#include "Upcalls.h"

extern "C" {
void ASerialLdd1_Interrupt(void);
/* The SD host controller's driver; an image without it keeps the default. */
void SDHC1_Interrupt(void) __attribute__((weak, nothrow, alias("Cpu_ivINT_SDHC")));
}
/* The application's NMI event is optional. */
#pragma weak Cpu_OnNMIINT0

/* The default handlers: the core's unused exceptions, then every interrupt
   line of the part without a handler of its own, named after its vector.
   Laid out by hand: the formatter would stair the lists. */
// clang-format off
#define K60F_CORE_DEFAULTS(X)                                                                      \
  X(Mem_Manage_Fault) X(Bus_Fault) X(Usage_Fault) X(Reserved7) X(Reserved8) X(Reserved9)           \
  X(Reserved10) X(DebugMonitor) X(Reserved13)

/* Lines 0..105 in order; UART5 and SDHC marked for their drivers. */
#define K60F_LINES(X, UART5_RX_TX, UART5_ERR, SDHC)                                                \
  X(DMA0_DMA16) X(DMA1_DMA17) X(DMA2_DMA18) X(DMA3_DMA19) X(DMA4_DMA20) X(DMA5_DMA21)              \
  X(DMA6_DMA22) X(DMA7_DMA23) X(DMA8_DMA24) X(DMA9_DMA25) X(DMA10_DMA26) X(DMA11_DMA27)            \
  X(DMA12_DMA28) X(DMA13_DMA29) X(DMA14_DMA30) X(DMA15_DMA31) X(DMA_Error) X(MCM) X(FTFE)          \
  X(Read_Collision) X(LVD_LVW) X(LLW) X(Watchdog) X(RNG) X(I2C0) X(I2C1) X(SPI0) X(SPI1) X(SPI2)   \
  X(CAN0_ORed_Message_buffer) X(CAN0_Bus_Off) X(CAN0_Error) X(CAN0_Tx_Warning) X(CAN0_Rx_Warning)  \
  X(CAN0_Wake_Up) X(I2S0_Tx) X(I2S0_Rx) X(CAN1_ORed_Message_buffer) X(CAN1_Bus_Off) X(CAN1_Error)  \
  X(CAN1_Tx_Warning) X(CAN1_Rx_Warning) X(CAN1_Wake_Up) X(Reserved59) X(UART0_LON) X(UART0_RX_TX)  \
  X(UART0_ERR) X(UART1_RX_TX) X(UART1_ERR) X(UART2_RX_TX) X(UART2_ERR) X(UART3_RX_TX)              \
  X(UART3_ERR) X(UART4_RX_TX) X(UART4_ERR) UART5_RX_TX UART5_ERR X(ADC0) X(ADC1) X(CMP0) X(CMP1)   \
  X(CMP2) X(FTM0) X(FTM1) X(FTM2) X(CMT) X(RTC) X(RTC_Seconds) X(PIT0) X(PIT1) X(PIT2) X(PIT3)     \
  X(PDB0) X(USB0) X(USBDCD) X(ENET_1588_Timer) X(ENET_Transmit) X(ENET_Receive) X(ENET_Error)      \
  X(Reserved95) SDHC X(DAC0) X(DAC1) X(TSI0) X(MCG) X(LPTimer) X(Reserved102) X(PORTA) X(PORTB)    \
  X(PORTC) X(PORTD) X(PORTE) X(PORTF) X(Reserved109) X(SWI) X(NFC) X(USBHS) X(Reserved113)         \
  X(CMP3) X(Reserved115) X(Reserved116) X(FTM3) X(ADC2) X(ADC3) X(I2S1_Tx) X(I2S1_Rx)
// clang-format on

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

using namespace k60f;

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

bool McgStatus(uint8_t mask, uint8_t want) { return (Reg<uint8_t>(MCG_S) & mask) == want; }

/* Watchdog off: the two unlock keys, then the control register, as three
   stores back to back. Written in assembly so that no build type (a -O0
   Debug build included) puts code between them: the second key must follow
   the first within 20 bus clocks, or the part resets. */
[[gnu::always_inline]] inline void WatchdogOff() {
  __asm volatile("strh %[key1], [%[wdog], %[unlock]] \n"
                 "strh %[key2], [%[wdog], %[unlock]] \n"
                 "strh %[ctrl], [%[wdog]]            \n"
                 :
                 : [wdog] "r"(WDOG_STCTRLH), [unlock] "i"(WDOG_UNLOCK - WDOG_STCTRLH),
                   [key1] "r"(WDOG_UNLOCK_KEY1), [key2] "r"(WDOG_UNLOCK_KEY2),
                   [ctrl] "r"(WDOG_STCTRLH_DISABLED)
                 : "memory");
}

/* FEI -> FBE -> PBE -> PEE: core 120 MHz from PLL0 on the 50 MHz external
   clock. False when a status never followed (the part stays on the clock it
   reached). */
bool ClocksUp() {
  /* Core /1 = 120 MHz, bus /2 = 60 MHz, FlexBus /3 = 40 MHz (its limit is
     50 MHz), flash /6 = 20 MHz, set before the PLL drives them. */
  Reg(SIM_CLKDIV1) = ClkDiv1(1, 2, 3, 6);
  /* FEI -> FBE: the 50 MHz external clock (no crystal oscillator, very high
     frequency range), FLL reference 50 MHz / 1536. */
  Reg<uint8_t>(MCG_C2) = MCG_C2_RANGE0_VERY_HIGH;
  Reg<uint8_t>(MCG_C1) = MCG_C1_CLKS_EXT | MCG_C1_FRDIV_1536;
  if (!WaitFor([] { return McgStatus(MCG_S_IREFST, 0); }))
    return false;
  if (!WaitFor([] { return McgStatus(MCG_S_CLKST_MASK, MCG_S_CLKST_EXT); }))
    return false;
  /* FBE -> PBE: PLL0 reference 50 / 5 = 10 MHz, VCO 10 x 24 = 240 MHz,
     output VCO / 2 = 120 MHz. */
  Reg<uint8_t>(MCG_C5) = MCG_C5_PRDIV0_DIV5;
  Reg<uint8_t>(MCG_C6) = MCG_C6_PLLS | MCG_C6_VDIV0_X24;
  if (!WaitFor([] { return McgStatus(MCG_S_PLLST, MCG_S_PLLST); }))
    return false;
  if (!WaitFor([] { return McgStatus(MCG_S_LOCK0, MCG_S_LOCK0); }))
    return false;
  /* PBE -> PEE: the PLL drives the system clocks. */
  Reg<uint8_t>(MCG_C1) =
      static_cast<uint8_t>((Reg<uint8_t>(MCG_C1) & ~MCG_C1_CLKS_MASK) | MCG_C1_CLKS_OUT);
  return WaitFor([] { return McgStatus(MCG_S_CLKST_MASK, MCG_S_CLKST_PLL); });
}

} // namespace

extern "C" void __init_hardware(void) {
  Reg(SCB_VTOR) = reinterpret_cast<uint32_t>(&__vect_table[0]);
  WatchdogOff();
  /* The cycle counter runs before anything can fail: every busy wait
     (Cpu_SpinCycles) counts on it, also on a part whose clocks did not come
     up. */
  Reg(SCB_DEMCR) |= DEMCR_TRCENA;
  Reg(DWT_CYCCNT) = 0;
  Reg(DWT_CTRL) |= DWT_CTRL_CYCCNTENA;
  /* Clocks of ports A (LEDs, NMI) and E (console, SD card). */
  Reg(SIM_SCGC5) |= SCGC5_PORTA | SCGC5_PORTE;
  (void)ClocksUp();
}

extern "C" void Cpu_INT_NMIInterrupt(void) {
  if (Cpu_OnNMIINT0 != nullptr)
    Cpu_OnNMIINT0();
}

extern "C" void Cpu_SpinCycles(uint32_t cycles) {
  const uint32_t start = Reg(DWT_CYCCNT);
  while (Reg(DWT_CYCCNT) - start < cycles) {
  }
}
