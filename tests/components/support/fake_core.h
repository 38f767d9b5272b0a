// Test definition of the simulated core's mask registers: a plain PRIMASK and
// BASEPRI with counters, so tests can check that critical sections are taken
// and always restore what they found.
#ifndef COMPONENTS_FAKE_CORE_H_
#define COMPONENTS_FAKE_CORE_H_

#include <cstdint>

namespace fake_core {
extern uint32_t primask;
extern uint32_t basepri;
extern unsigned maskedTransitions; // times PRIMASK went from 0 to 1
void Reset();
} // namespace fake_core

#endif
