#include "ElfFile.h"

#include <algorithm>
#include <cstring>
#include <elf.h>

namespace elf {

namespace {

/* The file's bytes, read only where they are there. The host is
   little-endian, as are the files read. */
struct Bytes {
  const std::vector<uint8_t> &b;

  /* The T at `offset` past `base`. */
  template <class T>
  bool At(uint64_t base, uint64_t offset, T *out) const {
    if (base > b.size() || b.size() - base < offset || b.size() - base - offset < sizeof(T)) {
      return false;
    }
    std::memcpy(out, b.data() + base + offset, sizeof(T));
    return true;
  }

  /* The NUL-terminated string at `offset` of the string table `table`, cut
     at the table's end and the file's; false when it starts outside
     either. */
  bool String(const Section &table, uint64_t offset, std::string *out) const {
    if (offset >= table.size || table.offset > b.size() || b.size() - table.offset <= offset) {
      return false;
    }
    const uint64_t at = table.offset + offset;
    const size_t room = static_cast<size_t>(std::min<uint64_t>(table.size - offset, b.size() - at));
    const char *p = reinterpret_cast<const char *>(b.data() + at);
    out->assign(p, strnlen(p, room));
    return true;
  }
};

template <class Ehdr>
void ReadHeader(const Ehdr &eh, Header *h) {
  *h = Header{eh.e_type,      eh.e_machine, eh.e_entry,     eh.e_phoff, eh.e_shoff,
              eh.e_phentsize, eh.e_phnum,   eh.e_shentsize, eh.e_shnum, eh.e_shstrndx};
}

template <class Ehdr, class Phdr, class Shdr, class Sym>
Error ReadAs(const Bytes &bytes, File *file) {
  Ehdr eh{};
  if (!bytes.At(0, 0, &eh)) {
    return Error::kTruncatedHeader;
  }
  Header &h = file->header;
  ReadHeader(eh, &h);
  for (unsigned i = 0; i < h.phnum; ++i) {
    Phdr ph{};
    if (!bytes.At(h.phoff, uint64_t(i) * h.phentsize, &ph)) {
      file->segmentsCut = true;
      break;
    }
    file->segments.push_back(
        Segment{ph.p_type, ph.p_offset, ph.p_vaddr, ph.p_paddr, ph.p_filesz, ph.p_memsz});
  }
  std::vector<uint32_t> names; /* each section's name in the names' string table */
  if (h.shoff != 0) {
    const uint64_t size = bytes.b.size(), table = uint64_t(h.shnum) * h.shentsize;
    file->sectionsCut = h.shoff > size || size - h.shoff < table;
    for (unsigned i = 0; i < h.shnum; ++i) {
      Shdr sh{};
      if (!bytes.At(h.shoff, uint64_t(i) * h.shentsize, &sh)) {
        break;
      }
      file->sections.push_back(Section{std::string(), sh.sh_type, sh.sh_flags, sh.sh_addr,
                                       sh.sh_offset, sh.sh_size, sh.sh_link, sh.sh_entsize});
      names.push_back(sh.sh_name);
    }
  }
  if (h.shstrndx < file->sections.size()) {
    for (size_t i = 0; i < file->sections.size(); ++i) {
      bytes.String(file->sections[h.shstrndx], names[i], &file->sections[i].name);
    }
  }
  for (const Section &table : file->sections) {
    if ((table.type != kSymTab && table.type != kDynSym) || table.entrySize < sizeof(Sym) ||
        table.link >= file->sections.size()) {
      continue;
    }
    std::vector<Symbol> &out = table.type == kSymTab ? file->symbols : file->dynamicSymbols;
    const Section &strings = file->sections[table.link];
    for (uint64_t at = 0; table.size >= sizeof(Sym) && at <= table.size - sizeof(Sym);
         at += table.entrySize) {
      Sym s{};
      if (!bytes.At(table.offset, at, &s)) {
        break; /* the table runs past the end of the file */
      }
      Symbol sym{std::string(), s.st_value, s.st_size, static_cast<uint8_t>(s.st_info & 0xf),
                 s.st_shndx};
      if (bytes.String(strings, s.st_name, &sym.name)) {
        out.push_back(std::move(sym));
      }
      if (table.size - at < table.entrySize) {
        break;
      }
    }
  }
  return Error::kNone;
}

} // namespace

Error Read(const std::vector<uint8_t> &b, File *file) {
  *file = File{};
  if (b.size() < EI_NIDENT || std::memcmp(b.data(), ELFMAG, SELFMAG) != 0) {
    return Error::kNotElf;
  }
  if (b[EI_DATA] != ELFDATA2LSB || (b[EI_CLASS] != ELFCLASS32 && b[EI_CLASS] != ELFCLASS64)) {
    return Error::kUnsupported;
  }
  file->is64 = b[EI_CLASS] == ELFCLASS64;
  const Bytes bytes{b};
  return file->is64 ? ReadAs<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Sym>(bytes, file)
                    : ReadAs<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Sym>(bytes, file);
}

} // namespace elf
