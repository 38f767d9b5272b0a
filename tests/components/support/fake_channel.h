// A console channel for tests: input from a byte queue, normal and error
// output kept apart and in one combined transcript.
#ifndef COMPONENTS_FAKE_CHANNEL_H_
#define COMPONENTS_FAKE_CHANNEL_H_

#include <deque>
#include <string>

#include "CLS1.h"

namespace fake_channel {
extern std::deque<uint8_t> in;
extern std::string out; // stdOut only
extern std::string err; // stdErr only
extern std::string all; // both, in order
extern CLS1_ConstStdIOType io;
void Reset();
void Type(const std::string &s);
} // namespace fake_channel

#endif
