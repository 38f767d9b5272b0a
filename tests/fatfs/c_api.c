/* The FAT library's headers and functions used from C: a round trip of a
   file through the public interface. Returns 0 on success, else the step. */
#include "ff.h"
#include "diskio.h"

#include <string.h>

int fatfs_c_round_trip(void) {
  static FATFS fs;
  FIL f;
  DIR d;
  FILINFO fi;
  UINT n;
  char buf[16];
  DWORD nfree;
  FATFS *pfs;
  if (f_mount(&fs, "0:", 1) != FR_OK)
    return 1;
  if (f_open(&f, "0:/C.TXT", FA_WRITE | FA_CREATE_ALWAYS) != FR_OK)
    return 2;
  if (f_write(&f, "from C", 6, &n) != FR_OK || n != 6)
    return 3;
  if (f_close(&f) != FR_OK)
    return 4;
  if (f_open(&f, "C.TXT", FA_READ) != FR_OK)
    return 5;
  if (f_read(&f, buf, sizeof buf, &n) != FR_OK || n != 6 || memcmp(buf, "from C", 6) != 0)
    return 6;
  if (!f_eof(&f) || f_tell(&f) != 6 || f_size(&f) != 6 || f_error(&f))
    return 7;
  if (f_close(&f) != FR_OK)
    return 8;
  if (f_opendir(&d, "/") != FR_OK)
    return 9;
  if (f_readdir(&d, &fi) != FR_OK || strcmp(fi.fname, "C.TXT") != 0)
    return 10;
  if (f_closedir(&d) != FR_OK)
    return 11;
  if (f_getfree("", &nfree, &pfs) != FR_OK || pfs != &fs)
    return 12;
  if (f_unlink("C.TXT") != FR_OK)
    return 13;
  if (f_mount(0, "", 0) != FR_OK)
    return 14;
  return 0;
}
