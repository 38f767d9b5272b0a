/* The texts the shell prints, byte for byte, as the operator sees them. */
#ifndef TRANSCRIPTS_H_
#define TRANSCRIPTS_H_

#include <string>

namespace e2e {

inline const std::string kPrompt = "\r\nCMD> ";

inline const std::string kDashes = "--------------------------------------------------------------";

inline const std::string kCls1Help =
    "\r\n" + kDashes +
    "\r\n"
    "Orvanel\r\n" +
    kDashes +
    "\r\n"
    "CLS1                      ; Group of CLS1 commands\r\n"
    "  help|status             ; Print help or status information\r\n";

inline const std::string kFrtos1Help =
    "FRTOS1                    ; Group of FRTOS1 commands\r\n"
    "  help|status             ; Print help or status information\r\n"
    "  tasklist                ; Print tasklist\r\n";

inline const std::string kFat1Help =
    "FAT1                      ; Group of FAT1 commands\r\n"
    "  help|status             ; Print help or status information\r\n"
    "  cd [<directoryName>]    ; Change the current directory or display the name of the current "
    "directory\r\n"
    "  dir [<directoryName>]   ; Prints a directory\r\n"
    "  copy <src> <dst>        ; Copy a file\r\n"
    "  delete <filename>       ; Delete a file\r\n"
    "  create <filename>       ; Create a file\r\n"
    "  mkdir <directory>       ; Create a directory\r\n"
    "  rename <src> <dst>      ; Rename a file\r\n"
    "  print <filename>        ; Print a file\r\n"
    "  printhex <filename>     ; Print a file as hexdump\r\n"
    "  printsector <number>    ; Print disk sector\r\n"
    "  diskinfo                ; Print disk information\r\n"
    "  benchmark               ; Run disk benchmark\r\n";

/* The FAT group's status with the slot empty. */
inline const std::string kFat1StatusNoCard = "FAT1         : \r\n"
                                             "  present    : drive0: no\r\n"
                                             "  protected  : drive0: no\r\n";

/* "help": every group's section in table order. */
inline const std::string kAllHelp = kCls1Help + kFrtos1Help + kFat1Help;

/* The first output after reset. */
inline const std::string kStartup = kAllHelp + kPrompt;

inline std::string Failed(const std::string &cmd) {
  return "*** Failed or unknown command: " + cmd +
         "\r\n"
         "*** Type help to get a list of available commands\r\n";
}

/* Task stacks are the board's, but for the simulated board's sanitizer build,
   whose tasks get this many times the stack (its build defines the factor). */
#ifndef ORVANEL_SIM_STACK_SCALE
#define ORVANEL_SIM_STACK_SCALE 1
#endif
inline constexpr unsigned kStackScale = ORVANEL_SIM_STACK_SCALE;

/* Free heap while the shell idles: the 31992 bytes of the kernel heap less
   the shell task (2200-byte stack + 8 of block header, 96-byte record), the
   heartbeat and idle tasks (800 + 8 and 96 each) and the console mutex (88). */
inline constexpr unsigned kIdleFreeHeap =
    31992 - (2200 * kStackScale + 8 + 96) - 2 * (800 * kStackScale + 8 + 96) - 88;

inline const std::string kFrtos1Status = "FRTOS1       : \r\n"
                                         "  Version    : V10.0.1\r\n"
                                         "  RTOS ticks : 100 Hz, 10 ms\r\n"
                                         "  Free heap  : " +
                                         std::to_string(kIdleFreeHeap) + " bytes\r\n";

inline const std::string kTaskListInfo =
    "Info: Enable configGENERATE_RUN_TIME_STATS for runtime statistics.\r\n";
inline const std::string kTaskListHeader =
    "TCB Static Handle     Name   State    Prio    Stack Beg  Stack End  Size    Stack Top         "
    "   Unused  \r\n";

} // namespace e2e

#endif /* TRANSCRIPTS_H_ */
