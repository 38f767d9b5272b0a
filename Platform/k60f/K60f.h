/* Registers of the MK60FN1M0VLQ12 that the board layer writes, with their
   addresses and fields from the K60 sub-family reference manual
   (K60P144M150SF3RM). Board-private. The core's registers come from
   CoreRegs.h. */
#ifndef K60F_H_
#define K60F_H_

#include <stdint.h>

#include "CoreRegs.h"

namespace k60f {

using namespace cm4;

/* Interrupt lines (vector number - 16). */
constexpr unsigned IRQ_UART5_RX_TX = 55;
constexpr unsigned IRQ_UART5_ERR = 56;
constexpr unsigned IRQ_SDHC = 80;

/* WDOG: 16-bit registers. The unlock keys must follow each other within 20
   bus clocks, and the control register be written within the unlock window. */
constexpr uintptr_t WDOG_STCTRLH = 0x40052000;
constexpr uintptr_t WDOG_UNLOCK = 0x4005200E;
constexpr uint16_t WDOG_UNLOCK_KEY1 = 0xC520;
constexpr uint16_t WDOG_UNLOCK_KEY2 = 0xD928;
/* STCTRLH reset value 0x01D3 (WDOGEN, CLKSRC, ALLOWUPDATE, STOPEN, WAITEN,
   STNDBYEN) with WDOGEN (bit 0) cleared: the other bits as they were. */
constexpr uint16_t WDOG_STCTRLH_DISABLED = 0x01D2;

/* SIM: clock gates and dividers. */
constexpr uintptr_t SIM_SOPT2 = 0x40048004;
constexpr uintptr_t SIM_SCGC1 = 0x40048028;
constexpr uintptr_t SIM_SCGC3 = 0x40048030;
constexpr uintptr_t SIM_SCGC5 = 0x40048038;
constexpr uintptr_t SIM_CLKDIV1 = 0x40048044;
constexpr uint32_t SCGC1_UART5 = 1U << 11;
constexpr uint32_t SCGC3_SDHC = 1U << 17;
constexpr uint32_t SCGC5_PORTA = 1U << 9;
constexpr uint32_t SCGC5_PORTE = 1U << 13;
constexpr uint32_t ClkDiv1(unsigned core, unsigned bus, unsigned flexbus, unsigned flash) {
  /* OUTDIVn = divide-by value - 1, in bits 31:28, 27:24, 23:20, 19:16 */
  return ((core - 1U) << 28) | ((bus - 1U) << 24) | ((flexbus - 1U) << 20) | ((flash - 1U) << 16);
}

/* MCG: 8-bit registers. */
constexpr uintptr_t MCG_C1 = 0x40064000;
constexpr uintptr_t MCG_C2 = 0x40064001;
constexpr uintptr_t MCG_C5 = 0x40064004;
constexpr uintptr_t MCG_C6 = 0x40064005;
constexpr uintptr_t MCG_S = 0x40064006;
constexpr uint8_t MCG_C1_CLKS_OUT = 0U << 6; /* FLL or PLL output */
constexpr uint8_t MCG_C1_CLKS_EXT = 2U << 6; /* external reference */
constexpr uint8_t MCG_C1_CLKS_MASK = 3U << 6;
constexpr uint8_t MCG_C1_FRDIV_1536 = 7U << 3; /* with RANGE0 != 0 */
constexpr uint8_t MCG_C2_RANGE0_VERY_HIGH = 2U << 4;
constexpr uint8_t MCG_C5_PRDIV0_DIV5 = 4U; /* PLL0 reference = external / 5 */
constexpr uint8_t MCG_C6_PLLS = 1U << 6;
constexpr uint8_t MCG_C6_VDIV0_X24 = 8U; /* VCO = reference x (8 + 16) */
constexpr uint8_t MCG_S_CLKST_MASK = 3U << 2;
constexpr uint8_t MCG_S_CLKST_EXT = 2U << 2;
constexpr uint8_t MCG_S_CLKST_PLL = 3U << 2;
constexpr uint8_t MCG_S_IREFST = 1U << 4;
constexpr uint8_t MCG_S_PLLST = 1U << 5;
constexpr uint8_t MCG_S_LOCK0 = 1U << 6;

/* Mode controller, power management, reset control: 8-bit registers. */
constexpr uintptr_t SMC_PMPROT = 0x4007E000;
constexpr uint8_t SMC_PMPROT_NONE = 0; /* no very-low-power or low-leakage modes */
constexpr uintptr_t PMC_LVDSC1 = 0x4007D000;
constexpr uint8_t PMC_LVDSC1_LVDRE = 1U << 4; /* low-voltage detect resets */
constexpr uintptr_t RCM_RPFC = 0x4007F004;
constexpr uint8_t RCM_RPFC_OFF = 0; /* reset pin filter off in run and stop modes */

/* Memory protection unit. */
constexpr uintptr_t MPU_CESR = 0x4000D000;
constexpr uint32_t MPU_CESR_VLD = 1U << 0;

/* PORTx_PCRn at base + 4 x n. */
constexpr uintptr_t PORTA_PCR = 0x40049000;
constexpr uintptr_t PORTE_PCR = 0x4004D000;
constexpr uint32_t PcrMux(unsigned alt) { return (alt & 7U) << 8; }
constexpr uint32_t PCR_MUX_MASK = 7U << 8;
constexpr uint32_t PCR_MUX_GPIO = PcrMux(1);
constexpr uint32_t PCR_PULLUP = (1U << 1) | (1U << 0); /* PE | PS */
constexpr uint32_t PCR_DSE = 1U << 6; /* high drive strength */

/* GPIO ports: registers at base + offset. */
constexpr uintptr_t GPIOA = 0x400FF000;
constexpr uintptr_t GPIOE = 0x400FF100;
constexpr uintptr_t GPIO_PDOR = 0x00, GPIO_PSOR = 0x04, GPIO_PCOR = 0x08, GPIO_PTOR = 0x0C,
                    GPIO_PDIR = 0x10, GPIO_PDDR = 0x14;

} // namespace k60f

#endif /* K60F_H_ */
