/*
 * Stands in for the serial driver with scripted queues: a test loads rx with result and character
 * pairs and reads what was sent from tx. Refusals are used up before sends are accepted. AS1_Init
 * clears everything, so a script must be loaded after it.
 */
#include "fake_as1.h"

#include "AS1.h"

namespace fake_as1 {
std::deque<std::pair<uint8_t, uint8_t>> rx;
std::string tx;
int refuseNext = 0;
int sendCalls = 0;
void Reset() {
  rx.clear();
  tx.clear();
  refuseNext = 0;
  sendCalls = 0;
}
} // namespace fake_as1

extern "C" {

uint8_t AS1_RecvChar(AS1_TComData *Chr) {
  if (fake_as1::rx.empty())
    return ERR_RXEMPTY;
  // Copies the pair, so both values outlive the pop on the next line.
  const auto [res, ch] = fake_as1::rx.front();
  fake_as1::rx.pop_front();
  *Chr = ch;
  return res;
}

uint8_t AS1_SendChar(AS1_TComData Chr) {
  // Counted before the refusal check, so retries show up here though tx does not grow.
  fake_as1::sendCalls++;
  if (fake_as1::refuseNext > 0) {
    fake_as1::refuseNext--;
    return ERR_TXFULL;
  }
  fake_as1::tx.push_back(static_cast<char>(Chr));
  return ERR_OK;
}

uint16_t AS1_GetCharsInRxBuf(void) { return static_cast<uint16_t>(fake_as1::rx.size()); }
uint16_t AS1_GetCharsInTxBuf(void) { return 0; }
void AS1_Init(void) { fake_as1::Reset(); }

} // extern "C"
