/* The emulated board's SD host controller over a semihosted card image:
   start, refusal and completion of work, the card's description, transfers
   and their errors, a card that leaves the slot, the contract table every
   board's SDHC1 meets. Prints "PASS sdhc" or the
   first failed check, then exits. */
#include <stdint.h>
#include <string.h>

#include "AS1.h"
#include "Board.h"
#include "Cpu.h"
#include "SDHC1.h"
#include "Sdhc1Contract.h"
#include "Semihost.h"

extern "C" {
void Mps2_SetCardImagePath(const char *path);
void Mps2_SetCardImageBytes(uint64_t bytes);
void Mps2_CardRemovedFromSlot(void);
}

namespace {

volatile bool finished;
volatile unsigned finishedCount;
LDD_TDeviceData *dev;
volatile int inserted = -1;
volatile int removed = -1;
const char *failure;
int failedLine;

#define CHECK(cond)                                                                                \
  do {                                                                                             \
    if (!(cond) && !failure) {                                                                     \
      failure = #cond;                                                                             \
      failedLine = __LINE__;                                                                       \
    }                                                                                              \
  } while (0)

/* Waits (bounded) for the completion event of started work. */
bool WaitFinished() {
  for (uint32_t i = 0; i < 1000000U && !finished; ++i) {
  }
  const bool f = finished;
  finished = false;
  return f;
}

LDD_SDHC_TError Run(LDD_TError started) {
  CHECK(started == ERR_OK);
  CHECK(WaitFinished());
  return SDHC1_GetError(dev, nullptr);
}

void Send(const char *s) {
  for (; *s != '\0'; ++s) {
    while (AS1_SendChar(static_cast<uint8_t>(*s)) == ERR_TXFULL) {
    }
  }
}

uint8_t block[2][512];

} // namespace

extern "C" void SDHC1_OnFinished(LDD_TUserData *) {
  finished = true;
  finishedCount = finishedCount + 1;
}
extern "C" void SDHC1_OnCardInserted(LDD_TUserData *, uint8_t Id) { inserted = Id; }
extern "C" void SDHC1_OnCardRemoved(LDD_TUserData *, uint8_t Id) { removed = Id; }

