// Formatting and checking of card images through the FAT library, over a
// disk layer that reads and writes the image file.
#include "cardimg.h"

#include "diskio.h"
#include "ff.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Formats a card image as a FAT volume, or mounts one and reads it through. Both calls open the
// file through an Image object, which sets the descriptor and sector count shared with the disk
// hooks below; the FAT library then calls those hooks for each transfer. The volume is unmounted
// before the Image closes the file, so the library never works on a closed descriptor. This state
// is global and the mounted volume static, so calls must not overlap.
int g_fd = -1;
DWORD g_sectors;

// Does nothing without a buffer, so callers may pass null for the message; longer text is cut to
// len and still terminated.
void say(char *buf, size_t len, const char *fmt, ...) {
  if (!buf || !len)
    return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, len, fmt, ap);
  va_end(ap);
}

// The open image behind drive 0 for the duration of one call.
struct Image {
  explicit Image(const char *path, int flags) {
    g_fd = ::open(path, flags, 0644);
    struct stat st {};
    // The count is in whole sectors. If fstat fails it stays 0, and every transfer is then refused
    // by sector_range_ok.
    if (g_fd >= 0 && ::fstat(g_fd, &st) == 0)
      g_sectors = DWORD(uint64_t(st.st_size) / 512);
  }
  ~Image() {
    if (g_fd >= 0)
      ::close(g_fd);
    g_fd = -1;
    g_sectors = 0;
  }
  bool ok() const { return g_fd >= 0; }
};

// Subtracting instead of adding keeps a large sector number from wrapping. With 100 sectors,
// sector 98 takes a count of 2 but not 3; a count of 0 is refused.
bool sector_range_ok(DWORD sector, UINT count) {
  return count && sector < g_sectors && count <= g_sectors - sector;
}

const char *fr_text(FRESULT r) {
  // Indexed by the FRESULT value, so the order must match the library's enum.
  static const char *const t[] = {
      "ok",          "disk error",      "internal error",        "not ready",
      "no file",     "no path",         "invalid name",          "denied",
      "exists",      "invalid object",  "write protected",       "invalid drive",
      "not enabled", "no FAT volume",   "format aborted (size)", "timeout",
      "locked",      "not enough core", "too many open files",   "invalid parameter"};
  return unsigned(r) < 20 ? t[r] : "?";
}

} // namespace

extern "C" {

DSTATUS disk_initialize(BYTE pdrv) { return (pdrv == 0 && g_fd >= 0) ? 0 : STA_NOINIT; }
DSTATUS disk_status(BYTE pdrv) { return (pdrv == 0 && g_fd >= 0) ? 0 : STA_NOINIT; }

DRESULT disk_read(BYTE pdrv, BYTE *buff, DWORD sector, UINT count) {
  if (pdrv || g_fd < 0 || !sector_range_ok(sector, count))
    return RES_PARERR;
  const ssize_t n = ::pread(g_fd, buff, size_t(count) * 512, off_t(sector) * 512);
  // A short transfer counts as an error, so the library never takes a partly filled buffer for
  // good data.
  return n == ssize_t(count) * 512 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(BYTE pdrv, const BYTE *buff, DWORD sector, UINT count) {
  if (pdrv || g_fd < 0 || !sector_range_ok(sector, count))
    return RES_PARERR;
  const ssize_t n = ::pwrite(g_fd, buff, size_t(count) * 512, off_t(sector) * 512);
  return n == ssize_t(count) * 512 ? RES_OK : RES_ERROR;
}

DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void *buff) {
  if (pdrv || g_fd < 0)
    return RES_PARERR;
  switch (cmd) {
  case CTRL_SYNC:
    return ::fsync(g_fd) == 0 ? RES_OK : RES_ERROR;
  case GET_SECTOR_COUNT:
    *static_cast<DWORD *>(buff) = g_sectors;
    return RES_OK;
  case GET_BLOCK_SIZE:
    *static_cast<DWORD *>(buff) = 1;
    return RES_OK;
  default:
    return RES_PARERR;
  }
}

DWORD get_fattime(void) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // FAT packs the time from 1980 in two-second steps: 10:20:30 on 5 March 2024 gives year 44,
  // month 3, day 5, hour 10, minute 20 and 15 for the seconds.
  return DWORD(t.tm_year + 1900 - 1980) << 25 | DWORD(t.tm_mon + 1) << 21 | DWORD(t.tm_mday) << 16 |
         DWORD(t.tm_hour) << 11 | DWORD(t.tm_min) << 5 | DWORD(t.tm_sec / 2);
}

