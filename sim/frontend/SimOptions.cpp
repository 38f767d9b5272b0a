#include "SimOptions.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace simboard {

const char *const kSimOptionsUsage =
    "  --pty           put the serial line on a new pseudo-terminal; its path is\n"
    "                  printed on standard error (picocom -b 38400 PATH); the board\n"
    "                  starts when a terminal program opens it\n"
    "  --pty=LINK      the same, and LINK is kept a symbolic link to it while the\n"
    "                  board runs (removed on the way out)\n"
    "  --control PATH  read control commands, one a line, from the FIFO or Unix\n"
    "                  socket at PATH (a socket, mode 0600, is created if PATH does\n"
    "                  not exist; socket clients get the answers too)\n"
    "  --echo          local echo of typed characters (terminal only)\n"
    "  --edit          edit each line on the terminal (erase, left and right, history\n"
    "                  with up and down, Ctrl-A, Ctrl-E) and send it whole at Enter\n"
    "  --card FILE     the SD card's image file; a missing one is made and formatted\n"
    "                  (default: the default card, $ORVANEL_CARD or\n"
    "                  $XDG_DATA_HOME/orvanel/default-card.img, else\n"
    "                  ~/.local/share/orvanel/default-card.img, kept between runs);\n"
    "                  the board locks it while it runs\n"
    "  --card-type sdsc|sdhc\n"
    "                  standard- or high-capacity card (default: by the image's size;\n"
    "                  a new image is 64 MiB, or 4 GiB for sdhc)\n"
    "  --no-card       start with the SD slot empty (alone: no card at all)\n"
    "  --exit-at-eof   when the serial input ends, end once the board has answered\n"
    "                  it and its output is written (exit status 0)\n"
    "  --gdb PORT      hold the board at reset until a debugger attaches on\n"
    "                  127.0.0.1:PORT (gdb: target remote 127.0.0.1:PORT; 0: a free\n"
    "                  port, shown on standard error, where the board can choose one)\n"
    "  --capabilities  what this board cannot do that another board does, a line\n"
    "                  each: NAME: REASON\n";

void UsageError(const SimProgram &program, const std::string &what) {
  // A script that starts the program (./run.sh) names its own help.
  const char *help = std::getenv("ORVANEL_HELP_COMMAND");
  const std::string helpCommand =
      help != nullptr && *help != '\0' ? help : std::string(program.name) + " --help";
  std::fprintf(stderr, "%s: %s\n(%s shows the options)\n", program.name, what.c_str(),
               helpCommand.c_str());
  std::fflush(stderr);
  _exit(2);
}

bool TakeValue(const SimProgram &program, int &i, int argc, char **argv, const char *name,
               std::string *value) {
  const std::string a = argv[i];
  const std::string n = name;
  if (a == n) {
    if (i + 1 >= argc) {
      UsageError(program, n + " needs a value");
    }
    *value = argv[++i];
    return true;
  }
  if (a.rfind(n + "=", 0) == 0) {
    *value = a.substr(n.size() + 1);
    return true;
  }
  return false;
}

SimOptions ParseSimOptions(const SimProgram &program, int argc, char **argv,
                           const ExtraOption &extra) {
  SimOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(program.usageBefore, stdout);
      std::fputs(kSimOptionsUsage, stdout);
      std::fputs(program.usageAfter, stdout);
      std::fflush(stdout);
      _exit(0);
    } else if (a == "--version") {
      std::printf("%s %s\n", program.name, program.version);
      std::fflush(stdout);
      _exit(0);
    } else if (a == "--pty") {
      o.pty = true;
    } else if (a.rfind("--pty=", 0) == 0) {
      o.pty = true;
      o.ptyLink = a.substr(6);
      if (o.ptyLink.empty()) {
        UsageError(program, "--pty= needs a path for the link");
      }
    } else if (a == "--exit-at-eof") {
      o.exitAtEof = true;
    } else if (a == "--capabilities") {
      o.capabilities = true;
    } else if (TakeValue(program, i, argc, argv, "--gdb", &v)) {
      char *end = nullptr;
      const long port = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || v[0] < '0' || v[0] > '9' || port > 65535) {
        UsageError(program, "--gdb needs a TCP port number (0 to 65535)");
      }
      o.gdbPort = static_cast<int>(port);
    } else if (a == "--echo") {
      o.echo = true;
    } else if (a == "--edit") {
      o.edit = true;
    } else if (a == "--no-card") {
      o.noCard = true;
    } else if (TakeValue(program, i, argc, argv, "--card", &v)) {
      if (v.empty()) {
        UsageError(program, "--card needs an image file");
      }
      o.card = v;
    } else if (TakeValue(program, i, argc, argv, "--card-type", &v)) {
      if (v == "sdsc") {
        o.cardKind = simsd::CardKind::Sdsc;
      } else if (v == "sdhc") {
        o.cardKind = simsd::CardKind::Sdhc;
      } else {
        UsageError(program, "--card-type takes sdsc or sdhc");
      }
    } else if (TakeValue(program, i, argc, argv, "--control", &v)) {
      if (v.empty()) {
        UsageError(program, "--control needs a path");
      }
      o.control = v;
    } else if (!extra || !extra(i, argc, argv)) {
      UsageError(program, "unknown option " + a);
    }
  }
  return o;
}

} // namespace simboard