int main(void) {
  __disable_irq();
  AS1_Init();
  static char cmdline[300];
  uint64_t bytes = 0;
  if (semihost::CommandLine(cmdline, sizeof cmdline)) {
    char *sp = strchr(cmdline, ' ');
    if (sp != nullptr) {
      *sp = '\0';
      for (const char *d = sp + 1; *d >= '0' && *d <= '9'; ++d)
        bytes = bytes * 10U + static_cast<uint64_t>(*d - '0');
    }
    Mps2_SetCardImagePath(cmdline);
    Mps2_SetCardImageBytes(bytes);
  }

  /* Started work completes in the interrupt, not before it may run. */
  dev = SDHC1_Init(nullptr);
  CHECK(dev != nullptr);
  CHECK(SDHC1_DetectCards(dev) == ERR_BUSY); /* the reset still runs */
  Cpu_SpinCycles(10000);
  CHECK(!finished);
  __enable_irq();
  CHECK(WaitFinished());
  CHECK(SDHC1_GetError(dev, nullptr) == LDD_SDHC_ERR_OK);

  /* Identification, selection, description. */
  CHECK(Run(SDHC1_DetectCards(dev)) == LDD_SDHC_ERR_OK);
  CHECK(inserted == SDHC1_CARD_ID);
  CHECK(Run(SDHC1_SelectCard(dev, SDHC1_CARD_ID)) == LDD_SDHC_ERR_OK);
  LDD_SDHC_TCardInfo info;
  CHECK(Run(SDHC1_GetCardInfo(dev, &info)) == LDD_SDHC_ERR_OK);
  CHECK(info.Type == LDD_SDHC_SD);
  CHECK(info.BlockLength == 512U);
  CHECK(info.BlockCount == bytes / 512U);
  CHECK(!info.Caps.HighCapacity);
  CHECK(info.Caps.DataWidths == (LDD_SDHC_CARD_DATA_WIDTH_1_BIT | LDD_SDHC_CARD_DATA_WIDTH_4_BIT));

  /* Bus settings: refused ones raise no event; a normal clock is done at once. */
  CHECK(SDHC1_SetDataWidth(dev, LDD_SDHC_CARD_DATA_WIDTH_8_BIT) == ERR_PARAM_WIDTH);
  CHECK(SDHC1_SelectBusClock(dev, SDHC1_BUS_CLOCK_COUNT) == ERR_PARAM_RANGE);
  CHECK(!finished);
  CHECK(Run(SDHC1_SetDataWidth(dev, LDD_SDHC_CARD_DATA_WIDTH_4_BIT)) == LDD_SDHC_ERR_OK);
  CHECK(SDHC1_SelectBusClock(dev, SDHC1_BUS_CLOCK_10_48576MHz) == ERR_OK);
  CHECK(finished); /* before the call returned */
  finished = false;
  CHECK(Run(SDHC1_SelectBusClock(dev, SDHC1_BUS_CLOCK_41_94304MHz)) == LDD_SDHC_ERR_OK);

  /* A written block reads back; standard capacity: byte addresses. */
  for (unsigned i = 0; i < 512; ++i)
    block[0][i] = static_cast<uint8_t>(i * 7U + 3U);
  LDD_SDHC_TBufferDesc wr = {512, block[0]};
  LDD_SDHC_TBufferDesc rd = {512, block[1]};
  CHECK(Run(SDHC1_TransferBlocks(dev, LDD_SDHC_WRITE, 5U * 512U, &wr, 1)) == LDD_SDHC_ERR_OK);
  CHECK(Run(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, 5U * 512U, &rd, 1)) == LDD_SDHC_ERR_OK);
  CHECK(memcmp(block[0], block[1], 512) == 0);

  /* Transfer errors: misaligned, the last block and the first beyond the
     card, a start that would wrap, bad descriptor counts. */
  uint32_t errAddr = 0;
  CHECK(Run(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, 100U, &rd, 1)) ==
        LDD_SDHC_ERR_ADDRESS_MISALIGNED);
  const uint32_t last = static_cast<uint32_t>(bytes) - 512U;
  CHECK(Run(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, last, &rd, 1)) == LDD_SDHC_ERR_OK);
  CHECK(Run(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, last + 512U, &rd, 1)) ==
        LDD_SDHC_ERR_ADDRESS_OUT_OF_RANGE);
  (void)SDHC1_GetError(dev, &errAddr);
  CHECK(errAddr == last + 512U);
  CHECK(Run(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, 0xFFFFFE00U, &rd, 1)) ==
        LDD_SDHC_ERR_ADDRESS_OUT_OF_RANGE);
  LDD_SDHC_TBufferDesc two[2] = {{512, block[1]}, {512, block[1]}};
  CHECK(Run(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, last, two, 2)) ==
        LDD_SDHC_ERR_ADDRESS_OUT_OF_RANGE);
  CHECK(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, 0, &rd, 0) == ERR_PARAM_BUFFER_COUNT);
  CHECK(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, 0, &rd, 9) == ERR_PARAM_BUFFER_COUNT);
  LDD_SDHC_TBufferDesc odd = {100, block[1]};
  CHECK(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, 0, &odd, 1) == ERR_PARAM_SIZE);
  CHECK(!finished);

  /* Busy: a second request while one runs is refused. */
  __disable_irq();
  CHECK(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, 0, &rd, 1) == ERR_OK);
  CHECK(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, 0, &rd, 1) == ERR_BUSY);
  __enable_irq();
  CHECK(WaitFinished());

  /* The card leaves: silent; back in, it lost its state until brought up. */
  Mps2_SetCardPresent(0);
  Mps2_CardRemovedFromSlot();
  CHECK(Run(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, 0, &rd, 1)) == LDD_SDHC_ERR_TIMEOUT);
  removed = -1;
  CHECK(Run(SDHC1_SelectCard(dev, SDHC1_CARD_ID)) == LDD_SDHC_ERR_TIMEOUT);
  CHECK(removed == SDHC1_CARD_ID);
  Mps2_SetCardPresent(1);
  CHECK(Run(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, 0, &rd, 1)) == LDD_SDHC_ERR_TIMEOUT);
  CHECK(Run(SDHC1_DetectCards(dev)) == LDD_SDHC_ERR_OK);
  CHECK(Run(SDHC1_SelectCard(dev, SDHC1_CARD_ID)) == LDD_SDHC_ERR_OK);
  CHECK(Run(SDHC1_TransferBlocks(dev, LDD_SDHC_READ, 5U * 512U, &rd, 1)) == LDD_SDHC_ERR_OK);
  CHECK(memcmp(block[0], block[1], 512) == 0);

  /* The contract table; it ends with the controller stopped. */
  finished = false;
  const sdhc1_contract::Target t{
      dev, [] { return static_cast<unsigned>(finishedCount); }, [] { __disable_irq(); },
      [] {
        const unsigned before = finishedCount;
        __enable_irq();
        for (uint32_t i = 0; i < 1000000U && finishedCount == before; ++i) {
        }
        finished = false;
        return finishedCount != before;
      }};
  CHECK(sdhc1_contract::Run(t, [](const char *what) {
          if (!failure)
            failure = what;
        }) == 0U);
  CHECK(SDHC1_DetectCards(dev) == ERR_DISABLED);

  if (failure) {
    Send("FAIL sdhc: ");
    Send(failure);
    Send("\r\n");
  } else {
    Send("PASS sdhc\r\n");
  }
  while (AS1_GetCharsInTxBuf() != 0U) {
  }
  Cpu_SpinCycles(100000);
  semihost::Exit(failure ? 1 : 0);
}
