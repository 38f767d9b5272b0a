/* Reset entry, vector table and default handlers of the mps2-an386 board. */
#include <stdint.h>

#include "Cpu.h"
#include "CortexM4Startup.h"
#include "Upcalls.h"
#include "Mps2.h"

extern "C" {

/* Serial driver, SD host controller and control channel; when an image is
   linked without one of them its vector keeps the default handler. */
void ASerialLdd1_Interrupt(void) __attribute__((weak, nothrow, alias("Cpu_ivINT_UART0_RX")));
void SDHC1_Interrupt(void) __attribute__((weak, nothrow, alias("Cpu_ivINT_SDHC")));
void Mps2_SdhcBusTimeInterrupt(void) __attribute__((weak, nothrow, alias("Cpu_ivINT_Timer1")));
void Mps2_ControlInterrupt(void) __attribute__((weak, nothrow, alias("Cpu_ivINT_UART1_RX")));

} // extern "C"

/* The application's NMI event; optional in test images. */
#pragma weak Cpu_OnNMIINT0

CPU_DEFAULT_HANDLER(Mem_Manage_Fault)
CPU_DEFAULT_HANDLER(Bus_Fault)
CPU_DEFAULT_HANDLER(Usage_Fault)
CPU_DEFAULT_HANDLER(Reserved7)
CPU_DEFAULT_HANDLER(Reserved8)
CPU_DEFAULT_HANDLER(Reserved9)
CPU_DEFAULT_HANDLER(Reserved10)
CPU_DEFAULT_HANDLER(DebugMonitor)
CPU_DEFAULT_HANDLER(Reserved13)
CPU_DEFAULT_HANDLER(UART0_RX)
CPU_DEFAULT_HANDLER(UART0_TX)
CPU_DEFAULT_HANDLER(UART1_RX)
CPU_DEFAULT_HANDLER(UART1_TX)
CPU_DEFAULT_HANDLER(UART2_RX)
CPU_DEFAULT_HANDLER(UART2_TX)
CPU_DEFAULT_HANDLER(GPIO0)
CPU_DEFAULT_HANDLER(GPIO1)
CPU_DEFAULT_HANDLER(Timer0)
CPU_DEFAULT_HANDLER(Timer1)
CPU_DEFAULT_HANDLER(DualTimer)
CPU_DEFAULT_HANDLER(SPI)
CPU_DEFAULT_HANDLER(UART_Overflow)
CPU_DEFAULT_HANDLER(Ethernet)
CPU_DEFAULT_HANDLER(I2S)
CPU_DEFAULT_HANDLER(TouchScreen)
CPU_DEFAULT_HANDLER(GPIO2)
CPU_DEFAULT_HANDLER(GPIO3)
CPU_DEFAULT_HANDLER(UART3_RX)
CPU_DEFAULT_HANDLER(UART3_TX)
CPU_DEFAULT_HANDLER(UART4_RX)
CPU_DEFAULT_HANDLER(UART4_TX)
CPU_DEFAULT_HANDLER(SPI2)
CPU_DEFAULT_HANDLER(SPI3)
CPU_DEFAULT_HANDLER(GPIO0_0)
CPU_DEFAULT_HANDLER(GPIO0_1)
CPU_DEFAULT_HANDLER(GPIO0_2)
CPU_DEFAULT_HANDLER(GPIO0_3)
CPU_DEFAULT_HANDLER(GPIO0_4)
CPU_DEFAULT_HANDLER(GPIO0_5)
CPU_DEFAULT_HANDLER(SDHC)
CPU_DEFAULT_HANDLER(GPIO0_7)

/* 16 core exceptions and the board's 32 interrupt lines, at flash address 0. */
extern "C" __attribute__((section(".vectortable"), used))
const CortexM4Vector __vect_table[16 + mps2::IRQ_COUNT] = {
    CORTEX_M4_CORE_VECTORS
    /* external lines 0..31 */
    {ASerialLdd1_Interrupt}, /* 0 UART0 receive: the console */
    {ASerialLdd1_Interrupt}, /* 1 UART0 transmit */
    {Mps2_ControlInterrupt}, /* 2 UART1 receive: board control */
    {Cpu_ivINT_UART1_TX},
    {Cpu_ivINT_UART2_RX},
    {Cpu_ivINT_UART2_TX},
    {Cpu_ivINT_GPIO0},
    {Cpu_ivINT_GPIO1},
    {Cpu_ivINT_Timer0},
    {Mps2_SdhcBusTimeInterrupt}, /* 9 timer 1: the SD host controller's bus time */
    {Cpu_ivINT_DualTimer},
    {Cpu_ivINT_SPI},
    {ASerialLdd1_Interrupt}, /* 12 UART overrun (console errors) */
    {Cpu_ivINT_Ethernet},
    {Cpu_ivINT_I2S},
    {Cpu_ivINT_TouchScreen},
    {Cpu_ivINT_GPIO2},
    {Cpu_ivINT_GPIO3},
    {Cpu_ivINT_UART3_RX},
    {Cpu_ivINT_UART3_TX},
    {Cpu_ivINT_UART4_RX},
    {Cpu_ivINT_UART4_TX},
    {Cpu_ivINT_SPI2},
    {Cpu_ivINT_SPI3},
    {Cpu_ivINT_GPIO0_0},
    {Cpu_ivINT_GPIO0_1},
    {Cpu_ivINT_GPIO0_2},
    {Cpu_ivINT_GPIO0_3},
    {Cpu_ivINT_GPIO0_4},
    {Cpu_ivINT_GPIO0_5},
    {SDHC1_Interrupt}, /* 30 SD host controller completions */
    {Cpu_ivINT_GPIO0_7},
};

extern "C" void __init_hardware(void) {
  mps2::Reg(mps2::SCB_VTOR) = reinterpret_cast<uint32_t>(&__vect_table[0]);
  /* Free-running down-counter for the busy waits (no interrupt). */
  mps2::Reg(mps2::TIMER0_BASE + mps2::TIMER_RELOAD) = 0xFFFFFFFFU;
  mps2::Reg(mps2::TIMER0_BASE + mps2::TIMER_VALUE) = 0xFFFFFFFFU;
  mps2::Reg(mps2::TIMER0_BASE + mps2::TIMER_CTRL) = 1U;
}

extern "C" void Cpu_INT_NMIInterrupt(void) {
  if (Cpu_OnNMIINT0 != nullptr)
    Cpu_OnNMIINT0();
}

extern "C" void Cpu_SpinCycles(uint32_t cycles) {
  /* Timer 0 counts the 25 MHz APB clock: core cycles scaled down to it. */
  const uint32_t ticks = static_cast<uint32_t>(
      (static_cast<uint64_t>(cycles) * CPU_BUS_CLK_HZ + CPU_CORE_CLK_HZ - 1U) / CPU_CORE_CLK_HZ);
  volatile uint32_t &value = mps2::Reg(mps2::TIMER0_BASE + mps2::TIMER_VALUE);
  const uint32_t start = value;
  while (start - value < ticks) {
  }
}

namespace {
volatile bool idleSleeps;
} // namespace

extern "C" void Mps2_SetIdleSleeps(int on) { idleSleeps = on != 0; }

/* The idle task's wait. The firmware sleeps until the next interrupt (its
   start-up sets Mps2_SetIdleSleeps), so that the emulator lets emulated time
   follow wall time; test images keep the idle task running, for timings that
   do not depend on the host. */
extern "C" void Cpu_IdleWait(void) {
  if (idleSleeps) {
    __DSB();
    __WFI();
  }
}
