/* What a board offers its front end (host only).

   Every board program on the host (the simulated board, the virtual K60F, the
   QEMU board's runner) is the same front end around one Board:

     int main(int argc, char **argv) {      // or the simulated board's reset
       MyBoard board;
       frontend::FrontEnd &fe = frontend::Start(kProgram, argc, argv, board);
       ...                                  // run the board until fe.Quit()
     }

   The front end owns everything a user meets outside the serial line's
   characters: the command line (the options every board takes, plus the
   board's own through Program::extra), the default card, the claim and lock
   of the card image, the terminal, pseudo-terminal or pipes of the serial
   line, the control FIFO or socket and standard input with --pty, the Ctrl-]
   menu, the hold until a terminal program opens the pseudo-terminal,
   --exit-at-eof, and every message (control answers, fault report, usage).
   The board owns the firmware and its devices.

   Calls from the front end to the board come from the front end's threads
   (serial input, control readers, menu, start-up); a board serialises them
   as its firmware needs (a lock, or a queue to the thread that runs its
   core). Each control operation gets a completion (`Done<T>`) that the board
   calls exactly once with the result, at once or later, from any thread (a
   board whose firmware runs in a child process answers when the child has).
   The front end turns the result into the one message every board gives and
   writes it to standard error and to the socket client that asked; it takes
   a reader's next line only once the answer is written (for at most 10 s),
   so every client reads its answers in the order of its commands.

   What a board cannot do that another board does it declares in Limits():
   `--capabilities` prints them and the end-to-end harness skips the cases
   that need them, with the reason (e2e::BoardLacks). */
#ifndef FRONTEND_FRONTEND_H_
#define FRONTEND_FRONTEND_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CardFile.h"
#include "SimControl.h"
#include "SimOptions.h"

namespace frontend {

using simboard::LedSnapshot;
using simboard::UartSnapshot;

template <class T> using Done = std::function<void(const T &)>;

enum class CardAnswer {
  Inserted,
  AlreadyInSlot,
  NoCard, /* nothing to insert: the board runs without a card image */
  Removed,
  AlreadyEmpty
};

enum class FaultKind { Access, Undefined, Divide };
enum class FaultAnswer { Armed, AlreadyHalted };

/* An `sd ...` command's result: ok, the model's answer; not ok, the
   command's usage or why it was refused. */
struct SdAnswer {
  bool ok;
  std::string text;
};

/* The fault capture's values when the board halted after a fault, in the
   order of kFaultFields; haveValues false when the board could not read
   them (then `reason` says why it stopped). */
constexpr size_t kFaultFieldCount = 14;
extern const char *const kFaultFields[kFaultFieldCount];
struct FaultReport {
  bool haveValues = false;
  uint32_t values[kFaultFieldCount] = {};
  std::string reason; /* without values: what stopped the board */
};

/* What a board cannot do that a user or a suite may expect: the name of a
   behaviour and why this board lacks it. `--capabilities` prints them; the
   end-to-end harness skips a case that needs one, with the reason. */
struct Limit {
  std::string name;
  std::string reason;
};

/* The card image the front end claimed for the board: its path, kind,
   and the descriptor that holds the lock (the board keeps it open). */
struct CardImage {
  std::string path;
  simsd::CardKind kind;
  int lockFd;
};

class FrontEnd;

class Board {
public:
  virtual ~Board() = default;

  /* --- start-up, called in this order by Start() on its thread --- */

  /* The front end the board reports to, before anything else. */
  virtual void Attach(FrontEnd &frontEnd) { (void)frontEnd; }
  /* The board's own set-up from the parsed command line, before the card
     and the serial line (a board loads its firmware image here). False with
     *error (one line, no program name) ends the program with status 1. */
  virtual bool Prepare(const simboard::SimOptions &options, std::string *error) {
    (void)options;
    (void)error;
    return true;
  }
  /* --gdb PORT: arrange that the board is held at reset until a debugger
     attaches on 127.0.0.1:PORT. Called before anything else (a board may
     re-execute itself under a debug server here). False with *error when
     the board cannot. */
  virtual bool PrepareDebugger(int port, std::string *error) = 0;
  /* Loads the claimed card image into the slot model (not yet inserted). */
  virtual bool LoadCard(const CardImage &card, std::string *error) = 0;
  /* The firmware may run: called at once, or once a terminal program opened
     the pseudo-terminal (--pty). Control commands come before it too. */
  virtual void PowerOn() = 0;

