#include "SdControl.h"

#include <cstdlib>
#include <sstream>

namespace simsd {

bool ParseSdControl(const std::string &line, SdControlTarget &target, std::string *reply) {
  std::istringstream in(line);
  std::string sd, what, arg, extra;
  in >> sd >> what >> arg >> extra;
  auto number = [](const std::string &s, int64_t *v) {
    if (s.empty())
      return true;
    char *end = nullptr;
    const long long n = std::strtoll(s.c_str(), &end, 0);
    if (*end != '\0' || n < 0)
      return false;
    *v = n;
    return true;
  };
  auto out = [&](const std::string &s) {
    if (reply)
      *reply = s;
  };
  if (sd != "sd") {
    out("not an sd command");
    return false;
  }
  if (what == "timing" && (arg == "on" || arg == "off") && extra.empty()) {
    target.SetTiming(arg == "on");
    out("sd timing " + arg);
    return true;
  }
  if (what == "counters" && arg.empty()) {
    const SlotCounters c = target.GetCounters();
    out("sd commands " + std::to_string(c.commands) + " transfers " + std::to_string(c.transfers) +
        " blocks read " + std::to_string(c.blocksRead) + " written " +
        std::to_string(c.blocksWritten));
    return true;
  }
  if (what == "clear" && arg.empty()) {
    target.ClearFaults();
    out("sd faults cleared");
    return true;
  }
  int64_t n = -1;
  if (what == "remove-during-transfer" && extra.empty()) {
    int64_t skip = 0;
    if (!number(arg, &skip)) {
      out("sd remove-during-transfer [transfers to let pass]");
      return false;
    }
    target.RemoveDuringTransfer(static_cast<unsigned>(skip));
    out("sd card will be pulled during a transfer");
    return true;
  }
  FaultRule rule;
  if (what == "timeout") { // sd timeout <command index>
    if (arg.empty() || !number(arg, &n) || n > 63 || !extra.empty()) {
      out("sd timeout <command index>");
      return false;
    }
    rule.kind = Fault::NoResponse;
    rule.command = static_cast<int>(n);
  } else if (what == "crc" || what == "write-error" || what == "out-of-range") {
    if (!number(arg, &n) || !extra.empty()) {
      out("sd " + what + " [sector]");
      return false;
    }
    rule.kind = what == "crc"           ? Fault::DataCrc
                : what == "write-error" ? Fault::WriteError
                                        : Fault::OutOfRange;
    rule.sector = n;
  } else {
    out("unknown sd command: " + line);
    return false;
  }
  if (!target.HasCard()) {
    out("sd: no card loaded");
    return false;
  }
  target.InjectFault(rule);
  out("sd fault armed: " + what + (arg.empty() ? "" : " " + arg));
  return true;
}

} // namespace simsd
