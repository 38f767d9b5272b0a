// Instruction-count harness for callgrind: the FAT library on a RAM disk
// holding a volume image (a fresh 64 MiB FAT16 card made by mkfs.fat), with
// the disk and lock hooks reduced to copies and counters so that the figures
// are the library's. One phase per run, counted between the callgrind
// toggles; the set-up before it is not counted.
//
//   icount IMAGE PHASE     PHASE: write | read | copy | getfree
#include "ff.h"
#include "diskio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <valgrind/callgrind.h>
#include <vector>

namespace {

std::vector<BYTE> disk;
int grants;

constexpr UINT kBlocks = 10240; // 102400 bytes in 10-byte pieces
const char kBlock[] = "benchmark ";

bool load(const char *path) {
  FILE *f = std::fopen(path, "rb");
  if (!f)
    return false;
  std::fseek(f, 0, SEEK_END);
  disk.resize(size_t(std::ftell(f)));
  std::rewind(f);
  const bool ok = std::fread(disk.data(), 1, disk.size(), f) == disk.size();
  std::fclose(f);
  return ok;
}

FRESULT write_phase() {
  FIL f;
  FRESULT r = f_open(&f, "bench.txt", FA_CREATE_ALWAYS | FA_WRITE);
  for (UINT i = 0; i < kBlocks && r == FR_OK; i++) {
    UINT bw;
    r = f_write(&f, kBlock, 10, &bw);
    if (r == FR_OK && bw != 10)
      r = FR_DENIED;
  }
  const FRESULT rc = f_close(&f);
  return r != FR_OK ? r : rc;
}

FRESULT read_phase() {
  FIL f;
  FRESULT r = f_open(&f, "bench.txt", FA_READ);
  for (UINT i = 0; i < kBlocks && r == FR_OK; i++) {
    char buf[10];
    UINT br;
    r = f_read(&f, buf, 10, &br);
    if (r == FR_OK && (br != 10 || std::memcmp(buf, kBlock, 10) != 0))
      r = FR_INT_ERR;
  }
  const FRESULT rc = f_close(&f);
  return r != FR_OK ? r : rc;
}

FRESULT copy_phase() {
  FIL in, out;
  FRESULT r = f_open(&in, "bench.txt", FA_READ);
  if (r != FR_OK)
    return r;
  r = f_open(&out, "copy.txt", FA_CREATE_ALWAYS | FA_WRITE);
  while (r == FR_OK) {
    char buf[32];
    UINT br, bw;
    r = f_read(&in, buf, sizeof buf, &br);
    if (r != FR_OK || br == 0)
      break;
    r = f_write(&out, buf, br, &bw);
    if (r == FR_OK && bw < br)
      r = FR_DENIED;
  }
  const FRESULT r1 = f_close(&in);
  const FRESULT r2 = f_close(&out);
  return r != FR_OK ? r : (r1 != FR_OK ? r1 : r2);
}

FRESULT getfree_phase() {
  DWORD n;
  FATFS *fs;
  return f_getfree("", &n, &fs);
}

} // namespace

extern "C" {
DSTATUS disk_initialize(BYTE) { return 0; }
DSTATUS disk_status(BYTE) { return 0; }
DRESULT disk_read(BYTE, BYTE *buff, DWORD sector, UINT count) {
  if (size_t(sector) + count > disk.size() / 512)
    return RES_PARERR;
  std::memcpy(buff, &disk[size_t(sector) * 512], size_t(count) * 512);
  return RES_OK;
}
DRESULT disk_write(BYTE, const BYTE *buff, DWORD sector, UINT count) {
  if (size_t(sector) + count > disk.size() / 512)
    return RES_PARERR;
  std::memcpy(&disk[size_t(sector) * 512], buff, size_t(count) * 512);
  return RES_OK;
}
DRESULT disk_ioctl(BYTE, BYTE cmd, void *buff) {
  if (cmd == CTRL_SYNC)
    return RES_OK;
  if (cmd == GET_SECTOR_COUNT) {
    *static_cast<DWORD *>(buff) = DWORD(disk.size() / 512);
    return RES_OK;
  }
  if (cmd == GET_BLOCK_SIZE) {
    *static_cast<DWORD *>(buff) = 1;
    return RES_OK;
  }
  return RES_PARERR;
}
DWORD get_fattime(void) { return DWORD(2013 - 1980) << 25 | 1u << 21 | 1u << 16; }
int ff_cre_syncobj(BYTE, _SYNC_t *sobj) {
  *sobj = &grants;
  return 1;
}
int ff_del_syncobj(_SYNC_t) { return 1; }
int ff_req_grant(_SYNC_t) {
  grants++;
  return 1;
}
void ff_rel_grant(_SYNC_t) { grants--; }
}

int main(int argc, char **argv) {
  if (argc != 3 || !load(argv[1])) {
    std::fprintf(stderr, "usage: icount IMAGE write|read|copy|getfree\n");
    return 2;
  }
  const char *phase = argv[2];
  FATFS fs;
  if (f_mount(&fs, "", 1) != FR_OK) {
    std::fprintf(stderr, "icount: the image does not mount\n");
    return 1;
  }
  FRESULT (*run)() = nullptr;
  if (!std::strcmp(phase, "write"))
    run = write_phase;
  else if (!std::strcmp(phase, "read"))
    run = read_phase;
  else if (!std::strcmp(phase, "copy"))
    run = copy_phase;
  else if (!std::strcmp(phase, "getfree"))
    run = getfree_phase;
  else
    return 2;
  // Reading and copying need the file the write phase makes.
  if (run != write_phase && run != getfree_phase && write_phase() != FR_OK)
    return 1;
  CALLGRIND_TOGGLE_COLLECT;
  const FRESULT r = run();
  CALLGRIND_TOGGLE_COLLECT;
  if (r != FR_OK || grants != 0) {
    std::fprintf(stderr, "icount: %s failed (%d)\n", phase, int(r));
    return 1;
  }
  return 0;
}
