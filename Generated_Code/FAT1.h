/* FAT1: the FAT file-system service of the shell. Glue around the FAT library
   (drive dispatch in diskio.cpp, volume lock, time stamps, result texts), card
   presence and volume registration, the "FAT1" command group with its file
   operations, sector dump, disk report and benchmark. */
#ifndef FAT1_H_
#define FAT1_H_

#include "PE_Types.h"
#include "PE_Error.h"
#include "CLS1.h"
#include "ff.h"
#include "diskio.h"

#define FAT1_PARSE_COMMAND_ENABLED 1 /* the FAT group is part of the shell */

/* Size of a name buffer: an 8.3 name and its terminating zero. */
#define FAT1_8_3_SIZE          sizeof("12345678.txt")
#define FAT1_DEF_NAMEBUF(name) uint8_t name[FAT1_8_3_SIZE]

#ifdef __cplusplus
extern "C" {
#endif

/* Initialises the SD card driver; ERR_FAILED when it did not come up. */
uint8_t FAT1_Init(void);

/* Parser of the FAT group (an entry of the shell's parser table). */
uint8_t FAT1_ParseCommand(const uint8_t *cmd, bool *handled, const CLS1_StdIOType *io);

/* Constant texts of a FAT library result and of a disk result; "*error*" for unknown codes. */
char *FAT1_errFResultMsg(int errNo);
char *FAT1_errDResultMsg(int errNo);

/* FAT time stamp of the software clock's current date and time; 0 when the clock cannot be read. */
uint32_t FAT1_get_fattime(void);

/* Card in the slot of the drive (null or "" = drive 0); false for other drives. */
bool FAT1_isDiskPresent(uint8_t *drvStr);
/* Drive write-protected; true for drives other than 0. */
bool FAT1_isWriteProtected(uint8_t *drvStr);

/* Registers or withdraws the volume after a card change, announcing it on io. */
uint8_t FAT1_CheckCardPresence(bool *cardMounted, uint8_t *drive, FATFS *fileSystemObject,
                               const CLS1_StdIOType *io);
/* Registers the volume object (delayed mount). */
uint8_t FAT1_MountFileSystem(FATFS *fileSystemObject, uint8_t *logicalDrive,
                             const CLS1_StdIOType *io);
/* Withdraws the volume of the drive. */
uint8_t FAT1_UnMountFileSystem(uint8_t *logicalDrive, const CLS1_StdIOType *io);

/* File and directory operations; failures are reported on io->stdErr. */
uint8_t FAT1_PrintDirectory(const uint8_t *dirName, const CLS1_StdIOType *io);
uint8_t FAT1_ChangeDirectory(const uint8_t *dirName, const CLS1_StdIOType *io);
uint8_t FAT1_MakeDirectory(const uint8_t *dirName, const CLS1_StdIOType *io);
uint8_t FAT1_DeleteFile(const uint8_t *fileName, const CLS1_StdIOType *io);
uint8_t FAT1_RenameFile(const uint8_t *srcFileName, const uint8_t *dstFileName,
                        const CLS1_StdIOType *io);
uint8_t FAT1_CreateFile(const uint8_t *fileName, const CLS1_StdIOType *io);
uint8_t FAT1_CopyFile(const uint8_t *srcFileName, const uint8_t *dstFileName,
                      const CLS1_StdIOType *io);
uint8_t FAT1_PrintFile(const uint8_t *fileName, const CLS1_StdIOType *io);
uint8_t FAT1_PrintHexFile(const uint8_t *fileName, const CLS1_StdIOType *io);

/* Hex dump of one raw sector of a physical drive. */
uint8_t FAT1_PrintSector(uint8_t drive, uint32_t sectorNo, const CLS1_StdIOType *io);
/* Card type, size and capabilities of the drive (null or "" = drive 0). */
uint8_t FAT1_PrintDiskInfo(uint8_t *drive, const CLS1_StdIOType *io);
/* Write/read/copy throughput of a 100 kB file in the current directory. */
uint8_t FAT1_Benchmark(const CLS1_StdIOType *io);

#ifdef __cplusplus
}
#endif

#endif /* FAT1_H_ */
