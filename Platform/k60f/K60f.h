/* Registers of the MK60FN1M0VLQ12 that the board layer uses. Board-private. */
#ifndef K60F_H_
#define K60F_H_

#include <stdint.h>

namespace k60f {

template <typename T = uint32_t>
inline volatile T &Reg(uintptr_t addr) {
  return *reinterpret_cast<volatile T *>(addr);
}

constexpr uintptr_t SIM_SCGC1 = 0x40048028;
constexpr uintptr_t PORTA_PCR = 0x40049000;
constexpr uintptr_t PORTE_PCR = 0x4004D000;
constexpr uintptr_t GPIOA = 0x400FF000;
constexpr uintptr_t GPIOE = 0x400FF100;
constexpr uintptr_t GPIO_PDOR = 0x00, GPIO_PSOR = 0x04, GPIO_PCOR = 0x08, GPIO_PTOR = 0x0C,
                    GPIO_PDIR = 0x10, GPIO_PDDR = 0x14;
constexpr uint32_t PCR_MUX_GPIO = 1U << 8;
constexpr uint32_t PCR_MUX_ALT3 = 3U << 8;
constexpr uint32_t PCR_PULLUP = (1U << 1) | (1U << 0); /* PE | PS */

constexpr uintptr_t NVIC_ISER = 0xE000E100;
constexpr uintptr_t NVIC_ICPR = 0xE000E280;
constexpr uintptr_t NVIC_IPR = 0xE000E400;
constexpr unsigned IRQ_UART5_RX_TX = 55;
constexpr unsigned IRQ_UART5_ERR = 56;
constexpr unsigned IRQ_SDHC = 80;

inline void NvicSetPriority(unsigned irq, unsigned level) {
  Reg<uint8_t>(NVIC_IPR + irq) = static_cast<uint8_t>(level << 4);
}
inline void NvicEnable(unsigned irq) { Reg(NVIC_ISER + 4 * (irq / 32)) = 1U << (irq % 32); }
inline void NvicClearPending(unsigned irq) { Reg(NVIC_ICPR + 4 * (irq / 32)) = 1U << (irq % 32); }

} // namespace k60f

#endif /* K60F_H_ */