// Single-threaded use: the lock hooks have nothing to guard.
static int g_lock;
int ff_cre_syncobj(BYTE, _SYNC_t *sobj) {
  *sobj = &g_lock;
  // Nonzero means success; f_mount fails if this returns 0.
  return 1;
}
int ff_del_syncobj(_SYNC_t) { return 1; }
int ff_req_grant(_SYNC_t) { return 1; }
void ff_rel_grant(_SYNC_t) {}

int cardimg_format(const char *path, uint64_t bytes, int fat_type, int partitioned, char *err,
                   size_t errlen) {
  // Arguments are checked before the file is opened, so a refused call leaves an existing image as
  // it was. The upper bound keeps the sector count within a 32-bit DWORD.
  if (!path || bytes % 512 || bytes / 512 < 128 || bytes / 512 > 0xFFFFFFFFull) {
    say(err, errlen, "size must be a multiple of 512 bytes, from 64 KiB to 2 TiB");
    return 0;
  }
  if (fat_type != 0 && fat_type != 12 && fat_type != 16 && fat_type != 32) {
    say(err, errlen, "FAT type must be 12, 16 or 32");
    return 0;
  }
  // Truncating first and then extending makes the whole image read as zeros, with nothing left of
  // an earlier volume.
  const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0) {
    say(err, errlen, "cannot create %s: %s", path, std::strerror(errno));
    if (fd >= 0)
      ::close(fd);
    return 0;
  }
  ::close(fd);

  Image img(path, O_RDWR);
  if (!img.ok()) {
    say(err, errlen, "cannot open %s: %s", path, std::strerror(errno));
    return 0;
  }
  const BYTE sfd = partitioned ? 0 : 1;
  // A partitioned volume starts behind the first 63 sectors, which are not available for clusters.
  const DWORD n = g_sectors - (partitioned ? 63 : 0);
  // Cluster sizes to try: automatic first, then every size (in sectors)
  // whose cluster count gives the type asked for.
  UINT choices[9] = {0};
  int nchoices = 1;
  if (fat_type) {
    nchoices = 0;
    for (UINT au = 1; au <= 128; au <<= 1) {
      // An estimate, as it ignores the space the FATs and other system areas take. For 64 MiB
      // unpartitioned (131072 sectors), FAT16 gets sizes 4, 8, 16 and 32, and FAT32 gets 1 and 2,
      // with 2 tried first after the swap below.
      const DWORD c = n / au;
      const int t = c < 4086 ? 12 : c < 65526 ? 16 : 32;
      if (t == fat_type)
        choices[nchoices++] = au;
    }
    if (fat_type == 32) { // prefer larger clusters: a smaller FAT
      for (int i = 0; i < nchoices / 2; i++)
        std::swap(choices[i], choices[nchoices - 1 - i]);
    }
  }
  static FATFS fs;
  // Starting as aborted makes an empty candidate list end as a failure.
  FRESULT res = FR_MKFS_ABORTED;
  for (int i = 0; i < nchoices; i++) {
    // Only registers the work area, which f_mkfs needs; nothing is read from the image yet.
    if (f_mount(&fs, "", 0) != FR_OK)
      break;
    res = f_mkfs("", sfd, choices[i]);
    if (res == FR_OK) {
      // Mounting at once reads the new volume back, so the type compared below is the one really
      // made, not the estimate.
      res = f_mount(&fs, "", 1);
      const int got = fs.fs_type == FS_FAT12 ? 12 : fs.fs_type == FS_FAT16 ? 16 : 32;
      if (res == FR_OK && fat_type && got != fat_type)
        res = FR_MKFS_ABORTED;
      if (res == FR_OK)
        break;
    }
    // Only a size that does not fit moves on to the next candidate; another error, such as a
    // failed write, would just repeat.
    if (res != FR_MKFS_ABORTED)
      break;
  }
  f_mount(nullptr, "", 0);
  if (res != FR_OK) {
    ::unlink(path); // no half-made image left behind
    if (fat_type && nchoices == 0)
      say(err, errlen, "a FAT%d volume cannot have this size", fat_type);
    else
      say(err, errlen, "format failed: %s", fr_text(res));
    return 0;
  }
  return 1;
}

