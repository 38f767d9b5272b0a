/* The answer lines of the firmware's control channel. */
#include "Answers.h"

#include <cstdlib>
#include <sstream>

namespace qemu {

bool AnswerNumbers(const std::string &line, size_t count, std::vector<uint64_t> *v) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  v->clear();
  while (in >> word) {
    if (word == "?") {
      v->push_back(kUnknown);
      continue;
    }
    char *end = nullptr;
    v->push_back(std::strtoull(word.c_str(), &end, 10));
    if (word[0] < '0' || word[0] > '9' || *end != '\0') {
      return false;
    }
  }
  return v->size() == count;
}

bool LedsFromAnswer(const std::string &line, simboard::LedSnapshot *s) {
  std::vector<uint64_t> v;
  if (line.rfind("leds ", 0) != 0 || !AnswerNumbers(line, 9, &v)) {
    return false;
  }
  s->haveTick = v[0] != kUnknown;
  s->tick = s->haveTick ? static_cast<uint32_t>(v[0]) : 0;
  for (unsigned i = 0; i < 4; ++i) {
    s->pinHigh[i] = v[1 + 2 * i] != 0;
    s->changes[i] = static_cast<uint32_t>(v[2 + 2 * i]);
  }
  return true;
}

} // namespace qemu
