/* Functions shared by the modules of the FAT1 component (C++ only, not part
   of the component's interface). */
#ifndef FAT1_INTERNAL_H_
#define FAT1_INTERNAL_H_

#include "FAT1.h"

namespace fat1 {

/* Drive number of a drive text: null or "" is 0, else the decimal number (0 when unreadable). */
uint8_t StrToDriveNumber(uint8_t *drvStr);

/* Error line "ERROR: <msg>: (<code>) <text>\r\n" on io->stdErr. */
void FatFsFResultMsg(const uint8_t *msg, FRESULT errNo, const CLS1_StdIOType *io);
void FatFsDResultMsg(const uint8_t *msg, DRESULT errNo, const CLS1_StdIOType *io);
/* "*** error while reading command: <cmd>\r\n*** Usage: <usage>\r\n" on io->stdErr. */
void CmdUsageError(const unsigned char *cmd, const uint8_t *usage, const CLS1_StdIOType *io);
/* Character column of a hex-dump line on io->stdOut: a blank, the bytes, fillers up to LineLen. */
void PrintInASCII(const uint8_t *buf, size_t bufSize, size_t LineLen, uint8_t nonASCIIchar,
                  uint8_t fillChar, const CLS1_StdIOType *io);
/* One line of a directory listing for the entry on io->stdOut. */
void PrintDirEntry(const FILINFO *fi, const CLS1_StdIOType *io);

/* Writes to stdOut / stdErr of a channel that may be null. */
void Out(const char *s, const CLS1_StdIOType *io);
void Err(const char *s, const CLS1_StdIOType *io);

} // namespace fat1

#endif /* FAT1_INTERNAL_H_ */
