/* FAT1 file and directory operations: listing, change/make directory, delete,
   rename, create, copy, text print and hex dump. */
#include "FAT1.h"
#include "FAT1_Internal.h"

#include "UTIL1.h"

using util1::Bytes;
using util1::Chars;

using fat1::Err;
using fat1::Out;

namespace {

// Wraps FatFs calls so that a failure is printed on the caller's io channel and returned as an
// ERR_ code. Making, deleting, renaming, creating and copying first ask WriteProtected; the other
// operations leave the card's files alone and skip that test. A listing walks the directory, hands
// each entry to PrintDirEntry, then adds the totals and the free space. Copy, text print and hex
// dump move data through small stack buffers until a read returns zero bytes, and they close what
// they opened on failure as well.
void ErrorLine(const char *msg, FRESULT res, const CLS1_StdIOType *io) {
  fat1::FatFsFResultMsg(Bytes(msg), res, io);
}

/* Operations that change the card refuse a write-protected default drive. */
bool WriteProtected(const CLS1_StdIOType *io) {
  static uint8_t defaultDrive[] = "";
  // The message is printed here, so callers only have to return ERR_FAILED.
  if (FAT1_isWriteProtected(defaultDrive)) {
    Err("disk is write protected!\r\n", io);
    return true;
  }
  return false;
}

void SendNum32u(uint32_t val, const CLS1_StdIOType *io) {
  if (io != nullptr) {
    CLS1_SendNum32u(val, io->stdOut);
  }
}

/* Prints a 64-bit count in decimal. Divides 16 bits at a time, so that no
   64-bit division is pulled into the image. */
void SendNum64u(uint64_t val, const CLS1_StdIOType *io) {
  // Most significant limb first, because the long division below carries its remainder downwards.
  uint16_t limb[4] = {uint16_t(val >> 48), uint16_t(val >> 32), uint16_t(val >> 16), uint16_t(val)};
  // The largest 64-bit value has 20 digits, plus the terminating zero.
  char buf[21];
  char *p = buf + sizeof buf;
  *--p = '\0';
  bool more = true;
  // Each pass divides the whole number by ten and yields its last digit, stored from the end of
  // buf backwards. Limbs 0, 0, 1, 10 stand for 65546: the third leaves remainder 1, the fourth
  // computes 65546 / 10 = 6554 remainder 6, so '6' is stored and 6554 goes on. The first pass
  // always runs, so zero prints as "0".
  while (more) {
    uint32_t rem = 0;
    more = false;
    for (uint16_t &l : limb) {
      // The remainder is at most 9, so cur is at most 655359 and its quotient at most 65535, which
      // fits the limb again.
      const uint32_t cur = rem << 16 | l;
      l = uint16_t(cur / 10);
      rem = cur % 10;
      more = more || l != 0;
    }
    *--p = char('0' + rem);
  }
  Out(p, io);
}

// Only a failed open returns ERR_FAULT. Later failures show up as text: a read error ends the
// walk, and the totals then cover the entries seen so far.
uint8_t PrintDir(const uint8_t *dirPathPtr, const CLS1_StdIOType *io) {
  DIR dir;
  FILINFO fi;

  Out("Directory of ", io);
  Out(Chars(dirPathPtr), io);
  Out("\r\n", io);
  FRESULT res = f_opendir(&dir, Chars(dirPathPtr));
  if (res != FR_OK) {
    ErrorLine("opendir failed", res, io);
    return ERR_FAULT;
  }
  uint32_t nofFiles = 0;
  uint32_t nofDirs = 0;
  uint64_t totalBytes = 0; // a directory may hold more than 4 GiB
  for (;;) {
    res = f_readdir(&dir, &fi);
    if (res != FR_OK) {
      ErrorLine("readdir failed", res, io);
      break;
    }
    // FatFs reports the end of a directory as success with an empty name, so this test must come
    // after the one on res.
    if (fi.fname[0] == '\0') {
      break; // end of directory
    }
    if (fi.fattrib & AM_DIR) {
      nofDirs++;
    } else {
      nofFiles++;
      totalBytes += fi.fsize;
    }
    fat1::PrintDirEntry(&fi, io);
  }
  SendNum32u(nofFiles, io);
  Out(" File(s), ", io);
  SendNum64u(totalBytes, io);
  Out(" bytes total\r\n", io);
  SendNum32u(nofDirs, io);
  Out(" Dir(s)", io);

  DWORD freeClusters = 0;
  FATFS *fs = nullptr;
  // Also delivers the volume object, whose csize is the number of sectors per cluster. With 8
  // sectors per cluster and 1000 free clusters, 8000 sectors halve to 4000 KBytes.
  res = f_getfree(Chars(dirPathPtr), &freeClusters, &fs);
  if (res != FR_OK) {
    ErrorLine("getfree failed", res, io);
  } else {
    // Two 512-byte sectors make one kilobyte.
    const uint32_t kBytes =
        (static_cast<uint32_t>(fs->csize) * static_cast<uint32_t>(freeClusters)) >> 1;
    Out(", ", io);
    if (io != nullptr) {
      // The halving above cleared the top bit, so the signed value cannot turn negative.
      CLS1_SendNum32s(static_cast<int32_t>(kBytes), io->stdOut);
    }
    Out(" KBytes free", io);
  }
  (void)f_closedir(&dir);
  Out("\r\n", io);
  return ERR_OK;
}

} // namespace

