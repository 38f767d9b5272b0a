// The firmware's disk benchmark as a library workload: write 102400 bytes in
// 10-byte pieces, read them back in 10-byte pieces, copy in 32-byte pieces.
#pragma once

#include "ff.h"

namespace fattest {

constexpr UINT kBenchBlocks = 10240;
constexpr char kBenchBlock[] = "benchmark ";

// Each phase returns FR_OK or the first failure (a short write counts as FR_DENIED).
inline FRESULT bench_write(FIL *f, const char *path = "./bench.txt") {
  FRESULT r = f_open(f, path, FA_CREATE_ALWAYS | FA_WRITE);
  if (r != FR_OK)
    return r;
  for (UINT i = 0; i < kBenchBlocks && r == FR_OK; i++) {
    UINT bw = 0;
    r = f_write(f, kBenchBlock, 10, &bw);
    if (r == FR_OK && bw != 10)
      r = FR_DENIED;
  }
  const FRESULT rc = f_close(f);
  return r != FR_OK ? r : rc;
}

inline FRESULT bench_read(FIL *f, const char *path = "./bench.txt", bool *same = nullptr) {
  FRESULT r = f_open(f, path, FA_READ);
  if (r != FR_OK)
    return r;
  if (same)
    *same = true;
  for (UINT i = 0; i < kBenchBlocks && r == FR_OK; i++) {
    char buf[10];
    UINT br = 0;
    r = f_read(f, buf, 10, &br);
    if (same && (br != 10 || __builtin_memcmp(buf, kBenchBlock, 10) != 0))
      *same = false;
  }
  const FRESULT rc = f_close(f);
  return r != FR_OK ? r : rc;
}

inline FRESULT bench_copy(const char *src = "./bench.txt", const char *dst = "./copy.txt") {
  FIL in, out;
  FRESULT r = f_open(&in, src, FA_READ);
  if (r != FR_OK)
    return r;
  r = f_open(&out, dst, FA_CREATE_ALWAYS | FA_WRITE);
  if (r != FR_OK) {
    f_close(&in);
    return r;
  }
  for (;;) {
    char buf[32];
    UINT br = 0, bw = 0;
    r = f_read(&in, buf, sizeof buf, &br);
    if (r != FR_OK || br == 0)
      break;
    r = f_write(&out, buf, br, &bw);
    if (r != FR_OK)
      break;
    if (bw < br) {
      r = FR_DENIED;
      break;
    }
  }
  const FRESULT r1 = f_close(&in);
  const FRESULT r2 = f_close(&out);
  return r != FR_OK ? r : (r1 != FR_OK ? r1 : r2);
}

} // namespace fattest
