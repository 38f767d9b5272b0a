#include "ElfImage.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace qemu {

namespace {

uint32_t U32(const std::vector<uint8_t> &d, size_t at) {
  return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
         static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

uint16_t U16(const std::vector<uint8_t> &d, size_t at) {
  return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

constexpr uint32_t kProgBits = 1;
constexpr uint32_t kSymTab = 2;
constexpr uint32_t kSectionAlloc = 2;
constexpr uint16_t kMachineArm = 40;

} // namespace

bool ElfImage::Load(const std::string &path, std::string *error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  data_.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  const auto &d = data_;
  if (d.size() < 52 || std::memcmp(d.data(), "\x7f"
                                             "ELF",
                                   4) != 0 ||
      d[4] != 1 || d[5] != 1 || U16(d, 18) != kMachineArm) {
    *error = path + " is not a 32-bit ARM ELF image";
    return false;
  }
  const uint32_t shoff = U32(d, 0x20);
  const uint16_t shentsize = U16(d, 0x2E);
  const uint16_t shnum = U16(d, 0x30);
  if (shentsize < 40 || shoff + static_cast<uint64_t>(shnum) * shentsize > d.size()) {
    *error = path + ": damaged section table";
    return false;
  }
  struct Header {
    uint32_t type, flags, addr, offset, size, link, entsize;
  };
  std::vector<Header> sh(shnum);
  for (uint16_t i = 0; i < shnum; ++i) {
    const size_t at = shoff + static_cast<size_t>(i) * shentsize;
    sh[i] = {U32(d, at + 4),  U32(d, at + 8),  U32(d, at + 12), U32(d, at + 16),
             U32(d, at + 20), U32(d, at + 24), U32(d, at + 36)};
    if (sh[i].type != 8 /* NOBITS */ && sh[i].offset + static_cast<uint64_t>(sh[i].size) > d.size()) {
      *error = path + ": a section lies beyond the file";
      return false;
    }
  }
  for (const Header &h : sh) {
    if (h.type == kProgBits && (h.flags & kSectionAlloc) != 0) {
      loaded_.push_back({h.addr, h.offset, h.size});
    }
    if (h.type != kSymTab || h.entsize < 16 || h.link >= shnum) {
      continue;
    }
    const Header &strings = sh[h.link];
    for (uint32_t at = h.offset; at + 16 <= h.offset + h.size; at += h.entsize) {
      const uint32_t name = U32(d, at);
      if (name >= strings.size) {
        continue;
      }
      const char *s = reinterpret_cast<const char *>(d.data() + strings.offset + name);
      const size_t len = strnlen(s, strings.size - name);
      if (len > 0) {
        symbols_[std::string(s, len)] = {U32(d, at + 4), U32(d, at + 8)};
      }
    }
  }
  return true;
}

const Symbol *ElfImage::Find(const std::string &name) const {
  const auto it = symbols_.find(name);
  return it == symbols_.end() ? nullptr : &it->second;
}

std::vector<uint8_t> ElfImage::Read(uint32_t address, uint32_t size) const {
  for (const Section &s : loaded_) {
    if (address >= s.address && static_cast<uint64_t>(address) + size <=
                                    static_cast<uint64_t>(s.address) + s.size) {
      const auto from = data_.begin() + s.offset + (address - s.address);
      return std::vector<uint8_t>(from, from + size);
    }
  }
  return {};
}

uint32_t ElfImage::CaptureBreakpoint() const {
  const Symbol *f = Find("HF1_HandlerC");
  if (f == nullptr) {
    return 0;
  }
  const uint32_t start = f->address & ~1U;
  const std::vector<uint8_t> code = Read(start, f->size);
  for (size_t i = 0; i + 2 <= code.size();) {
    const uint16_t hw = static_cast<uint16_t>(code[i] | code[i + 1] << 8);
    if ((hw >> 11) >= 0x1D) { // the first half of a 32-bit instruction
      i += 4;
      continue;
    }
    if (hw == 0xBE00) {
      return start + static_cast<uint32_t>(i);
    }
    i += 2;
  }
  return 0;
}

} // namespace qemu
