#include "FirmwareSymbols.h"

#include <algorithm>

#include "Core.h"
#include "FrontEnd.h"
#include "Image.h"

namespace vk60f {

namespace {
constexpr const char kLeds[] = "the leds answer shows the kernel's tick as ?";
constexpr const char kUart[] = "the uart answer shows the rings' counts as 0";
constexpr const char kFault[] = "a fault report shows 0 for those captured values";
constexpr const char kEndAtEof[] =
    "--exit-at-eof cannot see the shell look for input, so it never ends the board";
} // namespace

const FirmwareSymbol kTickCount = {"FRTOS1_TickCountAddress", 4, true, kLeds};
const FirmwareSymbol kInRingCount = {"AS1_InRingCount", 2, true, kUart};
const FirmwareSymbol kOutRingCount = {"AS1_OutRingCount", 2, true, kUart};
const FirmwareSymbol kInputPoll = {"AS1_GetCharsInRxBuf", 2, false, kEndAtEof};
// The fault report's fields by their names, so that names and order are the
// front end's.
static_assert(std::tuple_size_v<decltype(kFaultCapture)> == frontend::kFaultFieldCount);
const std::array<FirmwareSymbol, 14> kFaultCapture = [] {
  std::array<FirmwareSymbol, 14> all{};
  for (size_t i = 0; i < all.size(); ++i)
    all[i] = {frontend::kFaultFields[i], 4, false, kFault};
  return all;
}();

namespace {

/* Present, and as large as the board reads (a pointer is 4 bytes). */
bool Has(const Image &image, const FirmwareSymbol &s) {
  const auto it = image.symbols.find(s.name);
  return it != image.symbols.end() && it->second.address != 0 &&
         it->second.size >= (s.viaPointer ? 4u : s.bytes);
}

} // namespace

std::vector<std::string> MissingFirmwareSymbols(const Image &image) {
  std::vector<const FirmwareSymbol *> all = {&kTickCount, &kInRingCount, &kOutRingCount,
                                             &kInputPoll};
  for (const FirmwareSymbol &s : kFaultCapture)
    all.push_back(&s);
  std::vector<std::string> lines;
  std::vector<const char *> uses;
  for (const FirmwareSymbol *s : all) {
    if (!Has(image, *s) && std::find(uses.begin(), uses.end(), s->use) == uses.end())
      uses.push_back(s->use);
  }
  if (image.symbols.empty() && !uses.empty()) {
    std::string line = image.cut ? "the image is cut short (the file ends before its section "
                                   "headers), so it has no symbols: "
                                 : "the image has no symbol table (stripped?): ";
    for (size_t i = 0; i < uses.size(); ++i)
      line += std::string(i == 0 ? "" : "; ") + uses[i];
    return {line};
  }
  for (const char *use : uses) {
    std::string names;
    for (const FirmwareSymbol *s : all) {
      if (s->use == use && !Has(image, *s))
        names += std::string(names.empty() ? "" : ", ") + s->name;
    }
    lines.push_back("the image lacks " + names + ": " + use);
  }
  return lines;
}

bool ReadFirmware(Core &core, const Image &image, const FirmwareSymbol &symbol, uint32_t *value) {
  *value = 0;
  if (!Has(image, symbol))
    return false;
  uint32_t at = image.symbols.at(symbol.name).address;
  if (symbol.viaPointer && !core.DebugRead(at, &at, 4))
    return false;
  uint32_t v = 0;
  if (!core.DebugRead(at, &v, symbol.bytes))
    return false;
  *value = v;
  return true;
}

} // namespace vk60f
