/* Where a model sits on the part and what guards its registers, given to it
   by the board's one table (board/K60fMap.cpp), not written inside the
   model: its name, base address and size, the clock gate its registers
   need, the access widths they take and the interrupt lines it drives. The
   block checks the widths and the gate before a model sees an access. */
#pragma once

#include <cstdint>
#include <string>

namespace vk60f {

/* The clock gates of SIM_SCGCn the models sit behind. */
enum class Gate { None, Uart5, Sdhc, PortA, PortB, PortC, PortD, PortE, Mpu };

/* Access widths, as a set. */
namespace width {
constexpr uint8_t k8 = 1, k16 = 2, k32 = 4, kAny = k8 | k16 | k32;
}

struct Placement {
  const char *name;
  uint32_t base;
  uint32_t size;
  Gate gate;       /* Gate::None: no clock gate */
  uint8_t widths;  /* the widths the registers take (width::...) */
  int irqs[2];     /* interrupt lines (IRQ = vector - 16), -1 for none */
};

/* What answers whether a gate is open (the SIM's clock gating). */
class GateSource {
public:
  virtual ~GateSource() = default;
  virtual bool GateOpen(Gate gate) const = 0;
  /* The gate's register and field, as the manual names them: "SIM_SCGC1[UART5]". */
  virtual std::string GateName(Gate gate) const = 0;
};

/* Every model's placement on the part. */
struct PartMap {
  Placement simLow, sim, mcg, osc0, wdog, smc, pmc, rcm, mpu;
  Placement port[5];
  Placement gpio, uart5, sdhc;
};

} // namespace vk60f
