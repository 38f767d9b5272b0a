// Instruction-count harness for callgrind: the FAT library on a RAM disk
// holding a volume image (a fresh 64 MiB FAT16 card made by mkfs.fat), with
// the disk, lock and clock hooks reduced to copies and counters so that the
// figures are the library's. One workload per run: the volume is mounted, the
// workload's set-up runs, the volume is unmounted and mounted again, and only
// the workload itself is counted, between the callgrind toggles. Its results
// are checked after the count.
//
//   icount IMAGE WORKLOAD
//   WORKLOAD: write-10 read-10 copy-32 getfree list-1000 open-last append-10k
//             write-1m read-1m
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

// 4096 bytes of data for the large transfers: byte i = (i * 31 + 7) & 0xFF.
BYTE chunk[4096];
constexpr UINT kChunks = 256; // 1 MiB
std::vector<BYTE> big;        // what read-1m reads into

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

// Combines results: the first failure wins.
FRESULT first(FRESULT a, FRESULT b) { return a != FR_OK ? a : b; }

FRESULT write10() {
  FIL f;
  FRESULT r = f_open(&f, "bench.txt", FA_CREATE_ALWAYS | FA_WRITE);
  if (r != FR_OK)
    return r;
  for (UINT i = 0; i < kBlocks && r == FR_OK; i++) {
    UINT bw;
    r = f_write(&f, kBlock, 10, &bw);
    if (r == FR_OK && bw != 10)
      r = FR_DENIED;
  }
  return first(r, f_close(&f));
}

FRESULT read10() {
  FIL f;
  FRESULT r = f_open(&f, "bench.txt", FA_READ);
  if (r != FR_OK)
    return r;
  for (UINT i = 0; i < kBlocks && r == FR_OK; i++) {
    char buf[10];
    UINT br;
    r = f_read(&f, buf, 10, &br);
    if (r == FR_OK && (br != 10 || std::memcmp(buf, kBlock, 10) != 0))
      r = FR_INT_ERR;
  }
  return first(r, f_close(&f));
}

FRESULT copy32() {
  FIL in, out;
  FRESULT r = f_open(&in, "bench.txt", FA_READ);
  if (r != FR_OK)
    return r;
  r = f_open(&out, "copy.txt", FA_CREATE_ALWAYS | FA_WRITE);
  if (r != FR_OK) {
    f_close(&in);
    return r;
  }
  for (;;) {
    char buf[32];
    UINT br, bw;
    r = f_read(&in, buf, sizeof buf, &br);
    if (r != FR_OK || br == 0)
      break;
    r = f_write(&out, buf, br, &bw);
    if (r == FR_OK && bw < br)
      r = FR_DENIED;
    if (r != FR_OK)
      break;
  }
  const FRESULT r1 = f_close(&in);
  return first(first(r, r1), f_close(&out));
}

DWORD free_clusters;
FRESULT getfree() {
  FATFS *fs;
  return f_getfree("", &free_clusters, &fs);
}

// list-1000 and open-last: 1000 empty files in LIST.
FRESULT make_list() {
  FRESULT r = f_mkdir("LIST");
  for (UINT i = 0; i < 1000 && r == FR_OK; i++) {
    char name[20];
    std::snprintf(name, sizeof name, "LIST/F%04u.DAT", i);
    FIL f;
    r = f_open(&f, name, FA_CREATE_NEW | FA_WRITE);
    if (r == FR_OK)
      r = f_close(&f);
  }
  return r;
}

UINT listed;
FRESULT list1000() {
  DIR d;
  FRESULT r = f_opendir(&d, "LIST");
  if (r != FR_OK)
    return r;
  FILINFO fi;
  for (;;) {
    r = f_readdir(&d, &fi);
    if (r != FR_OK || !fi.fname[0])
      break;
    listed++;
  }
  return first(r, f_closedir(&d));
}

FRESULT openlast() {
  FIL f;
  const FRESULT r = f_open(&f, "LIST/F0999.DAT", FA_READ);
  return r != FR_OK ? r : f_close(&f);
}

