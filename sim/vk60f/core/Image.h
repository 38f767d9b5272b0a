/* The firmware image of the virtual K60F: an ELF file of the K60F's flash
   contents, checked before the part runs it. */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vk60f {

constexpr uint32_t kFlashBase = 0x00000000, kFlashSize = 1u << 20;
constexpr uint32_t kSramLBase = 0x1FFF0000, kSramUBase = 0x20000000, kSramBlock = 64u << 10;
/* Flash configuration field: backdoor key, FPROT, FSEC, FOPT, FEPROT, FDPROT. */
constexpr uint32_t kFlashConfig = 0x400, kFsec = 0x40C;

struct Symbol {
  uint32_t address;
  uint32_t size;
};

/* A section of the file that occupies flash or SRAM. */
struct Section {
  std::string name;
  uint32_t address;
  uint32_t size;
};

struct Image {
  std::vector<uint8_t> flash; /* kFlashSize bytes, erased (0xFF) where the file has nothing */
  std::map<std::string, Symbol> symbols;
  /* The allocated sections, when the file has section headers. */
  std::vector<Section> sections;
  bool sectionHeaders = false;
  /* The file ends before the section headers it names (cut short). */
  bool cut = false;
  /* Address of a named object, 0 when the image has none. */
  uint32_t Address(const std::string &name) const {
    const auto it = symbols.find(name);
    return it == symbols.end() ? 0 : it->second.address;
  }
};

/* Reads an ELF file for the part: every loadable segment must sit in the
   program flash at its load address (initialised data is copied to SRAM by
   the start-up code). False with *error set otherwise, and for a flash
   configuration field that would lock the part. */
bool LoadImage(const std::string &path, Image *image, std::string *error);
bool LoadImage(const std::vector<uint8_t> &file, Image *image, std::string *error);

/* Why the image is not one for the K60F, or empty: its vector table must
   give a stack in the part's SRAM and a reset entry in its flash past the
   flash configuration field, and a section of its own must hold that field
   (0x400..0x40F), where an image linked for another part has code or
   vectors. */
std::string NotForThePart(const Image &image);

/* Why the flash configuration field would lock the part for good (secured
   with mass erase disabled: no debugger can ever erase or reprogram it), or
   empty when it is safe. */
std::string FlashConfigLock(const std::vector<uint8_t> &flash);

/* "0x%08X": how the loader's and the core's messages show an address or a
   word. */
std::string Hex(uint32_t v);

} // namespace vk60f