namespace fat1 {

// Prints one line of fixed-width columns, with '-' for each attribute not set. The single null
// test at the top covers all the direct uses of io->stdOut below.
void PrintDirEntry(const FILINFO *fi, const CLS1_StdIOType *io) {
  if (io == nullptr) {
    return;
  }
  CLS1_SendCh((fi->fattrib & AM_DIR) ? 'D' : '-', io->stdOut);
  CLS1_SendCh((fi->fattrib & AM_RDO) ? 'R' : '-', io->stdOut);
  CLS1_SendCh((fi->fattrib & AM_HID) ? 'H' : '-', io->stdOut);
  CLS1_SendCh((fi->fattrib & AM_SYS) ? 'S' : '-', io->stdOut);
  CLS1_SendCh((fi->fattrib & AM_ARC) ? 'A' : '-', io->stdOut);
  CLS1_SendCh(' ', io->stdOut);

  uint8_t buf[18]; // "yyyy-mm-dd hh:mm" or a size of ten digits
  buf[0] = '\0';
  // A FAT date packs the years since 1980 into bits 9 to 15, the month into bits 5 to 8 and the
  // day into bits 0 to 4. 0x5A21 gives 45, 1 and 1, printed as 2025-01-01.
  UTIL1_strcatNum16sFormatted(buf, sizeof(buf), static_cast<int16_t>((fi->fdate >> 9) + 1980), ' ',
                              4);
  UTIL1_chcat(buf, sizeof(buf), '-');
  UTIL1_strcatNum16sFormatted(buf, sizeof(buf), static_cast<int16_t>((fi->fdate >> 5) & 0x0F), '0',
                              2);
  UTIL1_chcat(buf, sizeof(buf), '-');
  UTIL1_strcatNum16sFormatted(buf, sizeof(buf), static_cast<int16_t>(fi->fdate & 0x1F), '0', 2);
  UTIL1_chcat(buf, sizeof(buf), ' ');
  // Hours are in bits 11 to 15 and minutes in bits 5 to 10, so 0x6BC0 prints as 13:30. The low
  // five bits count two-second steps and are not shown.
  UTIL1_strcatNum16sFormatted(buf, sizeof(buf), static_cast<int16_t>(fi->ftime >> 11), '0', 2);
  UTIL1_chcat(buf, sizeof(buf), ':');
  UTIL1_strcatNum16sFormatted(buf, sizeof(buf), static_cast<int16_t>((fi->ftime >> 5) & 0x3F), '0',
                              2);
  CLS1_SendStr(buf, io->stdOut);

  CLS1_SendCh(' ', io->stdOut);
  // The formatters append, so the date has to be cleared before the size is built in the same
  // buffer.
  buf[0] = '\0';
  UTIL1_strcatNum32uFormatted(buf, sizeof(buf), fi->fsize, ' ', 10);
  CLS1_SendStr(buf, io->stdOut);
  CLS1_SendCh(' ', io->stdOut);
  CLS1_SendStr(Bytes(fi->fname), io->stdOut);
  CLS1_SendStr(Bytes("\r\n"), io->stdOut);
}

} // namespace fat1

