/* Control channel of the emulated board on UART1: the board's runner asks,
   one request a line, and every request gets one answer line on the same
   UART. The runner turns the answers into the messages every board gives.

     card insert            card inserted | card in slot
     card remove            card removed | slot empty
     leds                   leds TICK|? LEVEL1 CHANGES1 ... LEVEL4 CHANGES4
     uart                   uart RECEIVED SENT OVERRUNS RINGDROPS INRING OUTRING
     sd timing on|off       ok
     sd counters            sd COMMANDS TRANSFERS BLOCKSREAD BLOCKSWRITTEN
     sd clear               ok
     sd pull SKIP           ok
     sd fault KIND COMMAND SECTOR SKIP TIMES
                            ok | full   (KIND t c w o: no response, data CRC,
                                         write error, out of range; - any)
     fault access|undefined|divide
                            fault armed | fault no task

   Anything else is answered "unknown". Also the board options read from the
   semihosting command line. */
#include <string.h>

#include "AS1.h"
#include "Board.h"
#include "Cpu.h"
#include "FreeRTOS.h"
#include "task.h"
#include "Mps2.h"
#include "Semihost.h"

extern "C" {
void Mps2_SetCardImagePath(const char *path);
void Mps2_SetCardImageBytes(uint64_t bytes);
void Mps2_CardRemovedFromSlot(void);
void Mps2_ControlInterrupt(void);
void Mps2_ControlInit(void);
void Mps2_ReadBoardOptions(void);
}

