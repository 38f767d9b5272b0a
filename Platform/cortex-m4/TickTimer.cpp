/* The kernel's tick on a Cortex-M4 board: SysTick, counting the processor
   clock (CLKSOURCE 1) as the board's SysTick sees it. */
#include "TickTimer.h"

#include <stdint.h>

#include "FreeRTOS.h"
#include "Cpu.h"

/* A defined configSYSTICK_CLOCK_HZ tells a kernel port that SysTick does not
   count the core clock, and such a port then selects the external reference
   clock, which the boards do not run at that rate. */
#ifdef configSYSTICK_CLOCK_HZ
#error "SysTick counts the processor clock: leave configSYSTICK_CLOCK_HZ undefined"
#endif
static_assert(configSYSTICK_USE_CORE_CLOCK == 1, "SysTick counts the processor clock");

namespace {

constexpr uintptr_t kShpr3 = 0xE000ED20;
constexpr uintptr_t kSysTickCtrl = 0xE000E010;
constexpr uintptr_t kSysTickLoad = 0xE000E014;
constexpr uintptr_t kSysTickVal = 0xE000E018;

constexpr uint32_t kEnable = 1U << 0;
constexpr uint32_t kTickInt = 1U << 1;
constexpr uint32_t kProcessorClock = 1U << 2;

/* The clock SysTick counts with CLKSOURCE 1: the core clock (120 MHz on the
   K60F), or where the board clocks SysTick from elsewhere (CPU_SYSTICK_CLK_HZ:
   the emulated board's 25 MHz system clock) that one; so a tick is 10 ms of
   the board's time on every board. */
#ifdef CPU_SYSTICK_CLK_HZ
constexpr uint32_t kClockHz = CPU_SYSTICK_CLK_HZ / configSYSTICK_CLOCK_DIVIDER;
#else
constexpr uint32_t kClockHz = CPU_CORE_CLK_HZ / configSYSTICK_CLOCK_DIVIDER;
#endif
constexpr uint32_t kReload = kClockHz / configTICK_RATE_HZ - 1U;
static_assert(kReload <= 0x00FFFFFFUL, "tick period does not fit SysTick's 24 bits");

inline volatile uint32_t &Reg(uintptr_t addr) {
  return *reinterpret_cast<volatile uint32_t *>(addr);
}

} // namespace

extern "C" {

void vPortInitTickTimer(void) {
  Reg(kShpr3) |= static_cast<uint32_t>(configKERNEL_INTERRUPT_PRIORITY) << 24;
  Reg(kSysTickCtrl) = kProcessorClock | kTickInt;
  Reg(kSysTickLoad) = kReload;
  Reg(kSysTickVal) = 0;
  Reg(kSysTickCtrl) = kProcessorClock | kTickInt | kEnable;
}

void vPortStartTickTimer(void) { Reg(kSysTickCtrl) = kProcessorClock | kTickInt | kEnable; }

void vPortStopTickTimer(void) { Reg(kSysTickCtrl) = kProcessorClock | kTickInt; }

/* Replaces a port's own (weak) SysTick set-up, which would take its clock
   from the kernel configuration alone. */
void vPortSetupTimerInterrupt(void) {
  vPortInitTickTimer();
  vPortStartTickTimer();
}

} // extern "C"
