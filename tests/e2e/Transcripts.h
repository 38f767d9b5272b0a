/* The texts the shell prints, byte for byte, as the operator sees them. */
#ifndef TRANSCRIPTS_H_
#define TRANSCRIPTS_H_

#include <string>

namespace e2e {

inline const std::string kPrompt = "\r\nCMD> ";

inline const std::string kDashes = "--------------------------------------------------------------";

inline const std::string kCls1Help =
    "\r\n" + kDashes + "\r\n" "Orvanel\r\n" + kDashes + "\r\n"
    "CLS1                      ; Group of CLS1 commands\r\n"
    "  help|status             ; Print help or status information\r\n";

inline const std::string kFrtos1Help =
    "FRTOS1                    ; Group of FRTOS1 commands\r\n"
    "  help|status             ; Print help or status information\r\n"
    "  tasklist                ; Print tasklist\r\n";

/* "help": every group's section in table order. */
inline const std::string kAllHelp = kCls1Help + kFrtos1Help;

/* The first output after reset. */
inline const std::string kStartup = kAllHelp + kPrompt;

inline std::string Failed(const std::string &cmd) {
  return "*** Failed or unknown command: " + cmd + "\r\n"
         "*** Type help to get a list of available commands\r\n";
}

/* Free heap while the shell idles: the 31992 bytes of the kernel heap less
   the shell task (2208-byte stack + 96-byte record), the heartbeat and idle
   tasks (808 + 96 each) and the console mutex (88). */
inline constexpr unsigned kIdleFreeHeap = 31992 - (2208 + 96) - 2 * (808 + 96) - 88;

inline const std::string kFrtos1Status =
    "FRTOS1       : \r\n"
    "  Version    : V10.0.1\r\n"
    "  RTOS ticks : 100 Hz, 10 ms\r\n"
    "  Free heap  : " + std::to_string(kIdleFreeHeap) + " bytes\r\n";

inline const std::string kTaskListInfo = "Info: Enable configGENERATE_RUN_TIME_STATS for runtime statistics.\r\n";
inline const std::string kTaskListHeader =
    "TCB Static Handle     Name   State    Prio    Stack Beg  Stack End  Size    Stack Top            Unused  \r\n";

}  // namespace e2e

#endif /* TRANSCRIPTS_H_ */
