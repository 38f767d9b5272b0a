/* FAT1 glue: result texts, time stamps, volume lock, drive queries, start-up,
   card presence and the common error reports of the group. */
#include "FAT1.h"
#include "FAT1_Internal.h"

#include <array>

#include "FATM1.h"
#include "FreeRTOS.h"
#include "semphr.h"
#include "TmDt1.h"
#include "UTIL1.h"

using util1::Bytes;
using util1::Chars;

namespace {

// Shared fallback for both tables, so the result text functions hand out a printable string for a
// code outside their table.
constexpr const char *kErrorText = "*error*";

// Indexed by the numeric FRESULT value, so the order must follow the library's enumeration: code 4
// picks "Could not find the file". An entry inserted or moved here shifts the text of the codes
// behind it.
constexpr std::array<const char *, 19> kFResultText = {
    "Succeeded",                                                        // FR_OK
    "A hard error occurred in the low level disk I/O layer",            // FR_DISK_ERR
    "Assertion failed",                                                 // FR_INT_ERR
    "The physical drive cannot work",                                   // FR_NOT_READY
    "Could not find the file",                                          // FR_NO_FILE
    "Could not find the path",                                          // FR_NO_PATH
    "The path name format is invalid",                                  // FR_INVALID_NAME
    "Access denied due to prohibited access or directory full",         // FR_DENIED
    "Access denied due to prohibited access",                           // FR_EXIST
    "The file/directory object is invalid",                             // FR_INVALID_OBJECT
    "The physical drive is write protected",                            // FR_WRITE_PROTECTED
    "The logical drive number is invalid",                              // FR_INVALID_DRIVE
    "The volume has no work area",                                      // FR_NOT_ENABLED
    "There is no valid FAT volume on the physical drive",               // FR_NO_FILESYSTEM
    "The f_mkfs() aborted due to any parameter error",                  // FR_MKFS_ABORTED
    "Could not get a grant to access the volume within defined period", // FR_TIMEOUT
    "The operation is rejected according to the file sharing policy",   // FR_LOCKED
    "LFN working buffer could not be allocated",                        // FR_NOT_ENOUGH_CORE
    "Number of open files > _FS_SHARE",                                 // FR_TOO_MANY_OPEN_FILES
};

// Indexed by the DRESULT value from 0 to 4, under the same ordering rule as the table above.
constexpr std::array<const char *, 5> kDResultText = {
    "Successful",        // RES_OK
    "R/W Error",         // RES_ERROR
    "Write Protected",   // RES_WRPRT
    "Not Ready",         // RES_NOTRDY
    "Invalid Parameter", // RES_PARERR
};

// N is deduced from the table passed in, so the range check follows the table's length. With the 5
// disk texts, codes 4 and below down to 0 find an entry, while 5 or -1 give the fallback.
template <std::size_t N>
char *TextOf(const std::array<const char *, N> &table, int errNo) {
  // The texts are read-only; the interface hands them out as char* only for its callers' sake.
  const char *s = (errNo >= 0 && static_cast<std::size_t>(errNo) < N) ? table[errNo] : kErrorText;
  return const_cast<char *>(s);
}

void ResultLine(const uint8_t *msg, int code, const char *text, const CLS1_StdIOType *io) {
  if (io == nullptr) {
    return;
  }
  // Holds four characters and the terminator; a code with a longer decimal text would need a
  // larger buffer.
  uint8_t num[5]; // "-128".."255" of a result code
  CLS1_SendStr(Bytes("ERROR: "), io->stdErr);
  CLS1_SendStr(msg, io->stdErr);
  CLS1_SendStr(Bytes(": ("), io->stdErr);
  UTIL1_Num16sToStr(num, sizeof(num), static_cast<int16_t>(code));
  CLS1_SendStr(num, io->stdErr);
  CLS1_SendStr(Bytes(") "), io->stdErr);
  CLS1_SendStr(Bytes(text), io->stdErr);
  CLS1_SendStr(Bytes("\r\n"), io->stdErr);
}

bool IsDriveZero(uint8_t *drvStr) { return fat1::StrToDriveNumber(drvStr) == 0; }

} // namespace

