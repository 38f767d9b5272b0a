/* Reset entry, vector table and default handlers of the mps2-an386 board. */
#include <stdint.h>

#include "Cpu.h"
#include "HF1.h"
#include "Mps2.h"

extern "C" {

/* Linker script symbols. */
extern uint32_t __StackTop;
extern uint32_t __data_load, __data_start, __data_end;
extern uint32_t __bss_start, __bss_end;
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);

int main(void);
void exit(int) __attribute__((noreturn));
void __thumb_startup(void) __attribute__((naked, noreturn));
void __init_hardware(void);

/* Kernel port handlers; an image without the kernel keeps default ones. */
void vPortSVCHandler(void) __attribute__((weak, nothrow, alias("Cpu_ivINT_SVCall")));
void vPortPendSVHandler(void) __attribute__((weak, nothrow, alias("Cpu_ivINT_PendableSrvReq")));
void vPortTickHandler(void) __attribute__((weak, nothrow, alias("Cpu_ivINT_SysTick")));

/* Serial driver, SD host controller and control channel; when an image is
   linked without one of them its vector keeps the default handler. */
void ASerialLdd1_Interrupt(void) __attribute__((weak, nothrow, alias("Cpu_ivINT_UART0_RX")));
void SDHC1_Interrupt(void) __attribute__((weak, nothrow, alias("Cpu_ivINT_SDHC")));
void Mps2_ControlInterrupt(void) __attribute__((weak, nothrow, alias("Cpu_ivINT_UART1_RX")));

/* Event of the application; optional in test images. */
void Cpu_OnNMIINT0(void) __attribute__((weak));

}  // extern "C"

/* Each default handler aligns the stack to 8 bytes, stops at a breakpoint so
   an attached debugger names the vector, and returns from the exception.
   Without a debugger the breakpoint escalates to a hard fault. */
#define DEFAULT_HANDLER(name)                                      \
  extern "C" __attribute__((naked, used)) void Cpu_ivINT_##name(void) { \
    __asm volatile(                                                \
        "mov r0, sp        \n"                                     \
        "bic r1, r0, #7    \n"                                     \
        "mov sp, r1        \n"                                     \
        "push {r0, lr}     \n"                                     \
        "bkpt #0           \n"                                     \
        "pop {r0, lr}      \n"                                     \
        "mov sp, r0        \n"                                     \
        "bx lr             \n");                                   \
  }

DEFAULT_HANDLER(Mem_Manage_Fault)
DEFAULT_HANDLER(Bus_Fault)
DEFAULT_HANDLER(Usage_Fault)
DEFAULT_HANDLER(Reserved7)
DEFAULT_HANDLER(Reserved8)
DEFAULT_HANDLER(Reserved9)
DEFAULT_HANDLER(Reserved10)
DEFAULT_HANDLER(SVCall)
DEFAULT_HANDLER(DebugMonitor)
DEFAULT_HANDLER(Reserved13)
DEFAULT_HANDLER(PendableSrvReq)
DEFAULT_HANDLER(SysTick)
DEFAULT_HANDLER(UART0_RX)
DEFAULT_HANDLER(UART0_TX)
DEFAULT_HANDLER(UART1_RX)
DEFAULT_HANDLER(UART1_TX)
DEFAULT_HANDLER(UART2_RX)
DEFAULT_HANDLER(UART2_TX)
DEFAULT_HANDLER(GPIO0)
DEFAULT_HANDLER(GPIO1)
DEFAULT_HANDLER(Timer0)
DEFAULT_HANDLER(Timer1)
DEFAULT_HANDLER(DualTimer)
DEFAULT_HANDLER(SPI)
DEFAULT_HANDLER(UART_Overflow)
DEFAULT_HANDLER(Ethernet)
DEFAULT_HANDLER(I2S)
DEFAULT_HANDLER(TouchScreen)
DEFAULT_HANDLER(GPIO2)
DEFAULT_HANDLER(GPIO3)
DEFAULT_HANDLER(UART3_RX)
DEFAULT_HANDLER(UART3_TX)
DEFAULT_HANDLER(UART4_RX)
DEFAULT_HANDLER(UART4_TX)
DEFAULT_HANDLER(SPI2)
DEFAULT_HANDLER(SPI3)
DEFAULT_HANDLER(GPIO0_0)
DEFAULT_HANDLER(GPIO0_1)
DEFAULT_HANDLER(GPIO0_2)
DEFAULT_HANDLER(GPIO0_3)
DEFAULT_HANDLER(GPIO0_4)
DEFAULT_HANDLER(GPIO0_5)
DEFAULT_HANDLER(SDHC)
DEFAULT_HANDLER(GPIO0_7)

