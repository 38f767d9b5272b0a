/* ELF loader of the virtual K60F. */
#include "Image.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vk60f {

namespace {

template <typename T>
bool Get(const std::vector<uint8_t> &f, uint64_t off, T *out) {
  if (off > f.size() || f.size() - off < sizeof(T))
    return false;
  std::memcpy(out, f.data() + off, sizeof(T));
  return true;
}

struct Ehdr {
  uint8_t ident[16];
  uint16_t type, machine;
  uint32_t version, entry, phoff, shoff, flags;
  uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};
struct Phdr {
  uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};
struct Shdr {
  uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
};
struct Sym {
  uint32_t name, value, size;
  uint8_t info, other;
  uint16_t shndx;
};

constexpr uint32_t kPtLoad = 1, kShtSymtab = 2, kShfAlloc = 2;
constexpr uint16_t kEmArm = 40;

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

} // namespace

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
  Ehdr eh{};
  if (!Get(f, 0, &eh) || std::memcmp(eh.ident,
                                     "\x7f"
                                     "ELF",
                                     4) != 0) {
    *error = "not an ELF file";
    return false;
  }
  if (eh.ident[4] != 1 || eh.ident[5] != 1 || eh.machine != kEmArm) {
    *error = "not a 32-bit little-endian ARM ELF file";
    return false;
  }
  image->flash.assign(kFlashSize, 0xFF);
  image->symbols.clear();
  bool any = false;
  for (unsigned i = 0; i < eh.phnum; ++i) {
    Phdr ph{};
    if (!Get(f, uint64_t(eh.phoff) + uint64_t(i) * eh.phentsize, &ph)) {
      *error = "truncated program header";
      return false;
    }
    if (ph.type != kPtLoad || ph.filesz == 0)
      continue;
    if (ph.paddr >= kFlashSize || kFlashSize - ph.paddr < ph.filesz) {
      *error = "segment at " + Hex(ph.paddr) + " (" + std::to_string(ph.filesz) +
               " bytes) is not in the program flash";
      return false;
    }
    if (uint64_t(ph.offset) + ph.filesz > f.size()) {
      *error = "truncated segment at " + Hex(ph.paddr);
      return false;
    }
    std::memcpy(image->flash.data() + ph.paddr, f.data() + ph.offset, ph.filesz);
    any = true;
  }
  if (!any) {
    *error = "no loadable segment";
    return false;
  }
  /* Sections, by name where the file keeps their names. */
  Shdr names{};
  const bool haveNames =
      eh.shstrndx < eh.shnum &&
      Get(f, uint64_t(eh.shoff) + uint64_t(eh.shstrndx) * eh.shentsize, &names);
  image->sections.clear();
  image->sectionHeaders = false;
  image->cut = eh.shoff != 0 && uint64_t(eh.shoff) + uint64_t(eh.shnum) * eh.shentsize > f.size();
  for (unsigned i = 0; eh.shoff != 0 && i < eh.shnum; ++i) {
    Shdr sh{};
    if (!Get(f, uint64_t(eh.shoff) + uint64_t(i) * eh.shentsize, &sh))
      break;
    image->sectionHeaders = true;
    if ((sh.flags & kShfAlloc) == 0 || sh.size == 0)
      continue;
    std::string name;
    if (haveNames && sh.name < names.size && uint64_t(names.offset) + sh.name < f.size()) {
      const char *n = reinterpret_cast<const char *>(f.data() + names.offset + sh.name);
      name.assign(n, strnlen(n, f.size() - names.offset - sh.name));
    }
    image->sections.push_back(Section{name, sh.addr, sh.size});
  }
  /* Symbols, for the values the board shows (kernel tick, fault capture). */
  for (unsigned i = 0; i < eh.shnum; ++i) {
    Shdr sh{};
    if (!Get(f, uint64_t(eh.shoff) + uint64_t(i) * eh.shentsize, &sh) || sh.type != kShtSymtab)
      continue;
    Shdr str{};
    if (!Get(f, uint64_t(eh.shoff) + uint64_t(sh.link) * eh.shentsize, &str))
      break;
    for (uint32_t off = 0; off + sizeof(Sym) <= sh.size; off += sizeof(Sym)) {
      Sym s{};
      if (!Get(f, uint64_t(sh.offset) + off, &s) || s.name >= str.size)
        continue;
      const uint64_t at = uint64_t(str.offset) + s.name;
      if (at >= f.size())
        continue;
      const char *name = reinterpret_cast<const char *>(f.data() + at);
      const size_t len = strnlen(name, f.size() - at);
      if (len > 0)
        image->symbols.emplace(std::string(name, len), Symbol{s.value, s.size});
    }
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