namespace fat1 {

void Out(const char *s, const CLS1_StdIOType *io) {
  if (io != nullptr) {
    CLS1_SendStr(Bytes(s), io->stdOut);
  }
}

void Err(const char *s, const CLS1_StdIOType *io) {
  if (io != nullptr) {
    CLS1_SendStr(Bytes(s), io->stdErr);
  }
}

// Drive 0 is also the answer for text that cannot be read as a number, so callers cannot tell such
// text from "0".
uint8_t StrToDriveNumber(uint8_t *drvStr) {
  if (drvStr == nullptr || *drvStr == '\0') {
    return 0;
  }
  // The scanner takes the pointer by address, so it works on a local copy.
  const unsigned char *p = drvStr;
  uint8_t nr = 0;
  if (UTIL1_ScanDecimal8uNumber(&p, &nr) != ERR_OK) {
    return 0;
  }
  return nr;
}

// FR_NO_FILE with the message "open failed" prints "ERROR: open failed: (4) Could not find the
// file".
void FatFsFResultMsg(const uint8_t *msg, FRESULT errNo, const CLS1_StdIOType *io) {
  ResultLine(msg, static_cast<int>(errNo), FAT1_errFResultMsg(static_cast<int>(errNo)), io);
}

// Needs its own table because the code ranges overlap: 1 is "R/W Error" here but a hard disk error
// as an FRESULT.
void FatFsDResultMsg(const uint8_t *msg, DRESULT errNo, const CLS1_StdIOType *io) {
  ResultLine(msg, static_cast<int>(errNo), FAT1_errDResultMsg(static_cast<int>(errNo)), io);
}

// The command handlers pass the text behind "FAT1 ", so the echoed command appears without its
// group prefix.
void CmdUsageError(const unsigned char *cmd, const uint8_t *usage, const CLS1_StdIOType *io) {
  if (io == nullptr) {
    return;
  }
  CLS1_SendStr(Bytes("*** error while reading command: "), io->stdErr);
  CLS1_SendStr(cmd, io->stdErr);
  CLS1_SendStr(Bytes("\r\n*** Usage: "), io->stdErr);
  CLS1_SendStr(usage, io->stdErr);
  CLS1_SendStr(Bytes("\r\n"), io->stdErr);
}

void PrintInASCII(const uint8_t *buf, size_t bufSize, size_t LineLen, uint8_t nonASCIIchar,
                  uint8_t fillChar, const CLS1_StdIOType *io) {
  if (io == nullptr) {
    return;
  }
  CLS1_SendCh(' ', io->stdOut);
  for (size_t i = 0; i < bufSize; i++) {
    const uint8_t c = buf[i];
    // Control characters such as CR or LF are replaced, so they do not break up the dump line.
    CLS1_SendCh((c >= 0x20 && c <= 0x7F) ? c : nonASCIIchar, io->stdOut);
  }
  // Pads a short last line: 10 bytes with a LineLen of 16 get 6 fillers. A full line gets none.
  for (size_t i = bufSize; i < LineLen; i++) {
    CLS1_SendCh(fillChar, io->stdOut);
  }
}

} // namespace fat1

