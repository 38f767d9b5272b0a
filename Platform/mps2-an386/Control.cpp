/* Control channel of the emulated board on UART1: one command a line,
   answered on the same UART. Commands: "card insert", "card remove", "leds",
   "reset", "quit", "help". Also the board options read from the semihosting command line. */
#include <string.h>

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

inline volatile uint32_t &Uart(uintptr_t reg) { return Reg(UART1_BASE + reg); }

char line[40];
unsigned lineLen;

/* Answers are short and rare: sent by polling the transmitter. */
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
  Reply(p);
}

void Run(const char *cmd) {
  if (strcmp(cmd, "card insert") == 0) {
    Mps2_SetCardPresent(1);
    Reply("card inserted\n");
  } else if (strcmp(cmd, "card remove") == 0) {
    Mps2_SetCardPresent(0);
    Mps2_CardRemovedFromSlot();
    Reply("card removed\n");
  } else if (strcmp(cmd, "leds") == 0) {
    /* Same report as the simulated board's. */
    Reply("leds at tick ");
    if (xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED) {
      ReplyNum(xTaskGetTickCountFromISR());
    } else {
      Reply("? (processor not answering)");
    }
    Reply(":");
    for (unsigned i = 1; i <= 4; ++i) {
      Reply(i == 1 ? " LED" : ", LED");
      ReplyNum(i);
      Reply(Mps2_Pins[i].level == 0U ? " on (" : " off (");
      ReplyNum(Mps2_Pins[i].changes);
      Reply(" changes)");
    }
    Reply("\n");
  } else if (strcmp(cmd, "reset") == 0) {
    /* System reset request: the emulator restarts the board from reset. */
    Reg(SCB_AIRCR) = 0x05FA0004U;
    for (;;) {
    }
  } else if (strcmp(cmd, "quit") == 0) {
    semihost::Exit(0);
  } else if (strcmp(cmd, "help") == 0) {
    Reply("Control commands: card insert, card remove, leds, reset, quit, help.\n");
  } else if (cmd[0] != '\0') {
    /* Same answer as the simulated board's. */
    Reply("unknown control command '");
    Reply(cmd);
    Reply("' (try help)\n");
  }
}

} // namespace

extern "C" {

void Mps2_ControlInit(void) {
  lineLen = 0;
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
      Run(line);
      lineLen = 0;
    } else if (lineLen + 1U < sizeof line) {
      line[lineLen++] = c;
    }
  }
}

/* Options on the semihosting command line, separated by blanks:
   card=PATH (the card image, default card.img), cardbytes=N (its size, for
   images of 2 GiB and more), nocard (slot empty). */
void Mps2_ReadBoardOptions(void) {
  static char cmdline[320];
  if (!semihost::CommandLine(cmdline, sizeof cmdline))
    return;
  for (char *next = cmdline; *next != '\0';) {
    char *tok = next;
    while (*next != '\0' && *next != ' ')
      ++next;
    if (*next == ' ')
      *next++ = '\0';
    if (*tok == '\0')
      continue;
    if (strncmp(tok, "card=", 5) == 0) {
      Mps2_SetCardImagePath(tok + 5);
    } else if (strncmp(tok, "cardbytes=", 10) == 0) {
      uint64_t bytes = 0;
      for (const char *d = tok + 10; *d >= '0' && *d <= '9'; ++d)
        bytes = bytes * 10U + static_cast<uint64_t>(*d - '0');
      Mps2_SetCardImageBytes(bytes);
    } else if (strcmp(tok, "nocard") == 0) {
      Mps2_SetCardPresent(0);
    }
  }
}

} // extern "C"
