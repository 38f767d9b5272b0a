#include "K60fMap.h"

namespace vk60f {

using namespace width;

const PartMap kK60fMap = {
    /* name     base        size    gate          widths  irqs */
    {"SIM", 0x40047000, 0x1000, Gate::None, kAny, {-1, -1}},  /* SOPT1, SOPT1CFG */
    {"SIM", 0x40048000, 0x1000, Gate::None, kAny, {-1, -1}},  /* SOPT2 .. CLKDIV4 */
    {"MCG", 0x40064000, 0x1000, Gate::None, k8, {-1, -1}},
    {"OSC", 0x40065000, 0x1000, Gate::None, k8, {-1, -1}},    /* OSC0 */
    {"WDOG", 0x40052000, 0x1000, Gate::None, k16, {-1, -1}},
    {"SMC", 0x4007E000, 0x1000, Gate::None, k8, {-1, -1}},
    {"PMC", 0x4007D000, 0x1000, Gate::None, k8, {-1, -1}},
    {"RCM", 0x4007F000, 0x1000, Gate::None, k8, {-1, -1}},
    {"MPU", 0x4000D000, 0x1000, Gate::Mpu, k32, {-1, -1}},
    {
        {"PORTA", 0x40049000, 0x1000, Gate::PortA, kAny, {-1, -1}},
        {"PORTB", 0x4004A000, 0x1000, Gate::PortB, kAny, {-1, -1}},
        {"PORTC", 0x4004B000, 0x1000, Gate::PortC, kAny, {-1, -1}},
        {"PORTD", 0x4004C000, 0x1000, Gate::PortD, kAny, {-1, -1}},
        {"PORTE", 0x4004D000, 0x1000, Gate::PortE, kAny, {-1, -1}},
    },
    /* PTA..PTE at 0x40 apart; no gate of their own (the ports' gates cover
       their pin control registers only). */
    {"GPIO", 0x400FF000, 0x1000, Gate::None, kAny, {-1, -1}},
    /* UART5 status and error: vectors 71 and 72. */
    {"UART5", 0x400EB000, 0x1000, Gate::Uart5, k8, {55, 56}},
    /* SDHC: vector 96. */
    {"SDHC", 0x400B1000, 0x1000, Gate::Sdhc, k32, {80, -1}},
};

} // namespace vk60f
