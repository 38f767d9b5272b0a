// libFuzzer target: the input is the start of a card image (the rest of a
// 35 MiB card reads as zeros). The library mounts it, walks the tree, reads
// every file, then writes, renames and deletes. Any crash, hang or sanitizer
// report is a finding.
#include "ff.h"
#include "diskio.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr DWORD kSectors = 70000; // large enough for a FAT32 volume
const uint8_t *g_in;
size_t g_len;
std::map<DWORD, std::vector<uint8_t>> g_written;
long g_io_budget; // bounds the work of one input

void read_sector(DWORD s, BYTE *buf) {
  const auto it = g_written.find(s);
  if (it != g_written.end()) {
    std::memcpy(buf, it->second.data(), 512);
    return;
  }
  std::memset(buf, 0, 512);
  const size_t off = size_t(s) * 512;
  if (off < g_len)
    std::memcpy(buf, g_in + off, std::min<size_t>(512, g_len - off));
}

FATFS g_fs;

// Once a volume is mounted every transfer must stay inside it; nothing may
// be written while no volume is mounted.
void check_inside_volume(DWORD sector, UINT count, bool write) {
  if (!g_fs.fs_type) {
    if (write)
      __builtin_trap();
    return;
  }
  const uint64_t lo = g_fs.volbase;
  const uint64_t hi = uint64_t(g_fs.database) + uint64_t(g_fs.n_fatent - 2) * g_fs.csize;
  if (sector < lo || uint64_t(sector) + count > hi)
    __builtin_trap();
}

} // namespace

extern "C" {
DSTATUS disk_initialize(BYTE pdrv) { return pdrv ? STA_NOINIT : 0; }
DSTATUS disk_status(BYTE pdrv) { return pdrv ? STA_NOINIT : 0; }
DRESULT disk_read(BYTE pdrv, BYTE *buff, DWORD sector, UINT count) {
  if (pdrv || !count)
    __builtin_trap();
  check_inside_volume(sector, count, false);
  // A partition table or boot sector may point past the medium: the
  // medium refuses, as a card would.
  if (sector >= kSectors || count > kSectors - sector)
    return RES_PARERR;
  if ((g_io_budget -= count) < 0)
    return RES_ERROR;
  for (UINT i = 0; i < count; i++)
    read_sector(sector + i, buff + i * 512);
  return RES_OK;
}
DRESULT disk_write(BYTE pdrv, const BYTE *buff, DWORD sector, UINT count) {
  if (pdrv || !count)
    __builtin_trap();
  check_inside_volume(sector, count, true);
  if (sector >= kSectors || count > kSectors - sector)
    return RES_PARERR;
  if ((g_io_budget -= count) < 0)
    return RES_ERROR;
  for (UINT i = 0; i < count; i++)
    g_written[sector + i].assign(buff + i * 512, buff + (i + 1) * 512);
  return RES_OK;
}
DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void *buff) {
  if (pdrv)
    return RES_PARERR;
  if (cmd == GET_SECTOR_COUNT)
    *static_cast<DWORD *>(buff) = kSectors;
  else if (cmd == GET_BLOCK_SIZE)
    *static_cast<DWORD *>(buff) = 1;
  return RES_OK;
}
DWORD get_fattime(void) { return 0x4A210000; }
static int g_grants;
int ff_cre_syncobj(BYTE, _SYNC_t *sobj) {
  *sobj = &g_grants;
  return 1;
}
int ff_del_syncobj(_SYNC_t) { return 1; }
int ff_req_grant(_SYNC_t) {
  g_grants++;
  return 1;
}
void ff_rel_grant(_SYNC_t) { g_grants--; }
}

namespace {

int g_entries;

void walk(const std::string &dir, int depth) {
  DIR d;
  if (depth > 6 || f_opendir(&d, dir.c_str()) != FR_OK)
    return;
  std::vector<std::string> subdirs;
  for (;;) {
    FILINFO fi{};
    if (f_readdir(&d, &fi) != FR_OK || !fi.fname[0] || ++g_entries > 3000)
      break;
    const std::string p = dir + "/" + fi.fname;
    if (fi.fattrib & AM_DIR) {
      subdirs.push_back(p);
      continue;
    }
    FIL f;
    if (f_open(&f, p.c_str(), FA_READ) == FR_OK) {
      char buf[700];
      UINT br = 0;
      for (int i = 0; i < 40 && f_read(&f, buf, sizeof buf, &br) == FR_OK && br; i++) {
      }
      f_lseek(&f, f_size(&f) / 2);
      f_read(&f, buf, 1, &br);
      f_close(&f);
    }
  }
  f_closedir(&d);
  for (const std::string &s : subdirs)
    walk(s, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  g_in = data;
  g_len = size;
  g_written.clear();
  g_io_budget = 200000;
  g_entries = 0;
  FATFS &fs = g_fs;
  if (f_mount(&fs, "", 1) != FR_OK) {
    f_mount(nullptr, "", 0);
    return 0;
  }
  DWORD nfree;
  FATFS *pfs;
  f_getfree("", &nfree, &pfs);
  char label[24];
  DWORD vsn;
  f_getlabel("", label, &vsn);
  walk("", 0);

  // Writes on whatever the image holds.
  static FIL f;
  if (f_open(&f, "NEW.BIN", FA_WRITE | FA_READ | FA_CREATE_ALWAYS) == FR_OK) {
    static char buf[3000];
    UINT bw;
    f_write(&f, buf, sizeof buf, &bw);
    f_lseek(&f, 100);
    f_truncate(&f);
    DWORD tbl[16] = {16};
    f.cltbl = tbl;
    f_lseek(&f, CREATE_LINKMAP);
    f_lseek(&f, 50);
    f.cltbl = nullptr;
    f_close(&f);
  }
  if (f_open(&f, "EXP.BIN", FA_WRITE | FA_CREATE_NEW) == FR_OK) {
    f_expand(&f, 5000, 1);
    f_close(&f);
  }
  f_mkdir("NEWDIR");
  f_mkdir("NEWDIR/SUB");
  f_rename("NEW.BIN", "NEWDIR/MOVED.BIN");
  f_rename("NEWDIR", "NEWDIR/SUB/X");
  DIR d;
  if (f_opendir(&d, "/") == FR_OK) {
    FILINFO fi{};
    for (int i = 0; i < 8 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]; i++) {
      if (fi.fattrib & AM_DIR) {
        if (f_chdir(fi.fname) == FR_OK) {
          char cwd[40];
          f_getcwd(cwd, sizeof cwd);
          f_chdir("..");
        }
      } else if (i % 2) {
        f_unlink(fi.fname);
      }
    }
    f_closedir(&d);
  }
  f_setlabel("FUZZ");
  f_unlink("NEWDIR/MOVED.BIN");
  f_unlink("NEWDIR/SUB");
  f_getfree("", &nfree, &pfs);
  f_mount(nullptr, "", 0);
  if (g_grants != 0)
    __builtin_trap(); // every grant released
  return 0;
}
