/* The ELF reader on files cut short at every byte: what lies in the file is
   read, nothing past its end (the sanitizer build catches a read beyond
   it), and a table cut short yields its complete entries. */
#include <cstring>
#include <string>
#include <vector>

#include <elf.h>
#include <gtest/gtest.h>

#include "ElfFile.h"

namespace {

/* A 32-bit ARM file of a header, the section table (null, .symtab, .strtab,
   .shstrtab), the section names, the symbol names and, last, the symbol
   table: the null symbol, a function and an object. */
struct Fixture {
  std::vector<uint8_t> bytes;
  size_t sectionsEnd = 0, symbolsAt = 0;

  Fixture() {
    const std::string names("\0.symtab\0.strtab\0.shstrtab\0", 27);
    const std::string strings("\0Cpu_Reset\0AS1_InRingCount\0", 27);
    const size_t sectionsAt = sizeof(Elf32_Ehdr);
    sectionsEnd = sectionsAt + 4 * sizeof(Elf32_Shdr);
    const size_t namesAt = sectionsEnd, stringsAt = namesAt + names.size();
    symbolsAt = stringsAt + strings.size();
    bytes.resize(symbolsAt + 3 * sizeof(Elf32_Sym));

    Elf32_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS32;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_machine = EM_ARM;
    eh.e_shoff = sectionsAt;
    eh.e_shentsize = sizeof(Elf32_Shdr);
    eh.e_shnum = 4;
    eh.e_shstrndx = 3;
    std::memcpy(&bytes[0], &eh, sizeof eh);

    const Elf32_Shdr sh[4] = {
        {},
        {1, SHT_SYMTAB, 0, 0, Elf32_Off(symbolsAt), 3 * sizeof(Elf32_Sym), 2, 1, 4,
         sizeof(Elf32_Sym)},
        {9, SHT_STRTAB, 0, 0, Elf32_Off(stringsAt), Elf32_Word(strings.size()), 0, 0, 1, 0},
        {17, SHT_STRTAB, 0, 0, Elf32_Off(namesAt), Elf32_Word(names.size()), 0, 0, 1, 0},
    };
    std::memcpy(&bytes[sectionsAt], sh, sizeof sh);
    std::memcpy(&bytes[namesAt], names.data(), names.size());
    std::memcpy(&bytes[stringsAt], strings.data(), strings.size());
    const Elf32_Sym sym[3] = {
        {},
        {1, 0x1001, 12, ELF32_ST_INFO(STB_GLOBAL, STT_FUNC), 0, 5},
        {11, 0x1FFF0040, 2, ELF32_ST_INFO(STB_GLOBAL, STT_OBJECT), 0, 6},
    };
    std::memcpy(&bytes[symbolsAt], sym, sizeof sym);
  }
};

TEST(ElfFile, ReadsWhatLiesInAFileCutShortAtAnyByte) {
  const Fixture fx;
  for (size_t n = 0; n <= fx.bytes.size(); ++n) {
    SCOPED_TRACE("cut to " + std::to_string(n) + " bytes");
    // A copy of exactly n bytes, so that a read past its end is one past
    // the allocation.
    const std::vector<uint8_t> cut(fx.bytes.begin(), fx.bytes.begin() + long(n));
    elf::File file;
    const elf::Error e = elf::Read(cut, &file);
    if (n < EI_NIDENT) {
      EXPECT_EQ(e, elf::Error::kNotElf);
      continue;
    }
    if (n < sizeof(Elf32_Ehdr)) {
      EXPECT_EQ(e, elf::Error::kTruncatedHeader);
      continue;
    }
    ASSERT_EQ(e, elf::Error::kNone);
    EXPECT_FALSE(file.is64);
    EXPECT_EQ(file.header.machine, elf::kMachineArm);
    EXPECT_EQ(file.sectionsCut, n < fx.sectionsEnd);
    EXPECT_EQ(file.sections.size(), std::min<size_t>(4, (n - sizeof(Elf32_Ehdr)) / 40));
    if (n < fx.symbolsAt) {
      // The symbol table lies past the end of the file.
      EXPECT_TRUE(file.symbols.empty());
      continue;
    }
    ASSERT_EQ(file.sections.size(), 4u);
    EXPECT_EQ(file.sections[1].name, ".symtab");
    EXPECT_EQ(file.sections[3].name, ".shstrtab");
    // The complete entries of the symbol table, none of those cut off.
    ASSERT_EQ(file.symbols.size(), (n - fx.symbolsAt) / sizeof(Elf32_Sym));
    if (file.symbols.size() >= 2) {
      const elf::Symbol &f = file.symbols[1];
      EXPECT_EQ(f.name, "Cpu_Reset");
      EXPECT_EQ(f.value, 0x1001u);
      EXPECT_EQ(f.size, 12u);
      EXPECT_EQ(f.type, elf::kFunction);
      EXPECT_EQ(f.section, 5u);
    }
    if (file.symbols.size() == 3) {
      EXPECT_EQ(file.symbols[2].name, "AS1_InRingCount");
      EXPECT_EQ(file.symbols[2].value, 0x1FFF0040u);
    }
    EXPECT_TRUE(file.dynamicSymbols.empty());
  }
}

/* A name that runs to the end of its table without a NUL ends there; one
   whose offset lies past the table leaves its symbol out. */
TEST(ElfFile, NamesStayInsideTheirStringTable) {
  Fixture fx;
  Elf32_Shdr strings{};
  const size_t at = sizeof(Elf32_Ehdr) + 2 * sizeof(Elf32_Shdr);
  std::memcpy(&strings, &fx.bytes[at], sizeof strings);
  strings.sh_size = 6; // "\0Cpu_R": the second name starts past it
  std::memcpy(&fx.bytes[at], &strings, sizeof strings);
  elf::File file;
  ASSERT_EQ(elf::Read(fx.bytes, &file), elf::Error::kNone);
  ASSERT_EQ(file.symbols.size(), 2u);
  EXPECT_EQ(file.symbols[1].name, "Cpu_R");
}

} // namespace
