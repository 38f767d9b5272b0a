/* The parts of an ELF file the host programs read (host only): its header,
   program headers, sections and symbols, for 32- and 64-bit little-endian
   files. Every read is bounds-checked: a damaged file yields what lies in it
   and flags saying what is cut, never a read past its end. The callers
   judge what they need and word their own errors. */
#ifndef FRONTEND_ELFFILE_H_
#define FRONTEND_ELFFILE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace elf {

enum class Error {
  kNone,
  kNotElf,          /* no ELF identification */
  kUnsupported,     /* not little-endian, or neither 32- nor 64-bit */
  kTruncatedHeader, /* the file ends inside its ELF header */
};

constexpr uint16_t kMachineArm = 40;
constexpr uint32_t kSegmentLoad = 1;                                      /* PT_LOAD */
constexpr uint32_t kProgBits = 1, kSymTab = 2, kNoBits = 8, kDynSym = 11; /* SHT_* */
constexpr uint64_t kSectionAlloc = 2;                                     /* SHF_ALLOC */
constexpr uint8_t kFunction = 2;                                          /* STT_FUNC */
constexpr uint16_t kUndefined = 0;                                        /* SHN_UNDEF */

/* The header's fields, as the file gives them. */
struct Header {
  uint16_t type = 0, machine = 0;
  uint64_t entry = 0, phoff = 0, shoff = 0;
  uint16_t phentsize = 0, phnum = 0, shentsize = 0, shnum = 0, shstrndx = 0;
};

struct Segment {
  uint32_t type;
  uint64_t offset, vaddr, paddr, fileSize, memSize;
};

struct Section {
  std::string name; /* empty where the file keeps no name for it */
  uint32_t type;
  uint64_t flags, address, offset, size;
  uint32_t link;
  uint64_t entrySize;
};

struct Symbol {
  std::string name;
  uint64_t value, size;
  uint8_t type;     /* STT_* */
  uint16_t section; /* the index of its section, kUndefined for none */
};

struct File {
  bool is64 = false;
  Header header;
  /* The program headers up to the first that lies beyond the file. */
  std::vector<Segment> segments;
  bool segmentsCut = false; /* a program header lies beyond the file */
  /* The section headers up to the first that lies beyond the file (none
     when the header gives no section table). */
  std::vector<Section> sections;
  bool sectionsCut = false; /* the section table ends beyond the file */
  /* The entries of the symbol tables (SHT_SYMTAB) and of the dynamic ones
     (SHT_DYNSYM), in table order, up to the end of the table or the file;
     those whose name lies outside their string table are left out. */
  std::vector<Symbol> symbols, dynamicSymbols;
};

/* Reads `bytes` into *file. On kUnsupported and kTruncatedHeader nothing
   past the identification is read; any other defect only shortens the
   lists (and sets the flags above). */
Error Read(const std::vector<uint8_t> &bytes, File *file);

} // namespace elf

#endif /* FRONTEND_ELFFILE_H_ */