namespace {

union Vector {
  void (*handler)(void);
  const void *stack;
};

}  // namespace

/* 16 core exceptions and the board's 32 interrupt lines, at flash address 0. */
extern "C" __attribute__((section(".vectortable"), used)) const Vector __vect_table[16 + mps2::IRQ_COUNT] = {
    {.stack = &__StackTop},
    {__thumb_startup},
    {Cpu_INT_NMIInterrupt},
    {HF1_HardFaultHandler},
    {Cpu_ivINT_Mem_Manage_Fault},
    {Cpu_ivINT_Bus_Fault},
    {Cpu_ivINT_Usage_Fault},
    {Cpu_ivINT_Reserved7},
    {Cpu_ivINT_Reserved8},
    {Cpu_ivINT_Reserved9},
    {Cpu_ivINT_Reserved10},
    {vPortSVCHandler},
    {Cpu_ivINT_DebugMonitor},
    {Cpu_ivINT_Reserved13},
    {vPortPendSVHandler},
    {vPortTickHandler},
    /* external lines 0..31 */
    {ASerialLdd1_Interrupt},   /* 0 UART0 receive: the console */
    {ASerialLdd1_Interrupt},   /* 1 UART0 transmit */
    {Mps2_ControlInterrupt},   /* 2 UART1 receive: board control */
    {Cpu_ivINT_UART1_TX},
    {Cpu_ivINT_UART2_RX},
    {Cpu_ivINT_UART2_TX},
    {Cpu_ivINT_GPIO0},
    {Cpu_ivINT_GPIO1},
    {Cpu_ivINT_Timer0},
    {Cpu_ivINT_Timer1},
    {Cpu_ivINT_DualTimer},
    {Cpu_ivINT_SPI},
    {ASerialLdd1_Interrupt},   /* 12 UART overrun (console errors) */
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
    {SDHC1_Interrupt},         /* 30 SD host controller completions */
    {Cpu_ivINT_GPIO0_7},
};

extern "C" void __init_hardware(void) {
  mps2::Reg(mps2::SCB_VTOR) = reinterpret_cast<uint32_t>(&__vect_table[0]);
  /* Free-running down-counter for the busy waits (no interrupt). */
  mps2::Reg(mps2::TIMER0_BASE + mps2::TIMER_RELOAD) = 0xFFFFFFFFU;
  mps2::Reg(mps2::TIMER0_BASE + mps2::TIMER_VALUE) = 0xFFFFFFFFU;
  mps2::Reg(mps2::TIMER0_BASE + mps2::TIMER_CTRL) = 1U;
}

namespace {

/* Runs before the floating-point unit is enabled: kept out of line and free
   of library calls so no FP or vector instruction can sneak in. */
__attribute__((noinline)) void InitMemory() {
  for (volatile uint32_t *p = &__bss_start; p < &__bss_end; ++p) *p = 0;
  const volatile uint32_t *src = &__data_load;
  for (volatile uint32_t *p = &__data_start; p < &__data_end; ++p) *p = *src++;
}

__attribute__((noinline, noreturn)) void StartupC() {
  __init_hardware();
  InitMemory();
  /* Full access to the coprocessors CP10 and CP11 (the FPU). */
  mps2::Reg(mps2::SCB_CPACR) |= 0xFU << 20;
  __DSB();
  __ISB();
  for (void (**f)(void) = __init_array_start; f < __init_array_end; ++f) (*f)();
  exit(main());
}

}  // namespace

extern "C" void __thumb_startup(void) {
  __asm volatile(
      "ldr r0, =__StackTop \n"
      "mov sp, r0          \n"
      "b %c0               \n" ::"i"(StartupC));
}

/* After main returns (it should not): stop here. */
extern "C" __attribute__((noreturn)) void _exit(int) {
  for (;;) {
  }
}

extern "C" void Cpu_INT_NMIInterrupt(void) {
  if (Cpu_OnNMIINT0 != nullptr) Cpu_OnNMIINT0();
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
