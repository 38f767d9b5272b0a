/* Registers of the emulated mps2-an386 board and the Cortex-M4 core that the
   board layer uses. Board-private. */
#ifndef MPS2_H_
#define MPS2_H_

#include <stdint.h>

namespace mps2 {

template <typename T = uint32_t>
inline volatile T &Reg(uintptr_t addr) {
  return *reinterpret_cast<volatile T *>(addr);
}

/* System Control Block and NVIC. */
constexpr uintptr_t SCB_ICSR = 0xE000ED04;
constexpr uintptr_t SCB_VTOR = 0xE000ED08;
constexpr uintptr_t SCB_AIRCR = 0xE000ED0C;
constexpr uintptr_t SCB_SHCSR = 0xE000ED24;
constexpr uintptr_t SCB_CPACR = 0xE000ED88;
constexpr uintptr_t NVIC_ISER = 0xE000E100;
constexpr uintptr_t NVIC_ICER = 0xE000E180;
constexpr uintptr_t NVIC_ISPR = 0xE000E200;
constexpr uintptr_t NVIC_ICPR = 0xE000E280;
constexpr uintptr_t NVIC_IPR = 0xE000E400;
constexpr uintptr_t NVIC_STIR = 0xE000EF00;

/* External interrupt lines of the board. */
constexpr unsigned IRQ_UART0_RX = 0;
constexpr unsigned IRQ_UART0_TX = 1;
constexpr unsigned IRQ_UART1_RX = 2;
constexpr unsigned IRQ_UART1_TX = 3;
constexpr unsigned IRQ_UART_OVF = 12;
/* A line no device of the board drives: the SD host controller model raises
   its completions here by software. */
constexpr unsigned IRQ_SDHC = 30;
constexpr unsigned IRQ_COUNT = 32;

inline void NvicSetPriority(unsigned irq, unsigned level) {
  Reg<uint8_t>(NVIC_IPR + irq) = static_cast<uint8_t>(level << 4);
}
inline void NvicEnable(unsigned irq) { Reg(NVIC_ISER + 4 * (irq / 32)) = 1U << (irq % 32); }
inline void NvicDisable(unsigned irq) { Reg(NVIC_ICER + 4 * (irq / 32)) = 1U << (irq % 32); }
inline void NvicPend(unsigned irq) { Reg(NVIC_ISPR + 4 * (irq / 32)) = 1U << (irq % 32); }
inline void NvicClearPending(unsigned irq) { Reg(NVIC_ICPR + 4 * (irq / 32)) = 1U << (irq % 32); }

/* CMSDK APB UART. */
constexpr uintptr_t UART0_BASE = 0x40004000;
constexpr uintptr_t UART1_BASE = 0x40005000;
constexpr uintptr_t UART_DATA = 0x00;
constexpr uintptr_t UART_STATE = 0x04; /* bit0 TX full, bit1 RX full, bit2 TX ovr, bit3 RX ovr */
constexpr uintptr_t UART_CTRL =
    0x08; /* bit0 TX en, bit1 RX en, bit2 TX int, bit3 RX int, bit5 RX ovr int */
constexpr uintptr_t UART_INTSTATUS =
    0x0C; /* write 1 to clear: bit0 TX, bit1 RX, bit2 TX ovr, bit3 RX ovr */
constexpr uintptr_t UART_BAUDDIV = 0x10;

/* CMSDK APB timer 0, free-running for busy waits. */
constexpr uintptr_t TIMER0_BASE = 0x40000000;
constexpr uintptr_t TIMER_CTRL = 0x00;
constexpr uintptr_t TIMER_VALUE = 0x04;
constexpr uintptr_t TIMER_RELOAD = 0x08;

/* FPGA I/O: the user LEDs (two modelled). */
constexpr uintptr_t FPGAIO_LED0 = 0x40028000;

} // namespace mps2

#endif /* MPS2_H_ */