  /* --- the serial line --- */

  /* Characters typed towards the board, in order. */
  virtual void SerialInput(const uint8_t *p, size_t n) = 0;
  /* True once the firmware took every character sent to it and now waits
     for more, and no output of the board is still on its way (--exit-at-eof
     ends the board then). */
  virtual void SerialIdle(Done<bool> done) = 0;

  /* --- control commands --- */
  virtual void InsertCard(Done<CardAnswer> done) = 0;
  virtual void RemoveCard(Done<CardAnswer> done) = 0;
  virtual void Leds(Done<LedSnapshot> done) = 0;
  virtual void Uart(Done<UartSnapshot> done) = 0;
  /* The whole `sd ...` line. */
  virtual void Sd(const std::string &line, Done<SdAnswer> done) = 0;
  virtual void Fault(FaultKind kind, Done<FaultAnswer> done) = 0;
  /* Restarts the firmware from reset; the front end's serial line, control
     clients and card lock stay. `done` when the board runs again (a board
     that restarts by re-executing its program never calls it). */
  virtual void Reset(Done<bool> done) = 0;
  /* The program ends: stop what the board started (a child process). */
  virtual void Shutdown() {}

  /* Where the code at a captured address is, for the names in the fault
     report: the ELF file that holds it (the firmware image, or the program
     itself) and the address in that file. False when the board cannot say:
     the report shows the raw value alone. */
  virtual bool CodeAt(uint32_t address, std::string *file, uint64_t *fileAddress) const {
    (void)address;
    (void)file;
    (void)fileAddress;
    return false;
  }

  /* What the board lacks (see Limit). */
  virtual std::vector<Limit> Limits() const { return {}; }
};

/* The board program: its name, version and usage texts, and its own
   options (see simboard::SimProgram, simboard::ExtraOption). */
struct Program {
  simboard::SimProgram text;
  simboard::ExtraOption extra;
};

/* The option of a board program that runs a firmware image, --image ELF:
   the file into *path; an empty one is a usage error. */
simboard::ExtraOption ImageOption(const simboard::SimProgram &text, std::string *path);

/* What the front end offers a board. */
class FrontEnd {
public:
  virtual ~FrontEnd() = default;
  /* The board's serial output (it may block while the reader is slow). */
  virtual void SerialOutput(const uint8_t *p, size_t n) = 0;
  /* A message of the board's own ("orvanel-sim: " and a line end added). */
  virtual void Say(const std::string &line) = 0;
  /* The board halted after a fault; it takes `reset` and `quit` from here
     on. From any thread but a signal handler. */
  virtual void Halted(const FaultReport &report) = 0;
  /* The board runs again after Halted without a reset (a debugger went on). */
  virtual void Resumed() = 0;
  /* Ends the program (the board's Shutdown, the terminal, the socket). */
  [[noreturn]] virtual void Quit(int status) = 0;
  /* The options as parsed. */
  virtual const simboard::SimOptions &Options() const = 0;
  /* The program's command line, its name first. */
  virtual const std::vector<std::string> &CommandLine() const = 0;
  /* The pseudo-terminal's path (--pty), else empty. */
  virtual std::string PtyPath() const = 0;
};

/* The one start-up routine: parses the command line (--help, --version and
   --capabilities answer and exit; a usage error exits 2), sets up signals,
   --gdb, the card (default card, claim, lock, load, insert), the serial
   line's front end, the control readers and the hold for --pty, then
   returns while the board is powered on (or will be once the terminal
   program is on the line). */
FrontEnd &Start(const Program &program, int argc, char **argv, Board &board);

/* The board's reset by re-executing the program: the front end's
   descriptors (pseudo-terminal, control listener and clients, card lock) are
   handed over, and Start() in the new image takes them up again. */
[[noreturn]] void ReExec();

/* The fault cause the captured status registers name, e.g. "data access
   violation at 0x00000000" (empty when none is set). */
std::string FaultCause(uint32_t cfsr, uint32_t hfsr, uint32_t mmar, uint32_t bfar);

} // namespace frontend

#endif /* FRONTEND_FRONTEND_H_ */
