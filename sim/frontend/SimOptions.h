/* The command line the simulators on the host share (host only): the
   options of the serial line, the control interface and the SD card, parsed
   the same way with the same usage errors by every program, which adds its
   own name, version and usage text, and any options of its own. */
#ifndef SIMOPTIONS_H_
#define SIMOPTIONS_H_

#include <functional>
#include <string>

#include "CardFile.h"

namespace simboard {

struct SimOptions {
  bool pty = false;
  bool echo = false;
  bool edit = false; // edit each line on the terminal before it is sent
  bool noCard = false;
  bool exitAtEof = false;   // end the board once the serial input ended and was answered
  bool capabilities = false; // print what the board lacks and exit
  int gdbPort = -1;         // --gdb PORT: held at reset until a debugger attaches (0: a
                            // free port, where the board can choose one); -1: none
  std::string ptyLink;      // --pty=LINK: a symbolic link to the pseudo-terminal
  std::string control;
  std::string card; // card image
  simsd::CardKind cardKind = simsd::CardKind::Auto;
};

/* The program the command line belongs to. Plain text only, so that it is
   ready before any constructor runs (the simulated board parses its command
   line in one). */
struct SimProgram {
  const char *name;        // in messages: "NAME: ..."
  const char *version;     // --version prints "NAME VERSION"
  const char *usageBefore; // --help prints these around kSimOptionsUsage
  const char *usageAfter;
};

/* The usage lines of the shared options from --pty to --capabilities. */
extern const char *const kSimOptionsUsage;

/* "NAME: WHAT" and the pointer to --help on standard error (the command in
   $ORVANEL_HELP_COMMAND when set, as ./run.sh sets it); exit status 2. */
[[noreturn]] void UsageError(const SimProgram &program, const std::string &what);

/* An option with a value at argv[i], as "--name VALUE" (i moves on to the
   value) or "--name=VALUE". False when argv[i] is another option. */
bool TakeValue(const SimProgram &program, int &i, int argc, char **argv, const char *name,
               std::string *value);

/* A program's own options: true when it took argv[i] (and moved i past any
   value), false when argv[i] is none of them. */
using ExtraOption = std::function<bool(int &i, int argc, char **argv)>;

/* The shared options; --help and --version answer and exit, anything not
   taken by them or by `extra` is a usage error. */
SimOptions ParseSimOptions(const SimProgram &program, int argc, char **argv,
                           const ExtraOption &extra = nullptr);

} // namespace simboard

#endif