extern "C" {

// Passes PrintDir's code on unchanged, so a failed open gives ERR_FAULT here where the other
// functions return ERR_FAILED.
uint8_t FAT1_PrintDirectory(const uint8_t *dirName, const CLS1_StdIOType *io) {
  const uint8_t res = PrintDir(dirName, io);
  if (res != ERR_OK) {
    Err("PrintDir failed\r\n", io);
  }
  return res;
}

// Changes only the library's current directory, from which later relative paths are resolved.
uint8_t FAT1_ChangeDirectory(const uint8_t *dirName, const CLS1_StdIOType *io) {
  const FRESULT res = f_chdir(Chars(dirName));
  if (res != FR_OK) {
    ErrorLine("chdir failed", res, io);
    return ERR_FAILED;
  }
  return ERR_OK;
}

uint8_t FAT1_MakeDirectory(const uint8_t *dirName, const CLS1_StdIOType *io) {
  if (WriteProtected(io)) {
    return ERR_FAILED;
  }
  const FRESULT res = f_mkdir(Chars(dirName));
  if (res != FR_OK) {
    ErrorLine("mkdir failed", res, io);
    return ERR_FAILED;
  }
  return ERR_OK;
}

// f_unlink removes empty subdirectories as well as files, so this works for both.
uint8_t FAT1_DeleteFile(const uint8_t *fileName, const CLS1_StdIOType *io) {
  if (WriteProtected(io)) {
    return ERR_FAILED;
  }
  const FRESULT res = f_unlink(Chars(fileName));
  if (res != FR_OK) {
    ErrorLine("unlink failed", res, io);
    return ERR_FAILED;
  }
  return ERR_OK;
}

uint8_t FAT1_RenameFile(const uint8_t *srcFileName, const uint8_t *dstFileName,
                        const CLS1_StdIOType *io) {
  if (WriteProtected(io)) {
    return ERR_FAILED;
  }
  // FatFs refuses a destination name that already exists, so a rename does not overwrite another
  // file. It can also move the entry to another directory of the same volume.
  const FRESULT res = f_rename(Chars(srcFileName), Chars(dstFileName));
  if (res != FR_OK) {
    ErrorLine("rename failed", res, io);
    return ERR_FAILED;
  }
  return ERR_OK;
}

uint8_t FAT1_CreateFile(const uint8_t *fileName, const CLS1_StdIOType *io) {
  FIL fp;
  if (WriteProtected(io)) {
    return ERR_FAILED;
  }
  // FA_CREATE_NEW fails when the name exists, so an existing file is never emptied.
  FRESULT res = f_open(&fp, Chars(fileName), FA_CREATE_NEW);
  if (res != FR_OK) {
    ErrorLine("creating new file failed", res, io);
    return ERR_FAILED;
  }
  res = f_close(&fp);
  if (res != FR_OK) {
    ErrorLine("closing file failed", res, io);
    return ERR_FAILED;
  }
  return ERR_OK;
}

// The source is opened first, so a missing source fails before the destination is touched. Once
// both files are open, every failure leaves the loop by break and reaches both closes. A copy that
// fails midway leaves a partial destination file behind.
uint8_t FAT1_CopyFile(const uint8_t *srcFileName, const uint8_t *dstFileName,
                      const CLS1_StdIOType *io) {
  // Two file objects with their sector buffers (over 1100 bytes) do not fit
  // on the shell task's 2200-byte stack beside the library's own frames, so
  // they are static. Only the shell task copies, and nothing copies twice at once.
  static FIL fsrc;
  static FIL fdst;
  uint8_t buffer[32];
  UINT br;
  UINT bw;

  if (WriteProtected(io)) {
    return ERR_FAILED;
  }
  FRESULT res = f_open(&fsrc, Chars(srcFileName), FA_READ);
  if (res != FR_OK) {
    ErrorLine("open source file failed", res, io);
    return ERR_FAILED;
  }
  // Opening the destination with create-always would empty the source if both
  // names lead to the same directory entry ("a.txt", "A.TXT", "sub/../a.txt").
  // Ask the library where the destination lives before anything is changed;
  // the destination's file object serves as the probe, keeping the stack small.
  if (f_open(&fdst, Chars(dstFileName), FA_READ) == FR_OK) {
    // A file is identified by its volume, the sector of its directory entry and the entry's offset
    // in that sector. dir_ptr points into the volume's window, so subtracting win gives the
    // offset. Without it, two files with entries at offsets 64 and 128 of one sector would count
    // as the same.
    const bool same = fdst.obj.fs == fsrc.obj.fs && fdst.dir_sect == fsrc.dir_sect &&
                      (fdst.dir_ptr - fdst.obj.fs->win) == (fsrc.dir_ptr - fsrc.obj.fs->win);
    (void)f_close(&fdst);
    if (same) {
      (void)f_close(&fsrc);
      Err("source and destination are the same file\r\n", io);
      return ERR_FAILED;
    }
  }
  res = f_open(&fdst, Chars(dstFileName), FA_CREATE_ALWAYS | FA_WRITE);
  if (res != FR_OK) {
    (void)f_close(&fsrc);
    ErrorLine("open destination file failed", res, io);
    return ERR_FAILED;
  }
  // Keeps an earlier failure while the closes below reuse res.
  uint8_t result = ERR_OK;
  for (;;) {
    res = f_read(&fsrc, buffer, sizeof(buffer), &br);
    if (res != FR_OK) {
      ErrorLine("reading source file failed", res, io);
      result = ERR_FAILED;
      break;
    }
    if (br == 0) {
      break; // end of file
    }
    res = f_write(&fdst, buffer, br, &bw);
    if (res != FR_OK) {
      ErrorLine("writing destination file failed", res, io);
      result = ERR_FAILED;
      break;
    }
    if (bw < br) { // the library's way of saying the volume is full
      Err("failed writing destination file, or disk full\r\n", io);
      result = ERR_FAILED;
      break;
    }
  }
  res = f_close(&fsrc);
  if (res != FR_OK) {
    ErrorLine("closing source file failed", res, io);
    result = ERR_FAILED;
  }
  // Closing flushes the last buffered data and the directory entry with the file size, so a
  // failure here spoils the copy even when every write succeeded.
  res = f_close(&fdst);
  if (res != FR_OK) {
    ErrorLine("closing destination file failed", res, io);
    result = ERR_FAILED;
  }
  return result;
}

// Prints the file in pieces of up to 31 bytes. A zero byte hides only the rest of its own piece;
// output resumes with the next one. An empty file, or one that fails to open, still gets the final
// line end.
uint8_t FAT1_PrintFile(const uint8_t *fileName, const CLS1_StdIOType *io) {
  FIL file;
  uint8_t buf[32];
  UINT br;
  uint8_t result = ERR_OK;

  FRESULT res = f_open(&file, Chars(fileName), FA_READ);
  if (res != FR_OK) {
    ErrorLine("open file failed", res, io);
    result = ERR_FAILED;
  } else {
    do {
      res = f_read(&file, buf, sizeof(buf) - 1, &br); // room for the terminating zero
      if (res != FR_OK) {
        Err("fread failed\r\n", io);
        result = ERR_FAILED;
      } else {
        // At the end of the file br is 0, so the last piece is an empty string and prints nothing.
        buf[br] = '\0';
        Out(Chars(buf), io); // a zero byte ends this piece
      }
    } while (res == FR_OK && br > 0);
    if (f_close(&file) != FR_OK) {
      Err("fclose failed\r\n", io);
      result = ERR_FAILED;
    }
  }
  Out("\r\n", io);
  return result;
}

// Each row shows the file offset, sixteen hex values and the same bytes as text. A file of 20
// bytes gives two rows, the second at offset 0x10 with four values and twelve "-- " fillers.
uint8_t FAT1_PrintHexFile(const uint8_t *fileName, const CLS1_StdIOType *io) {
  FIL file;
  uint8_t filebuf[16];
  uint8_t buf[16];
  UINT br;
  uint8_t result = ERR_OK;

  FRESULT res = f_open(&file, Chars(fileName), FA_READ);
  if (res != FR_OK) {
    ErrorLine("open file failed", res, io);
    return ERR_FAILED;
  }
  uint32_t address = 0;
  do {
    // FatFs returns fewer bytes than asked for only at the end of the file, so only the last row
    // can be short and the offset can advance by a fixed 16.
    res = f_read(&file, filebuf, sizeof(filebuf), &br);
    if (res != FR_OK) {
      Err("fread failed\r\n", io);
      result = ERR_FAILED;
    } else if (br != 0) {
      // buf serves first for the offset and then for each single byte, so it is emptied before
      // every use.
      buf[0] = '\0';
      UTIL1_strcat(buf, sizeof(buf), Bytes("0x"));
      UTIL1_strcatNum32Hex(buf, sizeof(buf), address);
      UTIL1_strcat(buf, sizeof(buf), Bytes(": "));
      Out(Chars(buf), io);
      address += 16;
      for (UINT i = 0; i < sizeof(filebuf); i++) {
        if (i < br) {
          buf[0] = '\0';
          UTIL1_strcatNum8Hex(buf, sizeof(buf), filebuf[i]);
          UTIL1_chcat(buf, sizeof(buf), ' ');
          Out(Chars(buf), io);
        } else {
          Out("-- ", io);
        }
      }
      // br limits the text to bytes of this read; in a short row the rest of filebuf does not
      // belong to it.
      fat1::PrintInASCII(filebuf, br, sizeof(filebuf), '.', '-', io);
      Out("\r\n", io);
    }
  } while (res == FR_OK && br > 0);
  if (f_close(&file) != FR_OK) {
    Err("fclose failed\r\n", io);
    result = ERR_FAILED;
  }
  return result;
}

} // extern "C"
