/* ELF loader of the virtual K60F. */
#include "Image.h"

#include "ElfFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vk60f {

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

std::string FlashConfigLock(const std::vector<uint8_t> &flash) {
  const uint8_t fsec = flash.size() > kFsec ? flash[kFsec] : 0xFF;
  const unsigned sec = fsec & 3u, meen = (fsec >> 4) & 3u;
  /* SEC = 0b10 is the only unsecured state; MEEN = 0b10 is the only value
     that disables mass erase. Both together leave the part for ever locked. */
  if (sec != 2u && meen == 2u) {
    char b[160];
    std::snprintf(b, sizeof b,
                  "flash configuration field FSEC 0x%02X secures the part with mass erase "
                  "disabled: it could never be erased or reprogrammed",
                  fsec);
    return b;
  }
  return {};
}

bool LoadImage(const std::vector<uint8_t> &f, Image *image, std::string *error) {
  elf::File file;
  const elf::Error read = elf::Read(f, &file);
  if (read == elf::Error::kNotElf || read == elf::Error::kTruncatedHeader) {
    *error = "not an ELF file";
    return false;
  }
  if (read != elf::Error::kNone || file.is64 || file.header.machine != elf::kMachineArm) {
    *error = "not a 32-bit little-endian ARM ELF file";
    return false;
  }
  image->flash.assign(kFlashSize, 0xFF);
  image->symbols.clear();
  bool any = false;
  for (const elf::Segment &ph : file.segments) {
    if (ph.type != elf::kSegmentLoad || ph.fileSize == 0)
      continue;
    const uint32_t paddr = uint32_t(ph.paddr), filesz = uint32_t(ph.fileSize);
    if (paddr >= kFlashSize || kFlashSize - paddr < filesz) {
      *error = "segment at " + Hex(paddr) + " (" + std::to_string(filesz) +
               " bytes) is not in the program flash";
      return false;
    }
    if (ph.offset + filesz > f.size()) {
      *error = "truncated segment at " + Hex(paddr);
      return false;
    }
    std::memcpy(image->flash.data() + paddr, f.data() + ph.offset, filesz);
    any = true;
  }
  if (file.segmentsCut) {
    *error = "truncated program header";
    return false;
  }
  if (!any) {
    *error = "no loadable segment";
    return false;
  }
  /* Sections, by name where the file keeps their names. */
  image->sections.clear();
  image->sectionHeaders = !file.sections.empty();
  image->cut = file.sectionsCut;
  for (const elf::Section &sh : file.sections) {
    if ((sh.flags & elf::kSectionAlloc) == 0 || sh.size == 0)
      continue;
    image->sections.push_back(Section{sh.name, uint32_t(sh.address), uint32_t(sh.size)});
  }
  /* Symbols, for the values the board shows (kernel tick, fault capture). */
  for (const elf::Symbol &s : file.symbols) {
    if (!s.name.empty())
      image->symbols.emplace(s.name, Symbol{uint32_t(s.value), uint32_t(s.size)});
  }
  const std::string other = NotForThePart(*image);
  if (!other.empty()) {
    *error = other;
    return false;
  }
  const std::string lock = FlashConfigLock(image->flash);
  if (!lock.empty()) {
    *error = lock;
    return false;
  }
  return true;
}

std::string NotForThePart(const Image &image) {
  auto word = [&](uint32_t at) {
    uint32_t v = 0;
    std::memcpy(&v, image.flash.data() + at, 4);
    return v;
  };
  const std::string other = "not an image for the K60F (linked for another board?): ";
  const uint32_t sp = word(0), entry = word(4);
  if (sp <= kSramLBase || sp > kSramUBase + kSramBlock || (sp & 3u) != 0)
    return other + "its initial stack pointer " + Hex(sp) +
           " (vector 0) is not in the part's SRAM (" + Hex(kSramLBase) + ".." +
           Hex(kSramUBase + kSramBlock - 1) + ")";
  if ((entry & 1u) == 0 || entry >= kFlashSize || entry < kFlashConfig + 16)
    return other + "its reset vector " + Hex(entry) +
           " is not a Thumb address in the program flash past the flash configuration field";
  if (!image.sectionHeaders)
    return {}; /* without section headers the field's placement cannot be told */
  const Section *field = nullptr;
  for (const Section &s : image.sections) {
    if (s.address == kFlashConfig && s.size == 16)
      field = &s;
  }
  if (field != nullptr)
    return {};
  for (const Section &s : image.sections) {
    if (s.address < kFlashConfig + 16 && kFlashConfig < uint64_t(s.address) + s.size)
      return other + "its section " + s.name + " (" + Hex(s.address) + ".." +
             Hex(s.address + s.size - 1) +
             ") covers the flash configuration field at 0x400..0x40F, which the part reads as "
             "its security and boot options";
  }
  return other + "no section holds the flash configuration field at 0x400..0x40F";
}

bool LoadImage(const std::string &path, Image *image, std::string *error) {
  // A folder opens as a stream and fails only on reading: say what it is.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *error = path + (S_ISDIR(st.st_mode) ? " is a folder" : " is not a regular file") +
             ", not an ELF image";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), {});
  if (!LoadImage(f, image, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

} // namespace vk60f
