/* FAT1 reports below the file system (sector dump, disk report) and the disk
   benchmark. */
#include "FAT1.h"
#include "FAT1_Internal.h"

#include "FATM1.h"
#include "FreeRTOS.h"
#include "SDHC1.h"
#include "TmDt1.h"
#include "UTIL1.h"

using util1::Bytes;
using util1::Chars;

using fat1::Err;
using fat1::Out;

namespace {

// Dumps one raw sector as hex and text, reports what the card driver tells about the card, and
// times writing, reading and copying a 100 kB file. The dump and the report call the disk
// functions directly and initialise the drive first, whereas the benchmark goes through FatFs and
// FAT1's own delete and copy functions. The report uses one buffer for request after request, so
// each answer must be used or saved before the next call. The benchmark's write and read phases
// share one static file object, so two benchmarks must not run at once.
constexpr uint16_t kSectorSize = 512;

// Widths other than 2 and 4 print the full 32 bits, while the casts for those two drop the higher
// bits. The UTIL1 calls append, so buf has to start as an empty string; nine bytes hold eight
// digits and the terminating zero.
void SendHex(uint32_t val, int digits, const CLS1_StdIOType *io) {
  uint8_t buf[9];
  buf[0] = '\0';
  if (digits == 2) {
    UTIL1_strcatNum8Hex(buf, sizeof(buf), static_cast<uint8_t>(val));
  } else if (digits == 4) {
    UTIL1_strcatNum16Hex(buf, sizeof(buf), static_cast<uint16_t>(val));
  } else {
    UTIL1_strcatNum32Hex(buf, sizeof(buf), val);
  }
  Out(Chars(buf), io);
}

void SendNum32u(uint32_t val, const CLS1_StdIOType *io) {
  if (io != nullptr) {
    CLS1_SendNum32u(val, io->stdOut);
  }
}

void SendNum32s(int32_t val, const CLS1_StdIOType *io) {
  if (io != nullptr) {
    CLS1_SendNum32s(val, io->stdOut);
  }
}

void StatusLabel(const char *label, const char *value, const CLS1_StdIOType *io) {
  if (io != nullptr) {
    CLS1_SendStatusStr(Bytes(label), Bytes(value), io->stdOut);
  }
}

struct FlagWord {
  uint8_t mask;
  const char *word;
};

// Each mask is tested on its own, so several words can appear, in table order: a width byte with
// the 1-bit and 4-bit flags set prints "1 4 ". The words bring their own trailing space.
void SendFlagWords(uint8_t value, const FlagWord *words, size_t n, const CLS1_StdIOType *io) {
  for (size_t i = 0; i < n; i++) {
    if (value & words[i].mask) {
      Out(words[i].word, io);
    }
  }
}

/* One capability line; a request the driver refuses leaves no trace. */
void CapabilityLine(uint8_t drv, uint8_t *buff, const char *label, uint8_t subCmd,
                    const FlagWord *words, size_t n, const CLS1_StdIOType *io) {
  // The sub-command goes out in byte 0 and the driver puts its answer in byte 2, so byte 0 must be
  // set again for each request.
  buff[0] = subCmd;
  if (disk_ioctl(drv, MMC_GET_LLD_INFO, buff) != RES_OK) {
    return;
  }
  // Without a word table the answer is a plain yes or no; with one it is a set of flag bits.
  if (words == nullptr) {
    StatusLabel(label, buff[2] != 0 ? "yes\r\n" : "no\r\n", io);
  } else {
    StatusLabel(label, "", io);
    SendFlagWords(buff[2], words, n, io);
    Out("\r\n", io);
  }
}

// Milliseconds since midnight: 01:02:03.45 gives 3600000 + 120000 + 3000 + 450 = 3723450. The
// largest time of day, 86399990, fits well into 32 signed bits. The clock fields resolve no finer
// than 10 ms.
int32_t Milliseconds(const TIMEREC &t) {
  return static_cast<int32_t>(t.Hour) * 3600000 + static_cast<int32_t>(t.Min) * 60000 +
         static_cast<int32_t>(t.Sec) * 1000 + static_cast<int32_t>(t.Sec100) * 10;
}

/* Elapsed time of a phase from two readings of the time of day. */
int32_t Elapsed(const TIMEREC &start, const TIMEREC &end) {
  int32_t ms = Milliseconds(end) - Milliseconds(start);
  // From 23:59:59.50 to 00:00:01.00 the difference is 1000 - 86399500 = -86398500, and adding a
  // day gives 1500 ms. TIMEREC's date plays no part, so a phase must stay shorter than 24 hours.
  if (ms < 0) {
    ms += 24 * 3600000; // the phase ran over midnight of the clock
  }
  return ms;
}

void ResultLine(int32_t ms, const char *what, const CLS1_StdIOType *io) {
  SendNum32s(ms, io);
  Out(what, io);
  // Kilobytes per second are 100 kB * 1000 / ms, so 250 ms gives 400. A phase shorter than one
  // clock step can measure 0 ms, which would otherwise divide by zero.
  SendNum32s(ms == 0 ? 0 : 100000 / ms, io); // 102400 bytes count as 100 kB
  Out(" kB/s)\r\n", io);
}

/* The benchmark's file object is static: it would crowd the shell task's stack. */
FIL benchFile;

} // namespace