namespace {

using namespace mps2;

constexpr unsigned kIrqLevel = 8;
constexpr uint32_t kStateTxFull = 1U << 0;
constexpr uint32_t kStateRxFull = 1U << 1;

constexpr uintptr_t SCB_CCR = 0xE000ED14;
constexpr uint32_t CCR_DIV_0_TRP = 1U << 4;
constexpr uint32_t ICSR_RETTOBASE = 1U << 11;
/* Where nothing answers on the board: a read there is a bus fault. */
constexpr uintptr_t kNothingThere = 0x70000000;

inline volatile uint32_t &Uart(uintptr_t reg) { return Reg(UART1_BASE + reg); }

char line[80];
unsigned lineLen;
bool lineTooLong;

/* Answers are short: sent by polling the transmitter. */
void Reply(const char *s) {
  for (; *s != '\0'; ++s) {
    while ((Uart(UART_STATE) & kStateTxFull) != 0U) {
    }
    Uart(UART_DATA) = static_cast<uint8_t>(*s);
  }
}

void ReplyNum(uint32_t v) {
  char buf[11];
  char *p = buf + sizeof buf;
  *--p = '\0';
  do {
    *--p = static_cast<char>('0' + v % 10U);
    v /= 10U;
  } while (v != 0U);
  Reply(" ");
  Reply(p);
}

/* The next blank-separated word of *s, terminated in place. */
char *Word(char **s) {
  while (**s == ' ')
    ++*s;
  char *w = *s;
  while (**s != '\0' && **s != ' ')
    ++*s;
  if (**s == ' ')
    *(*s)++ = '\0';
  return w;
}

/* A decimal number, or "-" for -1; false for anything else. */
bool Number(const char *w, int64_t *v) {
  if (strcmp(w, "-") == 0) {
    *v = -1;
    return true;
  }
  if (*w == '\0')
    return false;
  int64_t n = 0;
  for (; *w != '\0'; ++w) {
    if (*w < '0' || *w > '9' || n > 0xFFFFFFFFLL)
      return false;
    n = n * 10 + (*w - '0');
  }
  *v = n;
  return true;
}

/* What a task made to fault runs instead of its own code. */
[[noreturn]] __attribute__((noinline)) void ReadWhereNothingIs() {
  (void)*reinterpret_cast<volatile uint32_t *>(kNothingThere);
  for (;;) {
  }
}

[[noreturn]] __attribute__((noinline)) void ExecuteUndefined() { __builtin_trap(); }

[[noreturn]] __attribute__((noinline)) void DivideByZero() {
  Reg(SCB_CCR) |= CCR_DIV_0_TRP;
  int q;
  __asm volatile("sdiv %0, %1, %2" : "=r"(q) : "r"(1), "r"(0));
  (void)q;
  for (;;) {
  }
}

/* The task this interrupt interrupted resumes in `routine`: its stacked
   return address is replaced (and an IT block it was in is left). False
   when no task runs (before the scheduler, or a handler was interrupted). */
bool MakeTaskRun(void (*routine)()) {
  if (xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED ||
      (Reg(SCB_ICSR) & ICSR_RETTOBASE) == 0U)
    return false;
  auto *frame = reinterpret_cast<uint32_t *>(__get_PSP());
  frame[6] = reinterpret_cast<uint32_t>(routine) & ~1U;
  frame[7] &= ~0x0600FC00U; /* the IT state */
  return true;
}

void Sd(char *rest) {
  char *what = Word(&rest);
  if (strcmp(what, "timing") == 0) {
    const char *arg = Word(&rest);
    Mps2_SdSetTiming(strcmp(arg, "on") == 0 ? 1 : 0);
    Reply("ok\n");
  } else if (strcmp(what, "counters") == 0) {
    const Mps2_SdCounters c = Mps2_SdGetCounters();
    Reply("sd");
    ReplyNum(c.commands);
    ReplyNum(c.transfers);
    ReplyNum(c.blocksRead);
    ReplyNum(c.blocksWritten);
    Reply("\n");
  } else if (strcmp(what, "clear") == 0) {
    Mps2_SdClearFaults();
    Reply("ok\n");
  } else if (strcmp(what, "pull") == 0) {
    int64_t skip = 0;
    if (!Number(Word(&rest), &skip) || skip < 0) {
      Reply("unknown\n");
      return;
    }
    Mps2_SdPullDuringTransfer(static_cast<uint32_t>(skip));
    Reply("ok\n");
  } else if (strcmp(what, "fault") == 0) {
    const char *kind = Word(&rest);
    int64_t v[4];
    for (int64_t &x : v) {
      if (!Number(Word(&rest), &x)) {
        Reply("unknown\n");
        return;
      }
    }
    Mps2_SdFault f{};
    f.kind = kind[0] == 't'   ? MPS2_SD_NO_RESPONSE
             : kind[0] == 'c' ? MPS2_SD_DATA_CRC
             : kind[0] == 'w' ? MPS2_SD_WRITE_ERROR
                              : MPS2_SD_OUT_OF_RANGE;
    f.command = static_cast<int32_t>(v[0]);
    f.sector = v[1];
    f.skip = v[2] < 0 ? 0U : static_cast<uint32_t>(v[2]);
    f.times = v[3] < 0 ? 0U : static_cast<uint32_t>(v[3]);
    Reply(Mps2_SdAddFault(&f) != 0 ? "ok\n" : "full\n");
  } else {
    Reply("unknown\n");
  }
}

void Run(char *cmd) {
  if (strcmp(cmd, "card insert") == 0) {
    const bool in = Mps2_CardPresent() != 0;
    Mps2_SetCardPresent(1);
    Reply(in ? "card in slot\n" : "card inserted\n");
  } else if (strcmp(cmd, "card remove") == 0) {
    const bool in = Mps2_CardPresent() != 0;
    Mps2_SetCardPresent(0);
    Mps2_CardRemovedFromSlot();
    Reply(in ? "card removed\n" : "slot empty\n");
  } else if (strcmp(cmd, "leds") == 0) {
    Reply("leds");
    if (xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED) {
      ReplyNum(xTaskGetTickCountFromISR());
    } else {
      Reply(" ?");
    }
    for (unsigned i = 1; i <= 4; ++i) {
      ReplyNum(Mps2_Pins[i].level);
      ReplyNum(Mps2_Pins[i].changes);
    }
    Reply("\n");
  } else if (strcmp(cmd, "uart") == 0) {
    const Mps2_UartCounters u = Mps2_GetUartCounters();
    Reply("uart");
    ReplyNum(u.received);
    ReplyNum(u.sent);
    ReplyNum(u.overruns);
    ReplyNum(u.ringDrops);
    ReplyNum(AS1_GetCharsInRxBuf());
    ReplyNum(AS1_GetCharsInTxBuf());
    Reply("\n");
  } else if (strncmp(cmd, "sd ", 3) == 0) {
    Sd(cmd + 3);
  } else if (strncmp(cmd, "fault ", 6) == 0) {
    const char *kind = cmd + 6;
    void (*routine)() = strcmp(kind, "access") == 0      ? ReadWhereNothingIs
                        : strcmp(kind, "undefined") == 0 ? ExecuteUndefined
                        : strcmp(kind, "divide") == 0    ? DivideByZero
                                                         : nullptr;
    if (routine == nullptr) {
      Reply("unknown\n");
    } else {
      Reply(MakeTaskRun(routine) ? "fault armed\n" : "fault no task\n");
    }
  } else {
    Reply("unknown\n");
  }
}

} // namespace

