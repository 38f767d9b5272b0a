/* The SDHC1 contract as one table of cases, run against every board's
   SDHC1 (the shared operations over a fake back end, the simulated board,
   the emulated board's test image, the K60F's test image on the virtual
   K60F): the handle, the argument checks and their order, refusal while work
   runs, the clock change done inside the call, and a stopped controller.
   Needs no library: the ARM test images include it too. */
#ifndef SDHC1_CONTRACT_H_
#define SDHC1_CONTRACT_H_

#include <stdint.h>

#include "SDHC1.h"

namespace sdhc1_contract {

/* What a board's test hands the table. `dev` is the handle of an SDHC1 that
   is on and idle with the card identified and selected. */
struct Target {
  LDD_TDeviceData *dev;
  unsigned (*events)();   /* SDHC1_OnFinished events raised so far */
  void (*hold)();         /* keeps started work from finishing (its interrupt masked) */
  bool (*release)();      /* lets it finish; true once its event came */
};

/* Called with the name of each failed case. */
typedef void (*Report)(const char *what);

namespace detail {

inline uint8_t blocks[2][512];

struct Call {
  const char *what;
  LDD_TError (*call)(LDD_TDeviceData *dev);
  LDD_TError expected;
};

inline LDD_SDHC_TBufferDesc *List(uint32_t size0, uint8_t *data0, uint32_t size1, uint8_t *data1) {
  static LDD_SDHC_TBufferDesc list[9];
  for (auto &d : list)
    d = LDD_SDHC_TBufferDesc{512, blocks[0]};
  list[0] = LDD_SDHC_TBufferDesc{size0, data0};
  list[1] = LDD_SDHC_TBufferDesc{size1, data1};
  return list;
}

inline LDD_TError Read(LDD_TDeviceData *dev, uint16_t count) {
  return SDHC1_TransferBlocks(dev, LDD_SDHC_READ, 0, List(512, blocks[0], 512, blocks[1]), count);
}

/* Refused for their arguments, whatever the controller is doing. */
inline const Call kArguments[] = {
    {"bus clock past the list", [](LDD_TDeviceData *d) { return SDHC1_SelectBusClock(d, SDHC1_BUS_CLOCK_COUNT); }, ERR_PARAM_RANGE},
    {"bus clock 255", [](LDD_TDeviceData *d) { return SDHC1_SelectBusClock(d, 255); }, ERR_PARAM_RANGE},
    {"8-bit width", [](LDD_TDeviceData *d) { return SDHC1_SetDataWidth(d, LDD_SDHC_CARD_DATA_WIDTH_8_BIT); }, ERR_PARAM_WIDTH},
    {"width 0", [](LDD_TDeviceData *d) { return SDHC1_SetDataWidth(d, 0); }, ERR_PARAM_WIDTH},
    {"width of two bits", [](LDD_TDeviceData *d) { return SDHC1_SetDataWidth(d, 3); }, ERR_PARAM_WIDTH},
    {"card info into null", [](LDD_TDeviceData *d) { return SDHC1_GetCardInfo(d, nullptr); }, ERR_PARAM_ADDRESS},
    {"select card id 5", [](LDD_TDeviceData *d) { return SDHC1_SelectCard(d, 5); }, ERR_PARAM_ID},
    {"select no card", [](LDD_TDeviceData *d) { return SDHC1_SelectCard(d, SDHC1_NO_CARD); }, ERR_PARAM_ID},
    {"transfer mode 2", [](LDD_TDeviceData *d) { return SDHC1_TransferBlocks(d, static_cast<LDD_SDHC_TTransferOperation>(2), 0, List(512, blocks[0], 512, blocks[1]), 1); }, ERR_PARAM_MODE},
    {"mode before list", [](LDD_TDeviceData *d) { return SDHC1_TransferBlocks(d, static_cast<LDD_SDHC_TTransferOperation>(2), 0, nullptr, 0); }, ERR_PARAM_MODE},
    {"null buffer list", [](LDD_TDeviceData *d) { return SDHC1_TransferBlocks(d, LDD_SDHC_READ, 0, nullptr, 1); }, ERR_PARAM_ADDRESS},
    {"list before count", [](LDD_TDeviceData *d) { return SDHC1_TransferBlocks(d, LDD_SDHC_WRITE, 0, nullptr, 0); }, ERR_PARAM_ADDRESS},
    {"no buffers", [](LDD_TDeviceData *d) { return Read(d, 0); }, ERR_PARAM_BUFFER_COUNT},
    {"nine buffers", [](LDD_TDeviceData *d) { return Read(d, 9); }, ERR_PARAM_BUFFER_COUNT},
    {"count before buffers", [](LDD_TDeviceData *d) { return SDHC1_TransferBlocks(d, LDD_SDHC_READ, 0, List(100, nullptr, 512, blocks[1]), 9); }, ERR_PARAM_BUFFER_COUNT},
    {"second buffer null", [](LDD_TDeviceData *d) { return SDHC1_TransferBlocks(d, LDD_SDHC_READ, 0, List(512, blocks[0], 512, nullptr), 2); }, ERR_PARAM_ADDRESS},
    {"empty buffer", [](LDD_TDeviceData *d) { return SDHC1_TransferBlocks(d, LDD_SDHC_READ, 0, List(0, blocks[0], 512, blocks[1]), 1); }, ERR_PARAM_SIZE},
    {"buffer of 100 bytes", [](LDD_TDeviceData *d) { return SDHC1_TransferBlocks(d, LDD_SDHC_WRITE, 0, List(100, blocks[0], 512, blocks[1]), 1); }, ERR_PARAM_SIZE},
    {"second buffer of 513 bytes", [](LDD_TDeviceData *d) { return SDHC1_TransferBlocks(d, LDD_SDHC_READ, 0, List(512, blocks[0], 513, blocks[1]), 2); }, ERR_PARAM_SIZE},
};

/* Well-formed work: refused while other work runs and once stopped. */
inline const Call kWork[] = {
    {"detect", [](LDD_TDeviceData *d) { return SDHC1_DetectCards(d); }, ERR_OK},
    {"select", [](LDD_TDeviceData *d) { return SDHC1_SelectCard(d, SDHC1_CARD_ID); }, ERR_OK},
    {"card info", [](LDD_TDeviceData *d) {
       static LDD_SDHC_TCardInfo info;
       return SDHC1_GetCardInfo(d, &info);
     }, ERR_OK},
    {"identification clock", [](LDD_TDeviceData *d) { return SDHC1_SelectBusClock(d, SDHC1_BUS_CLOCK_374_4914286kHz); }, ERR_OK},
    {"high-speed clock", [](LDD_TDeviceData *d) { return SDHC1_SelectBusClock(d, SDHC1_BUS_CLOCK_41_94304MHz); }, ERR_OK},
    {"1-bit width", [](LDD_TDeviceData *d) { return SDHC1_SetDataWidth(d, LDD_SDHC_CARD_DATA_WIDTH_1_BIT); }, ERR_OK},
    {"read of two buffers", [](LDD_TDeviceData *d) { return Read(d, 2); }, ERR_OK},
    {"write", [](LDD_TDeviceData *d) { return SDHC1_TransferBlocks(d, LDD_SDHC_WRITE, 0, List(512, blocks[0], 512, blocks[1]), 1); }, ERR_OK},
};

} // namespace detail

/* Runs the table; returns the number of failed cases. Ends with the
   controller stopped (SDHC1_Deinit). */
inline unsigned Run(const Target &t, Report report) {
  using namespace detail;
  unsigned failed = 0;
  auto fail = [&](const char *what) {
    ++failed;
    report(what);
  };
  uint32_t at = 0xA5A5A5A5U;
  const LDD_SDHC_TError lastError = SDHC1_GetError(t.dev, &at);
  const unsigned events = t.events();

  /* Refused for the arguments alone: no work, no event, the last error kept. */
  for (const Call &c : kArguments) {
    if (c.call(t.dev) != c.expected)
      fail(c.what);
  }
  uint32_t atAfter = 0;
  if (SDHC1_GetError(t.dev, &atAfter) != lastError || atAfter != at)
    fail("a refused call changed the last error");
  if (t.events() != events)
    fail("a refused call raised an event");

  /* Any other handle: the controller is not there. */
  static uint32_t other;
  LDD_TDeviceData *const foreign[] = {nullptr, reinterpret_cast<LDD_TDeviceData *>(&other)};
  for (LDD_TDeviceData *d : foreign) {
    for (const Call &c : kArguments) {
      if (c.call(d) != ERR_DISABLED)
        fail("a foreign handle with bad arguments");
    }
    for (const Call &c : kWork) {
      if (c.call(d) != ERR_DISABLED)
        fail(c.what);
    }
    if (SDHC1_GetError(d, nullptr) != LDD_SDHC_ERR_INTERNAL_FAILURE)
      fail("last error of a foreign handle");
    SDHC1_Deinit(d); /* ignored */
  }
  if (t.events() != events)
    fail("a foreign handle raised an event");

  /* A clock change below the high-speed limit is done inside the call. */
  if (SDHC1_SelectBusClock(t.dev, SDHC1_BUS_CLOCK_10_48576MHz) != ERR_OK)
    fail("normal clock");
  if (t.events() != events + 1)
    fail("normal clock: one event before the call returns");
  if (SDHC1_GetError(t.dev, nullptr) != LDD_SDHC_ERR_OK)
    fail("normal clock: last error");

  /* While work runs: well-formed work is refused busy, bad arguments still
     answer for themselves, and only the running work raises its event. */
  t.hold();
  if (Read(t.dev, 1) != ERR_OK)
    fail("read while idle");
  for (const Call &c : kWork) {
    if (c.call(t.dev) != ERR_BUSY)
      fail(c.what);
  }
  for (const Call &c : kArguments) {
    if (c.call(t.dev) != c.expected)
      fail(c.what);
  }
  if (!t.release())
    fail("the running work's event");
  if (t.events() != events + 2)
    fail("one event for the running work");

  /* Stopped: every operation refused, no event. */
  SDHC1_Deinit(t.dev);
  for (const Call &c : kWork) {
    if (c.call(t.dev) != ERR_DISABLED)
      fail(c.what);
  }
  if (t.events() != events + 2)
    fail("a stopped controller raised an event");
  return failed;
}

} // namespace sdhc1_contract

#endif /* SDHC1_CONTRACT_H_ */
