// Test definition of the serial driver: scripted receive results and a send
// side that can refuse characters, to drive the default console channel.
#ifndef COMPONENTS_FAKE_AS1_H_
#define COMPONENTS_FAKE_AS1_H_

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace fake_as1 {
extern std::deque<std::pair<uint8_t, uint8_t>> rx; // (result, character)
extern std::string tx;                             // characters accepted
extern int refuseNext;                             // refuse this many sends with ERR_TXFULL
extern int sendCalls;
void Reset();
} // namespace fake_as1

#endif
