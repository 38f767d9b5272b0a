#include "SdControl.h"

#include <sstream>

namespace simsd {

bool ParseSdControl(const std::string &line, SdControlTarget &target, std::string *reply) {
  std::istringstream in(line);
  std::string sd, what, arg;
  in >> sd >> what >> arg;
  std::string extra;
  in >> extra;
  // Numbers are decimal digits only, the whole token, within the field's
  // range: no octal or hex prefix, no sign, nothing after them (a NUL
  // included), nothing that wraps. An absent number leaves *v alone.
  auto number = [](const std::string &s, int64_t max, int64_t *v) {
    if (s.empty())
      return true;
    int64_t n = 0;
    for (const char c : s) {
      if (c < '0' || c > '9')
        return false;
      n = n * 10 + (c - '0');
      if (n > max)
        return false;
    }
    *v = n;
    return true;
  };
  constexpr int64_t kMaxSector = 0xFFFFFFFF; // block addresses are 32 bits
  constexpr int64_t kMaxSkip = 0x7FFFFFFF;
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
    if (!number(arg, kMaxSkip, &skip)) {
      out("sd remove-during-transfer [transfers to let pass, 0.." + std::to_string(kMaxSkip) + "]");
      return false;
    }
    target.RemoveDuringTransfer(static_cast<unsigned>(skip));
    out("sd card will be pulled during a transfer" +
        (skip == 0 ? std::string() : " after " + std::to_string(skip) + " more"));
    return true;
  }
  FaultRule rule;
  if (what == "timeout") { // sd timeout <command index>
    if (arg.empty() || !number(arg, 63, &n) || !extra.empty()) {
      out("sd timeout <command index 0..63>");
      return false;
    }
    rule.kind = Fault::NoResponse;
    rule.command = static_cast<int>(n);
  } else if (what == "crc" || what == "write-error" || what == "out-of-range") {
    if (!number(arg, kMaxSector, &n) || !extra.empty()) {
      out("sd " + what + " [sector 0.." + std::to_string(kMaxSector) + "]");
      return false;
    }
    rule.kind = what == "crc"           ? Fault::DataCrc
                : what == "write-error" ? Fault::WriteError
                                        : Fault::OutOfRange;
    rule.sector = n;
  } else {
    out("unknown command: " + line);
    return false;
  }
  if (!target.HasCard()) {
    out("sd: no card loaded");
    return false;
  }
  target.InjectFault(rule);
  out("sd fault armed: " + what + (arg.empty() ? "" : " " + std::to_string(n)));
  return true;
}

} // namespace simsd
