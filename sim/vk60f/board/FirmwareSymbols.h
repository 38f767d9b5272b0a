/* What the virtual K60F reads of the firmware's memory, declared in one
   place and checked when the image loads: each by the stable C name the
   firmware exports for it, and what the board shows with it. An image
   without one (stripped, cut, or older) still runs; the board says at load
   which answers lose what. */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vk60f {

class Core;
struct Image;

struct FirmwareSymbol {
  const char *name;
  unsigned bytes;  /* the value's size */
  bool viaPointer; /* the symbol holds the value's address (a variable the firmware keeps file-local) */
  const char *use; /* what shows it, for the message at load */
};

/* The kernel's tick count (leds). */
extern const FirmwareSymbol kTickCount;
/* The serial driver's input and output ring fill counts (uart). */
extern const FirmwareSymbol kInRingCount, kOutRingCount;
/* The serial driver's count of waiting characters, a function: the board
   counts the firmware's calls to it to see the shell look for input
   (--exit-at-eof). */
extern const FirmwareSymbol kInputPoll;
/* The fault capture's values, named and ordered as the fault report's
   fields (frontend::kFaultFields). */
extern const std::array<FirmwareSymbol, 14> kFaultCapture;

/* One line per use whose symbols IMAGE lacks or has too small: the names
   and what will not work. Empty when the image has them all. */
std::vector<std::string> MissingFirmwareSymbols(const Image &image);

/* A declared value read from the running image's memory; false when the
   image lacks the symbol or its address reads nothing. */
bool ReadFirmware(Core &core, const Image &image, const FirmwareSymbol &symbol, uint32_t *value);

} // namespace vk60f