FRESULT write1m() {
  FIL f;
  FRESULT r = f_open(&f, "DATA.BIN", FA_CREATE_ALWAYS | FA_WRITE);
  if (r != FR_OK)
    return r;
  for (UINT i = 0; i < kChunks && r == FR_OK; i++) {
    UINT bw;
    r = f_write(&f, chunk, sizeof chunk, &bw);
    if (r == FR_OK && bw != sizeof chunk)
      r = FR_DENIED;
  }
  return first(r, f_close(&f));
}

FSIZE_t appended_size;
FRESULT append10k() {
  FIL f;
  FRESULT r = f_open(&f, "DATA.BIN", FA_WRITE);
  if (r != FR_OK)
    return r;
  r = f_lseek(&f, f_size(&f));
  for (UINT i = 0; i < 20 && r == FR_OK; i++) {
    UINT bw;
    r = f_write(&f, chunk + (i % 8) * 512, 512, &bw);
    if (r == FR_OK && bw != 512)
      r = FR_DENIED;
  }
  appended_size = f_size(&f);
  return first(r, f_close(&f));
}

FRESULT read1m() {
  FIL f;
  FRESULT r = f_open(&f, "DATA.BIN", FA_READ);
  if (r != FR_OK)
    return r;
  for (UINT i = 0; i < kChunks && r == FR_OK; i++) {
    UINT br;
    r = f_read(&f, &big[size_t(i) * sizeof chunk], sizeof chunk, &br);
    if (r == FR_OK && br != sizeof chunk)
      r = FR_INT_ERR;
  }
  return first(r, f_close(&f));
}

struct Workload {
  const char *name;
  FRESULT (*setup)();
  FRESULT (*run)();
  bool (*check)();
};

bool no_check() { return true; }
bool check_getfree() { return free_clusters > 0; }
bool check_list() { return listed == 1000; }
bool check_append() { return appended_size == 1058816; }
bool check_read1m() {
  for (size_t i = 0; i < big.size(); i++)
    if (big[i] != chunk[i % sizeof chunk])
      return false;
  return true;
}
bool check_write1m() {
  FILINFO fi;
  return f_stat("DATA.BIN", &fi) == FR_OK && fi.fsize == 1048576;
}

const Workload kWorkloads[] = {
    {"write-10", nullptr, write10, no_check},
    {"read-10", write10, read10, no_check},
    {"copy-32", write10, copy32, no_check},
    {"getfree", nullptr, getfree, check_getfree},
    {"list-1000", make_list, list1000, check_list},
    {"open-last", make_list, openlast, no_check},
    {"append-10k", write1m, append10k, check_append},
    {"write-1m", nullptr, write1m, check_write1m},
    {"read-1m", write1m, read1m, check_read1m},
};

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
  const Workload *w = nullptr;
  for (const Workload &k : kWorkloads)
    if (argc == 3 && !std::strcmp(argv[2], k.name))
      w = &k;
  if (!w || !load(argv[1])) {
    std::fprintf(stderr, "usage: icount IMAGE WORKLOAD (write-10 read-10 copy-32 getfree "
                         "list-1000 open-last append-10k write-1m read-1m)\n");
    return 2;
  }
  for (UINT i = 0; i < sizeof chunk; i++)
    chunk[i] = BYTE((i * 31 + 7) & 0xFF);
  big.assign(size_t(kChunks) * sizeof chunk, 0);
  FATFS fs;
  if (f_mount(&fs, "", 1) != FR_OK) {
    std::fprintf(stderr, "icount: the image does not mount\n");
    return 1;
  }
  if (w->setup && w->setup() != FR_OK) {
    std::fprintf(stderr, "icount: the set-up of %s failed\n", w->name);
    return 1;
  }
  if (f_mount(nullptr, "", 0) != FR_OK || f_mount(&fs, "", 1) != FR_OK) {
    std::fprintf(stderr, "icount: the volume does not mount again\n");
    return 1;
  }
  CALLGRIND_TOGGLE_COLLECT;
  const FRESULT r = w->run();
  CALLGRIND_TOGGLE_COLLECT;
  if (r != FR_OK || grants != 0 || !w->check()) {
    std::fprintf(stderr, "icount: %s failed (%d)\n", w->name, int(r));
    return 1;
  }
  return 0;
}