extern "C" {

char *FAT1_errFResultMsg(int errNo) { return TextOf(kFResultText, errNo); }

char *FAT1_errDResultMsg(int errNo) { return TextOf(kDResultText, errNo); }

uint32_t FAT1_get_fattime(void) {
  TIMEREC time;
  DATEREC date;
  if (TmDt1_GetTime(&time) != ERR_OK) {
    return 0;
  }
  if (TmDt1_GetDate(&date) != ERR_OK) {
    return 0;
  }
  // FAT packs the date into the upper 16 bits and the time into the lower 16. Years count from
  // 1980, so 2000 is stored as 20. Seconds are stored in steps of two: 10:30:21 becomes 10, 30 and
  // 10, a lower half of 0x53CA.
  return (static_cast<uint32_t>(date.Year - 1980) << 25) |
         (static_cast<uint32_t>(date.Month) << 21) | (static_cast<uint32_t>(date.Day) << 16) |
         (static_cast<uint32_t>(time.Hour) << 11) | (static_cast<uint32_t>(time.Min) << 5) |
         (static_cast<uint32_t>(time.Sec) / 2U);
}

DWORD get_fattime(void) { return FAT1_get_fattime(); }

/* Volume lock of the FAT library: one plain kernel mutex per registered volume. */
int ff_cre_syncobj(BYTE vol, _SYNC_t *sobj) {
  (void)vol;
  *sobj = xSemaphoreCreateMutex();
  // The library expects 1 for success and 0 for failure, the reverse of the ERR_OK convention; 0
  // makes the mount fail.
  return *sobj != nullptr ? 1 : 0;
}

// The kernel forbids deleting a mutex while tasks are blocked on it, so the volume must be idle by
// then.
int ff_del_syncobj(_SYNC_t sobj) {
  vSemaphoreDelete(static_cast<SemaphoreHandle_t>(sobj));
  return 1;
}

// Waits at most _FS_TIMEOUT ticks; on 0 the library gives up the file operation with FR_TIMEOUT.
// The mutex is not recursive, so a task holding it cannot take it again.
int ff_req_grant(_SYNC_t sobj) {
  return xSemaphoreTake(static_cast<SemaphoreHandle_t>(sobj), _FS_TIMEOUT) == pdTRUE ? 1 : 0;
}

// A mutex belongs to the task that took it, so the grant must be released by that same task.
void ff_rel_grant(_SYNC_t sobj) { (void)xSemaphoreGive(static_cast<SemaphoreHandle_t>(sobj)); }

bool FAT1_isDiskPresent(uint8_t *drvStr) {
  if (!IsDriveZero(drvStr)) {
    return FALSE;
  }
  return FATM1_CardPresent();
}

// Other drives count as protected, so a caller that checks first will not try to write to them.
bool FAT1_isWriteProtected(uint8_t *drvStr) {
  if (!IsDriveZero(drvStr)) {
    return TRUE;
  }
  return FATM1_isWriteProtected();
}

uint8_t FAT1_Init(void) { return FATM1_Init(NULL) == ERR_OK ? ERR_OK : ERR_FAILED; }

uint8_t FAT1_MountFileSystem(FATFS *fileSystemObject, uint8_t *logicalDrive,
                             const CLS1_StdIOType *io) {
  // Option 0 only registers the work area, and the card is first read on a later file access.
  // Success therefore does not prove that a valid FAT volume is present. The library keeps the
  // pointer, so the object must outlive the registration.
  const FRESULT res = f_mount(fileSystemObject, Chars(logicalDrive), 0);
  if (res != FR_OK) {
    fat1::FatFsFResultMsg(Bytes("mount failed"), res, io);
    return ERR_FAILED;
  }
  return ERR_OK;
}

uint8_t FAT1_UnMountFileSystem(uint8_t *logicalDrive, const CLS1_StdIOType *io) {
  // A null object withdraws the registration, after which the library no longer uses the caller's
  // FATFS object.
  const FRESULT res = f_mount(nullptr, Chars(logicalDrive), 0);
  if (res != FR_OK) {
    fat1::FatFsFResultMsg(Bytes("unmount failed"), res, io);
    return ERR_FAILED;
  }
  return ERR_OK;
}

// Compares the caller's remembered state with the slot and acts only when they differ. The caller
// must keep cardMounted and the FATFS object between calls. The flag changes only after the
// library call succeeded, so a failed mount or unmount is tried again on the next call.
uint8_t FAT1_CheckCardPresence(bool *cardMounted, uint8_t *drive, FATFS *fileSystemObject,
                               const CLS1_StdIOType *io) {
  // The drive parameter is not const, so the default is a writable array instead of a literal.
  static uint8_t defaultDrive[] = "";
  if (drive == nullptr) {
    drive = defaultDrive;
  }
  if (!*cardMounted) {
    if (FAT1_isDiskPresent(drive)) {
      if (FAT1_MountFileSystem(fileSystemObject, drive, io) != ERR_OK) {
        return ERR_FAILED;
      }
      *cardMounted = TRUE;
      fat1::Out("File System mounted\r\n", io);
    }
  } else if (!FAT1_isDiskPresent(drive)) {
    if (FAT1_UnMountFileSystem(drive, io) != ERR_OK) {
      return ERR_FAILED;
    }
    *cardMounted = FALSE;
    fat1::Out("File System unmounted\r\n", io);
  }
  // Also reached when nothing changed, so ERR_OK does not mean that a card is mounted; cardMounted
  // tells that.
  return ERR_OK;
}

} // extern "C"