namespace {

// Totals for one walk. Only the first error is kept, with its path, since the report has room for
// one.
struct Walk {
  unsigned files = 0, dirs = 0;
  uint64_t bytes = 0;
  FRESULT first_error = FR_OK;
  std::string where;
  void fail(FRESULT r, const std::string &path) {
    if (first_error == FR_OK) {
      first_error = r;
      where = path;
    }
  }
};

// Errors are recorded in w and the walk goes on with what can still be read. The root is passed as
// an empty string, so that joined paths come out as "/A/B.TXT" without a double slash.
void walk_dir(Walk &w, const std::string &dir, int depth) {
  DIR d;
  FRESULT r = f_opendir(&d, dir.empty() ? "/" : dir.c_str());
  if (r != FR_OK)
    return w.fail(r, dir);
  if (depth > 64)
    return w.fail(FR_INT_ERR, dir); // deeper than any real tree: a loop
  for (;;) {
    FILINFO fi{};
    r = f_readdir(&d, &fi);
    if (r != FR_OK) {
      w.fail(r, dir);
      break;
    }
    // An empty name marks the end of the directory.
    if (!fi.fname[0])
      break;
    const std::string p = dir + "/" + fi.fname;
    if (fi.fattrib & AM_DIR) {
      w.dirs++;
      walk_dir(w, p, depth + 1);
      continue;
    }
    w.files++;
    FIL f;
    r = f_open(&f, p.c_str(), FA_READ);
    if (r != FR_OK) {
      w.fail(r, p);
      continue;
    }
    // Static to keep 32 KiB off the stack; recursion cannot disturb it, as no directory is entered
    // while a file is being read.
    static BYTE buf[32768];
    UINT br = 0;
    // A short read marks the end: 40000 bytes take reads of 32768 and 7232, and a file of exactly
    // 32768 takes a second read of 0 bytes.
    do {
      r = f_read(&f, buf, sizeof buf, &br);
      w.bytes += br;
    } while (r == FR_OK && br == sizeof buf);
    if (r != FR_OK)
      w.fail(r, p);
    f_close(&f);
  }
  f_closedir(&d);
}

} // namespace

int cardimg_check(const char *path, char *report, size_t len, uint64_t *volume_offset) {
  Image img(path, O_RDONLY);
  if (!img.ok()) {
    say(report, len, "cannot open: %s", std::strerror(errno));
    return 0;
  }
  struct stat st {};
  if (::fstat(g_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    say(report, len, "not a card image: a directory");
    return 0;
  }
  if (g_sectors == 0) {
    say(report, len, "not a card image: shorter than one 512-byte sector");
    return 0;
  }
  static FATFS fs;
  FRESULT r = f_mount(&fs, "", 1);
  if (r != FR_OK) {
    if (r == FR_NO_FILESYSTEM)
      say(report, len,
          "not a card image: no FAT volume, at its start or in a partition its partition "
          "table names");
    else
      say(report, len, "cannot mount: %s", fr_text(r));
    f_mount(nullptr, "", 0);
    return 0;
  }
  if (volume_offset)
    *volume_offset = uint64_t(fs.volbase) * 512;
  Walk w;
  walk_dir(w, "", 0);
  DWORD nfree = 0;
  FATFS *pfs;
  r = f_getfree("", &nfree, &pfs);
  if (r != FR_OK)
    w.fail(r, "free space");
  char label[24] = "";
  f_getlabel("", label, nullptr);
  const char *type = fs.fs_type == FS_FAT12 ? "FAT12" : fs.fs_type == FS_FAT16 ? "FAT16" : "FAT32";
  if (w.first_error == FR_OK)
    say(report, len,
        "%s volume at byte %llu (sector %u), label \"%s\", %u clusters of %u bytes, %u free; "
        "%u files (%llu bytes) in %u directories",
        type, (unsigned long long)fs.volbase * 512, unsigned(fs.volbase), label,
        unsigned(fs.n_fatent - 2), unsigned(fs.csize) * 512, unsigned(nfree), w.files,
        (unsigned long long)w.bytes, w.dirs + 1);
  else
    say(report, len, "%s volume: %s at %s", type, fr_text(w.first_error),
        w.where.empty() ? "/" : w.where.c_str());
  f_mount(nullptr, "", 0);
  return w.first_error == FR_OK;
}

} // extern "C"
