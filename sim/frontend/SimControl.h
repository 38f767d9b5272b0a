/* Control commands of the simulated board (host only): parsing of one
   command line and the report lines the simulator prints on standard error.
   Pure functions, so tests can check them without a running board. */
#ifndef SIMCONTROL_H_
#define SIMCONTROL_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace simboard {

enum class ControlOp {
  None,
  CardInsert,
  CardRemove,
  Leds,
  Uart,
  Reset,
  Quit,
  Help,
  Sd,
  FaultAccess,    /* the running task reads address 0 */
  FaultUndefined, /* ... executes an undefined instruction */
  FaultDivide,    /* ... divides by zero */
  Unknown
};

/* One control line: words separated by blanks or tabs, trailing CR/LF ignored.
   An empty line is None; a line whose first word is "sd" goes to the SD
   slot model (Sd), which checks the rest; anything else not recognised is
   Unknown. */
ControlOp ParseControlLine(std::string_view line);

/* The one-line answer to an unknown command (with its line end), in the
   name of the program that answers. */
std::string UnknownControlMessage(std::string_view line, std::string_view program = "orvanel-sim");
/* The command list (with line ends). */
std::string ControlHelpText(std::string_view program = "orvanel-sim");

/* The menu the hot key opens on the terminal (with line ends), and the
   command a key of it stands for; None for the keys the program handles
   itself (local echo, the hot key, any other key). */
extern const char *const kControlMenu;
ControlOp MenuControlOp(uint8_t key);

struct LedSnapshot {
  bool haveTick;       /* false when the processor did not answer (halted or masked) */
  uint32_t tick;       /* kernel tick count at the snapshot */
  bool pinHigh[4];     /* LED1..LED4 pin levels; the LEDs are lit while the pin is low */
  uint32_t changes[4]; /* level changes since the bit driver was initialised */
};
/* "leds at tick N: LED1 on (C changes), ..." with its line end. */
std::string FormatLedReport(const LedSnapshot &s);

struct UartSnapshot {
  uint64_t wire;      /* characters still on the wire towards the board */
  uint64_t received;  /* characters that reached UART5's receive register */
  uint64_t sent;      /* characters sent by UART5 */
  uint32_t overruns;  /* lost: receive register still full */
  uint32_t ringDrops; /* lost: input ring full */
  uint16_t inRing;    /* characters waiting in the input ring */
  uint16_t outRing;   /* characters waiting in the output ring */
};
/* "uart: wire N, received N, ..." with its line end. */
std::string FormatUartReport(const UartSnapshot &s);

} // namespace simboard

#endif /* SIMCONTROL_H_ */
