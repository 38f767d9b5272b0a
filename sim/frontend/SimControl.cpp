#include "SimControl.h"

#include <array>
#include <vector>

namespace simboard {

namespace {

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() &&
           (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) {
      ++i;
    }
    const size_t start = i;
    while (i < line.size() &&
           !(line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) {
      ++i;
    }
    if (i > start) {
      words.push_back(line.substr(start, i - start));
    }
  }
  return words;
}

struct Entry {
  std::string_view first;
  std::string_view second; // empty: a one-word command
  ControlOp op;
};

constexpr std::array<Entry, 11> kCommands{{
    {"card", "insert", ControlOp::CardInsert},
    {"card", "remove", ControlOp::CardRemove},
    {"leds", "", ControlOp::Leds},
    {"uart", "", ControlOp::Uart},
    {"reset", "", ControlOp::Reset},
    {"quit", "", ControlOp::Quit},
    {"help", "", ControlOp::Help},
    {"fault", "", ControlOp::FaultAccess},
    {"fault", "access", ControlOp::FaultAccess},
    {"fault", "undefined", ControlOp::FaultUndefined},
    {"fault", "divide", ControlOp::FaultDivide},
}};

} // namespace

ControlOp ParseControlLine(std::string_view line) {
  const auto words = Words(line);
  if (words.empty()) {
    return ControlOp::None;
  }
  if (words[0] == "sd") {
    return ControlOp::Sd;
  }
  for (const Entry &e : kCommands) {
    const size_t n = e.second.empty() ? 1U : 2U;
    if (words.size() == n && words[0] == e.first && (n == 1U || words[1] == e.second)) {
      return e.op;
    }
  }
  return ControlOp::Unknown;
}

std::string UnknownControlMessage(std::string_view line, std::string_view program) {
  std::string text;
  for (const auto w : Words(line)) {
    if (!text.empty()) {
      text += ' ';
    }
    text.append(w);
  }
  // Keep the answer one printable line whatever was sent.
  for (char &c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      c = '?';
    }
  }
  return std::string(program) + ": unknown control command '" + text + "' (try help)\n";
}

std::string ControlHelpText(std::string_view program) {
  return std::string(program) +
         " control commands:\n"
         "  card insert   put the card into the slot\n"
         "  card remove   take the card out of the slot\n"
         "  leds          LED states and change counts, with the kernel tick count\n"
         "  uart          serial line counters\n"
         "  sd ...        SD card model: timing on|off, counters, faults (see the README)\n"
         "  fault [access|undefined|divide]\n"
         "                the running task faults (a read of address 0, an undefined\n"
         "                instruction, a division by zero): the board halts\n"
         "  reset         restart the board from reset\n"
         "  quit          stop the simulator\n";
}

std::string FormatLedReport(const LedSnapshot &s) {
  std::string out = "leds at tick ";
  out += s.haveTick ? std::to_string(s.tick) : std::string("? (processor not answering)");
  out += ':';
  for (unsigned i = 0; i < 4; ++i) {
    out += i == 0 ? " LED" : ", LED";
    out += std::to_string(i + 1);
    out += s.pinHigh[i] ? " off (" : " on ("; // active low
    out += std::to_string(s.changes[i]);
    out += " changes)";
  }
  out += '\n';
  return out;
}

std::string FormatUartReport(const UartSnapshot &s) {
  return "uart: wire " + std::to_string(s.wire) + ", received " + std::to_string(s.received) +
         ", sent " + std::to_string(s.sent) + ", overruns " + std::to_string(s.overruns) +
         ", ring drops " + std::to_string(s.ringDrops) + ", input ring " +
         std::to_string(s.inRing) + ", output ring " + std::to_string(s.outRing) + "\n";
}

const char *const kControlMenu =
    "\n[orvanel-sim] i: card insert  r: card remove  l: leds  u: uart  e: local echo on/off"
    "  R: reset  q: quit  Ctrl-]: send Ctrl-]  other: back\n";

ControlOp MenuControlOp(uint8_t key) {
  switch (key) {
  case 'i':
    return ControlOp::CardInsert;
  case 'r':
    return ControlOp::CardRemove;
  case 'l':
    return ControlOp::Leds;
  case 'u':
    return ControlOp::Uart;
  case 'R':
    return ControlOp::Reset;
  case 'q':
    return ControlOp::Quit;
  default:
    return ControlOp::None;
  }
}

} // namespace simboard