extern "C" {

uint8_t FAT1_PrintSector(uint8_t drive, uint32_t sectorNo, const CLS1_StdIOType *io) {
  // Only the STA_NOINIT bit stops the dump; other status bits are let through.
  if (disk_initialize(drive) & STA_NOINIT) {
    Err("disk initialize failed\r\n", io);
    return ERR_FAILED;
  }
  // From here on every way out has to free this buffer, including the one after a failed read.
  uint8_t *buf = static_cast<uint8_t *>(pvPortMalloc(kSectorSize));
  if (buf == nullptr) {
    Err("allocating memory failed\r\n", io);
    return ERR_FAILED;
  }
  const DRESULT res = disk_read(drive, buf, sectorNo, 1);
  if (res != RES_OK) {
    fat1::FatFsDResultMsg(Bytes("disk_read failed"), res, io);
    vPortFree(buf);
    return ERR_FAILED;
  }
  Out("dumping disk sector: 0x", io);
  SendHex(sectorNo, 8, io);
  Out(", sector size ", io);
  SendNum32u(kSectorSize, io);
  for (uint32_t i = 0; i < kSectorSize; i++) {
    if (i % 16 == 0) {
      // A row's text column is printed when the next row begins: at i = 16 it shows bytes 0 to 15.
      // The first row has nothing before it to finish.
      if (i != 0) {
        fat1::PrintInASCII(&buf[i - 16], 16, 16, '.', '-', io);
      }
      Out("\r\n0x", io);
      SendHex(i, 4, io);
      Out(": ", io);
    }
    SendHex(buf[i], 2, io);
    Out(" ", io);
  }
  // The loop ends at 512 without beginning another row, so the last row, bytes 496 to 511, gets
  // its text column here.
  fat1::PrintInASCII(&buf[kSectorSize - 16], 16, 16, '.', '-', io);
  Out("\r\n", io);
  vPortFree(buf);
  return ERR_OK;
}

// A missing disk, a failed initialisation or an unanswered version request ends the report with
// ERR_FAILED. After that a refused request only marks its own line, and the result is ERR_OK.
uint8_t FAT1_PrintDiskInfo(uint8_t *drive, const CLS1_StdIOType *io) {
  static constexpr FlagWord kCardTypes[] = {
      {CT_SD1, "SD1 "}, {CT_SD2, "SD2 "}, {CT_BLOCK, "BLOCK "},
      {CT_MMC, "MMC "}, {CT_SDC, "SDC "}, {CT_ATA, "ATA "},
  };
  static constexpr FlagWord kWidths[] = {
      {LDD_SDHC_CARD_DATA_WIDTH_1_BIT, "1 "},
      {LDD_SDHC_CARD_DATA_WIDTH_4_BIT, "4 "},
      {LDD_SDHC_CARD_DATA_WIDTH_8_BIT, "8 "},
  };
  static constexpr FlagWord kOperations[] = {
      {LDD_SDHC_CARD_BLOCK_READ, "BlockRead "},
      {LDD_SDHC_CARD_BLOCK_WRITE, "BlockWrite "},
      {LDD_SDHC_CARD_ERASE, "BlockErase "},
      {LDD_SDHC_CARD_WRITE_PROTECTION, "WriteProtect "},
      {LDD_SDHC_CARD_IO, "I/O "},
  };
  // Request buffer; multi-byte answers come back as native integers at its start.
  alignas(uint32_t) uint8_t buff[64];

  if (!FAT1_isDiskPresent(drive)) {
    Err("disk not present!\r\n", io);
    return ERR_FAILED;
  }
  const uint8_t drv = fat1::StrToDriveNumber(drive);
  if (disk_initialize(drv) & STA_NOINIT) {
    Err("disk initialize failed!\r\n", io);
    return ERR_FAILED;
  }
  if (disk_ioctl(drv, MMC_GET_DRIVER_VERSION, buff) != RES_OK) {
    Err("failed identification of driver version\r\n", io);
    return ERR_FAILED;
  }
  // Saved now because the following requests overwrite buff.
  const uint8_t driverVersion = buff[0];
  constexpr uint8_t kDrv = 0; // the report's requests go to the card's drive

  StatusLabel("Card type", "", io);
  if (disk_ioctl(kDrv, MMC_GET_TYPE, buff) == RES_OK) {
    SendFlagWords(buff[0], kCardTypes, sizeof(kCardTypes) / sizeof(kCardTypes[0]), io);
    Out("\r\n", io);
  } else {
    Out("ERROR\r\n", io);
  }

  StatusLabel("Sector count", "", io);
  if (disk_ioctl(kDrv, GET_SECTOR_COUNT, buff) == RES_OK) {
    uint32_t count;
    // The copied width must match what the driver writes: four bytes for the sector count, two for
    // the sector size and READ_BL_LEN. A wider copy would pick up bytes left from an earlier
    // answer.
    __builtin_memcpy(&count, buff, sizeof(count));
    SendNum32u(count, io);
    Out("\r\n", io);
  } else {
    Out("ERROR\r\n", io);
  }

  StatusLabel("Sector size", "", io);
  if (disk_ioctl(kDrv, GET_SECTOR_SIZE, buff) == RES_OK) {
    uint16_t size;
    __builtin_memcpy(&size, buff, sizeof(size));
    SendNum32u(size, io);
    Out("\r\n", io);
  } else {
    Out("ERROR\r\n", io);
  }

  StatusLabel("READ_BL_LEN", "", io);
  if (disk_ioctl(kDrv, MMC_GET_READ_BL_LEN, buff) == RES_OK) {
    uint16_t len;
    __builtin_memcpy(&len, buff, sizeof(len));
    SendNum32u(len, io);
    Out("\r\n", io);
  } else {
    Out("ERROR\r\n", io);
  }

  if (driverVersion == 1) {
    CapabilityLine(kDrv, buff, "High capacity", MMC_GET_LLD_CMD_HIGH_CAPACITY, nullptr, 0, io);
    CapabilityLine(kDrv, buff, "High speed", MMC_GET_LLD_CMD_HIGH_SPEED, nullptr, 0, io);
    CapabilityLine(kDrv, buff, "Low voltage", MMC_GET_LLD_CMD_LOW_VOLTAGE, nullptr, 0, io);
    CapabilityLine(kDrv, buff, "Data widths", MMC_GET_LLD_CMD_DATA_WIDTHS, kWidths,
                   sizeof(kWidths) / sizeof(kWidths[0]), io);
    CapabilityLine(kDrv, buff, "Operations", MMC_GET_LLD_CMD_OPERATIONS, kOperations,
                   sizeof(kOperations) / sizeof(kOperations[0]), io);
  }
  return ERR_OK;
}

uint8_t FAT1_Benchmark(const CLS1_StdIOType *io) {
  static uint8_t defaultDrive[] = "";
  static const uint8_t block[] = "benchmark "; // 10 characters, written 10240 times
  constexpr uint16_t kBlocks = 10240;
  constexpr UINT kBlockLen = sizeof(block) - 1;
  uint8_t readBuf[kBlockLen];
  TIMEREC start;
  TIMEREC end;
  UINT n;

  if (FAT1_isWriteProtected(defaultDrive)) {
    Err("disk is write protected!\r\n", io);
    return ERR_FAILED;
  }
  Out("Benchmark: write/copy/read a 100kB file:\r\n", io);
  Out("Delete existing benchmark files...\r\n", io);
  (void)FAT1_DeleteFile(Bytes("./bench.txt"), io);
  (void)FAT1_DeleteFile(Bytes("./copy.txt"), io);

  Out("Create benchmark file...\r\n", io);
  (void)TmDt1_GetTime(&start);
  if (f_open(&benchFile, "./bench.txt", FA_CREATE_ALWAYS | FA_WRITE) != FR_OK) {
    Err("*** Failed opening benchmark file!\r\n", io);
    return ERR_FAILED;
  }
  for (uint16_t i = 0; i < kBlocks; i++) {
    // A short write means the card is full: stop rather than time a truncated file.
    if (f_write(&benchFile, block, kBlockLen, &n) != FR_OK || n != kBlockLen) {
      Err("*** Failed writing file!\r\n", io);
      (void)f_close(&benchFile);
      return ERR_FAILED;
    }
  }
  (void)f_close(&benchFile);
  (void)TmDt1_GetTime(&end);
  ResultLine(Elapsed(start, end), " ms for writing (", io);

  Out("Read 100kB benchmark file...\r\n", io);
  (void)TmDt1_GetTime(&start);
  if (f_open(&benchFile, "./bench.txt", FA_READ) != FR_OK) {
    Err("*** Failed opening benchmark file!\r\n", io);
    return ERR_FAILED;
  }
  for (uint16_t i = 0; i < kBlocks; i++) {
    if (f_read(&benchFile, readBuf, sizeof(readBuf), &n) != FR_OK) {
      Err("*** Failed reading file!\r\n", io);
      (void)f_close(&benchFile);
      return ERR_FAILED;
    }
  }
  (void)f_close(&benchFile);
  (void)TmDt1_GetTime(&end);
  ResultLine(Elapsed(start, end), " ms for reading (", io);

  Out("Copy 100kB file...\r\n", io);
  (void)TmDt1_GetTime(&start);
  if (FAT1_CopyFile(Bytes("./bench.txt"), Bytes("./copy.txt"), io) != ERR_OK) {
    return ERR_FAILED; // the copy has reported why; a figure would time a cut copy
  }
  (void)TmDt1_GetTime(&end);
  ResultLine(Elapsed(start, end), " ms for copy (", io);

  Out("done!\r\n", io);
  return ERR_OK;
}

} // extern "C"