extern "C" {

void Mps2_ControlInit(void) {
  lineLen = 0;
  lineTooLong = false;
  Uart(UART_CTRL) = 0;
  Uart(UART_BAUDDIV) = CPU_BUS_CLK_HZ / 38400U;
  Uart(UART_INTSTATUS) = 0xFU;
  Uart(UART_CTRL) = (1U << 0) | (1U << 1) | (1U << 3); /* TX, RX, RX interrupt */
  NvicSetPriority(IRQ_UART1_RX, kIrqLevel);
  NvicClearPending(IRQ_UART1_RX);
  NvicEnable(IRQ_UART1_RX);
}

void Mps2_ControlInterrupt(void) {
  Uart(UART_INTSTATUS) = 0xFU;
  while ((Uart(UART_STATE) & kStateRxFull) != 0U) {
    const char c = static_cast<char>(Uart(UART_DATA));
    if (c == '\r' || c == '\n') {
      line[lineLen] = '\0';
      if (lineTooLong) {
        Reply("unknown\n");
      } else if (lineLen > 0U) {
        Run(line);
      }
      lineLen = 0;
      lineTooLong = false;
    } else if (lineLen + 1U < sizeof line) {
      line[lineLen++] = c;
    } else {
      lineTooLong = true;
    }
  }
}

/* Options on the semihosting command line, separated by blanks:
   card=PATH (the card image, default card.img), cardbytes=N (its size, for
   images of 2 GiB and more), cardtype=sdsc|sdhc (default: by size),
   cardserial=N (the serial number the card states), nocard (slot empty). */
void Mps2_ReadBoardOptions(void) {
  static char cmdline[320];
  if (!semihost::CommandLine(cmdline, sizeof cmdline))
    return;
  for (char *next = cmdline; *next != '\0';) {
    char *tok = Word(&next);
    if (*tok == '\0')
      continue;
    int64_t n = 0;
    if (strncmp(tok, "card=", 5) == 0) {
      Mps2_SetCardImagePath(tok + 5);
    } else if (strncmp(tok, "cardbytes=", 10) == 0) {
      uint64_t bytes = 0;
      for (const char *d = tok + 10; *d >= '0' && *d <= '9'; ++d)
        bytes = bytes * 10U + static_cast<uint64_t>(*d - '0');
      Mps2_SetCardImageBytes(bytes);
    } else if (strcmp(tok, "cardtype=sdsc") == 0) {
      Mps2_SetCardKind(MPS2_CARD_STANDARD_CAPACITY);
    } else if (strcmp(tok, "cardtype=sdhc") == 0) {
      Mps2_SetCardKind(MPS2_CARD_HIGH_CAPACITY);
    } else if (strncmp(tok, "cardserial=", 11) == 0 && Number(tok + 11, &n) && n >= 0) {
      Mps2_SetCardSerial(static_cast<uint32_t>(n));
    } else if (strcmp(tok, "nocard") == 0) {
      Mps2_SetCardPresent(0);
    }
  }
}

} // extern "C"
