/* The virtual K60F's board table: where each peripheral model sits on the
   MK60FN1M0VLQ12 (base address and size from the manual's memory map), the
   clock gate it needs, the widths its registers take and the interrupt
   lines it drives (from the manual's vector assignments: IRQ = vector - 16,
   kept apart from the firmware's vector table so that the two check each
   other). */
#pragma once

#include "Placement.h"

namespace vk60f {

extern const PartMap kK60fMap;

} // namespace vk60f
