#include "ElfImage.h"

#include "ElfFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace qemu {

bool ElfImage::Load(const std::string &path, std::string *error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  data_.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  elf::File file;
  if (elf::Read(data_, &file) != elf::Error::kNone || file.is64 ||
      file.header.machine != elf::kMachineArm) {
    *error = path + " is not a 32-bit ARM ELF image";
    return false;
  }
  const elf::Header &h = file.header;
  if (h.shentsize < 40 || h.shoff + static_cast<uint64_t>(h.shnum) * h.shentsize > data_.size()) {
    *error = path + ": damaged section table";
    return false;
  }
  for (const elf::Section &s : file.sections) {
    if (s.type != elf::kNoBits && s.offset + s.size > data_.size()) {
      *error = path + ": a section lies beyond the file";
      return false;
    }
  }
  for (const elf::Section &s : file.sections) {
    if (s.type == elf::kProgBits && (s.flags & elf::kSectionAlloc) != 0) {
      loaded_.push_back({static_cast<uint32_t>(s.address), static_cast<uint32_t>(s.offset),
                         static_cast<uint32_t>(s.size)});
    }
  }
  for (const elf::Symbol &s : file.symbols) {
    if (!s.name.empty()) {
      symbols_[s.name] = {static_cast<uint32_t>(s.value), static_cast<uint32_t>(s.size)};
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
