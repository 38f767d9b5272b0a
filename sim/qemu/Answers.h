/* The answer lines of the firmware's control channel (Control.cpp of the
   mps2-an386 board), as the QEMU board's runner reads them (host only). */
#ifndef QEMU_ANSWERS_H_
#define QEMU_ANSWERS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SimControl.h"

namespace qemu {

/* A value the firmware does not have yet, answered as `?` (the tick count
   before the scheduler runs). */
constexpr uint64_t kUnknown = UINT64_MAX;

/* The numbers of an answer line after its first word, each decimal or `?`
   (kUnknown); false unless there are count of them. */
bool AnswerNumbers(const std::string &line, size_t count, std::vector<uint64_t> *v);

/* The LEDs of the answer to `leds`: "leds TICK L1 C1 ... L4 C4", the tick
   `?` before the scheduler runs; false for any other line. */
bool LedsFromAnswer(const std::string &line, simboard::LedSnapshot *s);

} // namespace qemu

#endif /* QEMU_ANSWERS_H_ */
