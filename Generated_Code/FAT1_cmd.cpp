/* FAT1 command group: dispatch of the "FAT1 ..." commands, argument reading,
   help and status sections. */
#include "FAT1.h"
#include "FAT1_Internal.h"

#include <cstring>

#include "UTIL1.h"

using fat1::Err;
using fat1::Out;

namespace {

const uint8_t *U(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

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

uint8_t Usage(const unsigned char *cmd, const char *usage, const CLS1_StdIOType *io) {
  fat1::CmdUsageError(cmd, U(usage), io);
  return ERR_FAILED;
}

/* Current directory into a name buffer; reports a failure. */
bool GetCwd(uint8_t *buf, size_t size, const CLS1_StdIOType *io) {
  const FRESULT res = f_getcwd(reinterpret_cast<TCHAR *>(buf), static_cast<UINT>(size));
  if (res != FR_OK) {
    fat1::FatFsFResultMsg(U("getcwd failed"), res, io);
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
      CLS1_SendHelpStr(U(line[0]), U(line[1]), io->stdOut);
    }
  }
  return ERR_OK;
}

uint8_t PrintStatus(const CLS1_StdIOType *io) {
  static uint8_t drive0[] = "0";
  if (io != nullptr) {
    CLS1_SendStatusStr(U("FAT1"), U("\r\n"), io->stdOut);
    CLS1_SendStatusStr(U("  present"),
                       U(FAT1_isDiskPresent(drive0) ? "drive0: yes\r\n" : "drive0: no\r\n"),
                       io->stdOut);
    CLS1_SendStatusStr(U("  protected"),
                       U(FAT1_isWriteProtected(drive0) ? "drive0: yes\r\n" : "drive0: no\r\n"),
                       io->stdOut);
  }
  return ERR_OK;
}

/* The handlers get the text behind "FAT1 ". */

uint8_t CdCmd(const unsigned char *cmd, const CLS1_StdIOType *io) {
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
  Out(reinterpret_cast<const char *>(name.buf), io);
  Out("\r\n", io);
  return ERR_OK;
}

uint8_t DirCmd(const unsigned char *cmd, const CLS1_StdIOType *io) {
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
bool ReadTwoNames(const unsigned char *cmd, size_t pos, Name &first, Name &second) {
  if (!first.Read(cmd + pos)) {
    return false;
  }
  pos += first.lenRead;
  if (cmd[pos] != ' ') {
    return false;
  }
  return second.Read(cmd + pos + 1);
}

uint8_t CopyCmd(const unsigned char *cmd, const CLS1_StdIOType *io) {
  static constexpr const char *kUsage = "copy srcFileName dstFileName";
  Name src;
  Name dst;
  // The source is only read, so a cut source name is harmless.
  if (!ReadTwoNames(cmd, 5, src, dst) || dst.UnsafeForChange()) {
    return Usage(cmd, kUsage, io);
  }
  return FAT1_CopyFile(src.buf, dst.buf, io);
}

uint8_t RenameCmd(const unsigned char *cmd, const CLS1_StdIOType *io) {
  static constexpr const char *kUsage = "rename srcFileName dstFileName";
  Name src;
  Name dst;
  if (!ReadTwoNames(cmd, 7, src, dst) || src.UnsafeForChange() || dst.UnsafeForChange()) {
    return Usage(cmd, kUsage, io);
  }
  return FAT1_RenameFile(src.buf, dst.buf, io);
}

using NameOperation = uint8_t (*)(const uint8_t *name, const CLS1_StdIOType *io);

/* A command of one name: changesCard refuses a name it could not take as given. */
uint8_t OneNameCmd(const unsigned char *cmd, size_t pos, const char *usage, bool changesCard,
                   NameOperation op, const CLS1_StdIOType *io) {
  Name name;
  if (!name.Read(cmd + pos) || (changesCard && name.UnsafeForChange())) {
    return Usage(cmd, usage, io);
  }
  return op(name.buf, io);
}

uint8_t SectorCmd(const unsigned char *cmd, const CLS1_StdIOType *io) {
  const unsigned char *p = cmd + 12;
  uint32_t nr = 0;
  if (UTIL1_ScanDecimal32uNumber(&p, &nr) != ERR_OK) {
    return Usage(cmd, "printsector <number>", io);
  }
  const uint8_t res = FAT1_PrintSector(0, nr, io);
  return res != ERR_OK ? res : ERR_OK;
}

bool Is(const uint8_t *cmd, const char *key) {
  return std::strcmp(reinterpret_cast<const char *>(cmd), key) == 0;
}

bool Starts(const uint8_t *cmd, const char *key) {
  return std::strncmp(reinterpret_cast<const char *>(cmd), key, std::strlen(key)) == 0;
}

constexpr size_t kPrefixLen = sizeof("FAT1 ") - 1;

} // namespace

extern "C" uint8_t FAT1_ParseCommand(const uint8_t *cmd, bool *handled, const CLS1_StdIOType *io) {
  // The handlers see the text behind "FAT1 "; taken only once such a key has matched.
  auto arg = [cmd] { return cmd + kPrefixLen; };
  if (Is(cmd, "help") || Is(cmd, "FAT1 help")) {
    *handled = TRUE;
    return PrintHelp(io);
  }
  if (Is(cmd, "status") || Is(cmd, "FAT1 status")) {
    *handled = TRUE;
    return PrintStatus(io);
  }
  if (Starts(cmd, "FAT1 cd")) {
    *handled = TRUE;
    return CdCmd(arg(), io);
  }
  if (Starts(cmd, "FAT1 dir")) {
    *handled = TRUE;
    return DirCmd(arg(), io);
  }
  if (Starts(cmd, "FAT1 copy ")) {
    *handled = TRUE;
    return CopyCmd(arg(), io);
  }
  if (Starts(cmd, "FAT1 delete ")) {
    *handled = TRUE;
    return OneNameCmd(arg(), 7, "delete fileName", true, FAT1_DeleteFile, io);
  }
  if (Starts(cmd, "FAT1 create ")) {
    *handled = TRUE;
    return OneNameCmd(arg(), 7, "create fileName", true, FAT1_CreateFile, io);
  }
  if (Starts(cmd, "FAT1 mkdir ")) {
    *handled = TRUE;
    return OneNameCmd(arg(), 6, "mkdir directoryName", true, FAT1_MakeDirectory, io);
  }
  if (Starts(cmd, "FAT1 rename ")) {
    *handled = TRUE;
    return RenameCmd(arg(), io);
  }
  if (Starts(cmd, "FAT1 printhex ")) {
    *handled = TRUE;
    return OneNameCmd(arg(), 9, "printhex fileName", false, FAT1_PrintHexFile, io);
  }
  if (Starts(cmd, "FAT1 printsector ")) {
    *handled = TRUE;
    return SectorCmd(arg(), io);
  }
  if (Starts(cmd, "FAT1 print ")) {
    *handled = TRUE;
    return OneNameCmd(arg(), 6, "print fileName", false, FAT1_PrintFile, io);
  }
  if (Is(cmd, "FAT1 diskinfo")) {
    *handled = TRUE;
    return FAT1_PrintDiskInfo(nullptr, io);
  }
  if (Is(cmd, "FAT1 benchmark")) {
    *handled = TRUE;
    return FAT1_Benchmark(io);
  }
  return ERR_OK;
}
