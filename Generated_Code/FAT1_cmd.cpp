/* FAT1 command group: dispatch of the "FAT1 ..." commands, argument reading,
   help and status sections. */
#include "FAT1.h"
#include "FAT1_Internal.h"

#include "UTIL1.h"

using util1::Bytes;
using util1::Chars;
using util1::CmdMatches;
using util1::Match;

using fat1::Err;
using fat1::Out;

namespace {

/* One name read from src into a 13-byte buffer. */
struct Name {
  FAT1_DEF_NAMEBUF(buf);
  size_t lenRead = 0;    // source characters consumed, quotes included
  size_t lenWritten = 0; // name characters + 1, also those that did not fit

  bool Read(const unsigned char *src) {
    return UTIL1_ReadEscapedName(src, buf, sizeof(buf), &lenRead, &lenWritten, nullptr) == ERR_OK;
  }
  /* The name was cut to fit the buffer. A cut name may name another, existing
     file, so commands that change the card refuse it. */
  bool Cut() const { return lenWritten > sizeof(buf); }
  /* The library ends a path at its first blank or control character, so a
     quoted "A B" would act on "A": another file than the one named. */
  bool EndsEarly() const {
    for (const uint8_t *p = buf; *p != '\0'; ++p) {
      if (*p <= ' ') {
        return true;
      }
    }
    return false;
  }
  /* Commands that change the card act only on the name exactly as given. */
  bool UnsafeForChange() const { return Cut() || EndsEarly(); }
};

uint8_t Usage(const uint8_t *cmd, const char *usage, const CLS1_StdIOType *io) {
  fat1::CmdUsageError(cmd, Bytes(usage), io);
  return ERR_FAILED;
}

/* Current directory into a name buffer; reports a failure. */
bool GetCwd(uint8_t *buf, size_t size, const CLS1_StdIOType *io) {
  const FRESULT res = f_getcwd(reinterpret_cast<TCHAR *>(buf), static_cast<UINT>(size));
  if (res != FR_OK) {
    fat1::FatFsFResultMsg(Bytes("getcwd failed"), res, io);
    return false;
  }
  return true;
}

uint8_t PrintHelp(const CLS1_StdIOType *io) {
  static constexpr const char *kLines[][2] = {
      {"FAT1", "Group of FAT1 commands\r\n"},
      {"  help|status", "Print help or status information\r\n"},
      {"  cd [<directoryName>]",
       "Change the current directory or display the name of the current directory\r\n"},
      {"  dir [<directoryName>]", "Prints a directory\r\n"},
      {"  copy <src> <dst>", "Copy a file\r\n"},
      {"  delete <filename>", "Delete a file\r\n"},
      {"  create <filename>", "Create a file\r\n"},
      {"  mkdir <directory>", "Create a directory\r\n"},
      {"  rename <src> <dst>", "Rename a file\r\n"},
      {"  print <filename>", "Print a file\r\n"},
      {"  printhex <filename>", "Print a file as hexdump\r\n"},
      {"  printsector <number>", "Print disk sector\r\n"},
      {"  diskinfo", "Print disk information\r\n"},
      {"  benchmark", "Run disk benchmark\r\n"},
  };
  if (io != nullptr) {
    for (const auto &line : kLines) {
      CLS1_SendHelpStr(Bytes(line[0]), Bytes(line[1]), io->stdOut);
    }
  }
  return ERR_OK;
}

uint8_t PrintStatus(const CLS1_StdIOType *io) {
  static uint8_t drive0[] = "0";
  if (io != nullptr) {
    CLS1_SendStatusStr(Bytes("FAT1"), Bytes("\r\n"), io->stdOut);
    CLS1_SendStatusStr(Bytes("  present"),
                       Bytes(FAT1_isDiskPresent(drive0) ? "drive0: yes\r\n" : "drive0: no\r\n"),
                       io->stdOut);
    CLS1_SendStatusStr(Bytes("  protected"),
                       Bytes(FAT1_isWriteProtected(drive0) ? "drive0: yes\r\n" : "drive0: no\r\n"),
                       io->stdOut);
  }
  return ERR_OK;
}

/* The handlers get the text behind "FAT1 " and the usage text of their
   command; all have one shape so the dispatch is one table. */
using Handler = uint8_t (*)(const uint8_t *args, const char *usage, const CLS1_StdIOType *io);

uint8_t CdCmd(const uint8_t *cmd, const char *, const CLS1_StdIOType *io) {
  Name name;
  if (cmd[2] == ' ') {
    if (!name.Read(cmd + 3)) {
      Err("reading directory name failed!\r\n", io);
      return ERR_FAILED;
    }
    return FAT1_ChangeDirectory(name.buf, io);
  }
  if (!GetCwd(name.buf, sizeof(name.buf), io)) {
    return ERR_FAILED;
  }
  Out(Chars(name.buf), io);
  Out("\r\n", io);
  return ERR_OK;
}

uint8_t DirCmd(const uint8_t *cmd, const char *, const CLS1_StdIOType *io) {
  Name name;
  if (cmd[3] == ' ') {
    if (!name.Read(cmd + 4)) {
      Err("reading directory name failed!\r\n", io);
      return ERR_FAILED;
    }
  } else if (!GetCwd(name.buf, sizeof(name.buf), io)) {
    return ERR_FAILED;
  }
  return FAT1_PrintDirectory(name.buf, io);
}

/* Two names separated by one blank, from position pos of the command. */
bool ReadTwoNames(const uint8_t *cmd, size_t pos, Name &first, Name &second) {
  if (!first.Read(cmd + pos)) {
    return false;
  }
  pos += first.lenRead;
  if (cmd[pos] != ' ') {
    return false;
  }
  return second.Read(cmd + pos + 1);
}

uint8_t CopyCmd(const uint8_t *cmd, const char *usage, const CLS1_StdIOType *io) {
  Name src;
  Name dst;
  // The source is only read, so a cut source name is harmless.
  if (!ReadTwoNames(cmd, 5, src, dst) || dst.UnsafeForChange()) {
    return Usage(cmd, usage, io);
  }
  return FAT1_CopyFile(src.buf, dst.buf, io);
}

uint8_t RenameCmd(const uint8_t *cmd, const char *usage, const CLS1_StdIOType *io) {
  Name src;
  Name dst;
  if (!ReadTwoNames(cmd, 7, src, dst) || src.UnsafeForChange() || dst.UnsafeForChange()) {
    return Usage(cmd, usage, io);
  }
  return FAT1_RenameFile(src.buf, dst.buf, io);
}

using NameOperation = uint8_t (*)(const uint8_t *name, const CLS1_StdIOType *io);

/* A command of one name: changesCard refuses a name it could not take as given. */
uint8_t OneNameCmd(const uint8_t *cmd, size_t pos, const char *usage, bool changesCard,
                   NameOperation op, const CLS1_StdIOType *io) {
  Name name;
  if (!name.Read(cmd + pos) || (changesCard && name.UnsafeForChange())) {
    return Usage(cmd, usage, io);
  }
  return op(name.buf, io);
}

uint8_t DeleteCmd(const uint8_t *cmd, const char *usage, const CLS1_StdIOType *io) {
  return OneNameCmd(cmd, 7, usage, true, FAT1_DeleteFile, io);
}

uint8_t CreateCmd(const uint8_t *cmd, const char *usage, const CLS1_StdIOType *io) {
  return OneNameCmd(cmd, 7, usage, true, FAT1_CreateFile, io);
}

uint8_t MkdirCmd(const uint8_t *cmd, const char *usage, const CLS1_StdIOType *io) {
  return OneNameCmd(cmd, 6, usage, true, FAT1_MakeDirectory, io);
}

uint8_t PrintHexCmd(const uint8_t *cmd, const char *usage, const CLS1_StdIOType *io) {
  return OneNameCmd(cmd, 9, usage, false, FAT1_PrintHexFile, io);
}

uint8_t PrintCmd(const uint8_t *cmd, const char *usage, const CLS1_StdIOType *io) {
  return OneNameCmd(cmd, 6, usage, false, FAT1_PrintFile, io);
}

uint8_t SectorCmd(const uint8_t *cmd, const char *usage, const CLS1_StdIOType *io) {
  const unsigned char *p = cmd + 12;
  uint32_t nr = 0;
  if (UTIL1_ScanDecimal32uNumber(&p, &nr) != ERR_OK) {
    return Usage(cmd, usage, io);
  }
  const uint8_t res = FAT1_PrintSector(0, nr, io);
  return res != ERR_OK ? res : ERR_OK;
}

uint8_t HelpCmd(const uint8_t *, const char *, const CLS1_StdIOType *io) { return PrintHelp(io); }

uint8_t StatusCmd(const uint8_t *, const char *, const CLS1_StdIOType *io) {
  return PrintStatus(io);
}

uint8_t DiskInfoCmd(const uint8_t *, const char *, const CLS1_StdIOType *io) {
  return FAT1_PrintDiskInfo(nullptr, io); // the default drive
}

uint8_t BenchmarkCmd(const uint8_t *, const char *, const CLS1_StdIOType *io) {
  return FAT1_Benchmark(io);
}

/* The group's commands, tried in this order; the first whose key matches
   runs. A prefix key counts with its trailing blank, where it has one, so
   "FAT1 delete" alone is no command; "print " comes after "printhex " and
   "printsector ", which it would otherwise take. */
struct Command {
  const char *key;
  Match match;
  Handler run;
  const char *usage; // shown when the arguments cannot be read
};

constexpr Command kCommands[] = {
    {"help", Match::Whole, HelpCmd, nullptr},
    {"FAT1 help", Match::Whole, HelpCmd, nullptr},
    {"status", Match::Whole, StatusCmd, nullptr},
    {"FAT1 status", Match::Whole, StatusCmd, nullptr},
    {"FAT1 cd", Match::Prefix, CdCmd, nullptr},
    {"FAT1 dir", Match::Prefix, DirCmd, nullptr},
    {"FAT1 copy ", Match::Prefix, CopyCmd, "copy srcFileName dstFileName"},
    {"FAT1 delete ", Match::Prefix, DeleteCmd, "delete fileName"},
    {"FAT1 create ", Match::Prefix, CreateCmd, "create fileName"},
    {"FAT1 mkdir ", Match::Prefix, MkdirCmd, "mkdir directoryName"},
    {"FAT1 rename ", Match::Prefix, RenameCmd, "rename srcFileName dstFileName"},
    {"FAT1 printhex ", Match::Prefix, PrintHexCmd, "printhex fileName"},
    {"FAT1 printsector ", Match::Prefix, SectorCmd, "printsector <number>"},
    {"FAT1 print ", Match::Prefix, PrintCmd, "print fileName"},
    {"FAT1 diskinfo", Match::Whole, DiskInfoCmd, nullptr},
    {"FAT1 benchmark", Match::Whole, BenchmarkCmd, nullptr},
};

constexpr const char kGroupPrefix[] = "FAT1 ";

} // namespace

extern "C" uint8_t FAT1_ParseCommand(const uint8_t *cmd, bool *handled, const CLS1_StdIOType *io) {
  for (const Command &c : kCommands) {
    if (CmdMatches(cmd, c.key, c.match)) {
      *handled = TRUE;
      // Keys of the group hand over the text behind "FAT1 "; help and status need none.
      const bool grouped = CmdMatches(Bytes(c.key), kGroupPrefix, Match::Prefix);
      return c.run(grouped ? cmd + sizeof(kGroupPrefix) - 1 : cmd, c.usage, io);
    }
  }
  return ERR_OK;
}
