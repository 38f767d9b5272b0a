/*
 * Connects a console channel to in-memory buffers: reads drain the in queue, and writes go to out
 * or err and also to all, which keeps their relative order. Reading an empty queue yields 0
 * instead of waiting.
 */
#include "fake_channel.h"

namespace fake_channel {
std::deque<uint8_t> in;
std::string out;
std::string err;
std::string all;

namespace {
void In(uint8_t *c) {
  if (in.empty()) {
    *c = 0;
    return;
  }
  *c = in.front();
  in.pop_front();
}
void Out(uint8_t ch) {
  out.push_back(static_cast<char>(ch));
  all.push_back(static_cast<char>(ch));
}
void Err(uint8_t ch) {
  err.push_back(static_cast<char>(ch));
  all.push_back(static_cast<char>(ch));
}
bool Key() { return !in.empty(); }
} // namespace

CLS1_ConstStdIOType io = {In, Out, Err, Key};

void Reset() {
  in.clear();
  out.clear();
  err.clear();
  all.clear();
}
void Type(const std::string &s) { in.insert(in.end(), s.begin(), s.end()); }
} // namespace fake_channel
