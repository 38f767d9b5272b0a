/* Memory-mapped register access and the core's System Control Space of the
   Cortex-M4 boards (with their interrupt mask, IrqMask.h). Board-private. */
#ifndef CORTEXM4_COREREGS_H_
#define CORTEXM4_COREREGS_H_

#include <stdint.h>

#include "CortexM4.h"
#include "IrqMask.h"

namespace cm4 {

/* A register of T bits at addr. Always inlined, also at -O0, so a timed
   sequence of accesses stays a sequence of stores. */
template <typename T = uint32_t>
[[gnu::always_inline]] inline volatile T &Reg(uintptr_t addr) {
  return *reinterpret_cast<volatile T *>(addr);
}

/* System Control Block. */
constexpr uintptr_t SCB_ICSR = 0xE000ED04;
constexpr uintptr_t SCB_VTOR = 0xE000ED08;
constexpr uintptr_t SCB_AIRCR = 0xE000ED0C;
constexpr uintptr_t SCB_SHCSR = 0xE000ED24;
constexpr uintptr_t SCB_CPACR = 0xE000ED88;
constexpr uintptr_t SCB_DEMCR = 0xE000EDFC;
constexpr uint32_t DEMCR_TRCENA = 1U << 24;
/* Data watchpoint and trace unit: the cycle counter. */
constexpr uintptr_t DWT_CTRL = 0xE0001000;
constexpr uintptr_t DWT_CYCCNT = 0xE0001004;
constexpr uint32_t DWT_CTRL_CYCCNTENA = 1U << 0;
/* Interrupt controller. */
constexpr uintptr_t NVIC_ISER = 0xE000E100;
constexpr uintptr_t NVIC_ICER = 0xE000E180;
constexpr uintptr_t NVIC_ISPR = 0xE000E200;
constexpr uintptr_t NVIC_ICPR = 0xE000E280;
constexpr uintptr_t NVIC_IPR = 0xE000E400;
constexpr uintptr_t NVIC_STIR = 0xE000EF00;

/* Priority levels 0..15 sit in the top nibble (4 implemented bits). */
inline void NvicSetPriority(unsigned irq, unsigned level) {
  Reg<uint8_t>(NVIC_IPR + irq) = static_cast<uint8_t>(level << 4);
}
inline void NvicEnable(unsigned irq) { Reg(NVIC_ISER + 4 * (irq / 32)) = 1U << (irq % 32); }
inline void NvicDisable(unsigned irq) { Reg(NVIC_ICER + 4 * (irq / 32)) = 1U << (irq % 32); }
inline void NvicPend(unsigned irq) { Reg(NVIC_ISPR + 4 * (irq / 32)) = 1U << (irq % 32); }
inline void NvicClearPending(unsigned irq) { Reg(NVIC_ICPR + 4 * (irq / 32)) = 1U << (irq % 32); }

} // namespace cm4

#endif /* CORTEXM4_COREREGS_H_ */
