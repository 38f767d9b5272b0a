/* Registers of the emulated mps2-an386 board that the board layer uses (the
   core's come from CoreRegs.h). Board-private. */
#ifndef MPS2_H_
#define MPS2_H_

#include <stdint.h>

#include "CoreRegs.h"

namespace mps2 {

using namespace cm4;

/* External interrupt lines of the board. */
constexpr unsigned IRQ_UART0_RX = 0;
constexpr unsigned IRQ_UART0_TX = 1;
constexpr unsigned IRQ_UART1_RX = 2;
constexpr unsigned IRQ_UART1_TX = 3;
constexpr unsigned IRQ_TIMER1 = 9;
constexpr unsigned IRQ_UART_OVF = 12;
/* A line no device of the board drives: the SD host controller model raises
   its completions here by software. */
constexpr unsigned IRQ_SDHC = 30;
constexpr unsigned IRQ_COUNT = 32;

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

/* CMSDK APB timers, counting the 25 MHz APB clock down: timer 0
   free-running for busy waits, timer 1 the SD host controller's bus time. */
constexpr uintptr_t TIMER0_BASE = 0x40000000;
constexpr uintptr_t TIMER1_BASE = 0x40001000;
constexpr uintptr_t TIMER_CTRL = 0x00; /* bit0 enable, bit3 interrupt enable */
constexpr uintptr_t TIMER_VALUE = 0x04;
constexpr uintptr_t TIMER_RELOAD = 0x08;
constexpr uintptr_t TIMER_INTSTATUS = 0x0C; /* bit0, write 1 to clear */

/* FPGA I/O: the user LEDs (two modelled). */
constexpr uintptr_t FPGAIO_LED0 = 0x40028000;

} // namespace mps2

#endif /* MPS2_H_ */
