// Host timing of the firmware's disk benchmark workload through the FAT
// library on a 64 MiB FAT16 card made by mkfs.fat (RAM medium), with the
// sector transfers of each phase as counters.
#include "bench_pattern.h"
#include "fixture.h"

#include <benchmark/benchmark.h>

using namespace fattest;

namespace {

// Members are declared in dependency order: the image lives in scratch, dev is loaded from it, and
// fs is mounted on dev. Destruction runs in reverse, so the scratch directory goes last.
struct Card {
  Card() {
    if (!mkfs_fat(scratch.path("card.img"), 65536, "-F 16"))
      std::abort();
    dev = std::make_unique<RamDevice>(RamDevice::from_file(scratch.path("card.img")));
    // The device must be attached before f_mount, because option 1 mounts at once and reads the
    // volume's boot sector rather than waiting for the first file access.
    attach(dev.get());
    if (f_mount(&fs, "", 1) != FR_OK)
      std::abort();
  }
  ScratchDir scratch;
  std::unique_ptr<RamDevice> dev;
  FATFS fs{};
};

// Built on the first call and shared by every benchmark in the process, so files written by one
// are still on the volume for the next.
Card &card() {
  static Card c;
  return c;
}

// Turns the totals since the last reset_counters() into averages per iteration: 2000 sector writes
// over 10 iterations show as 200. The byte rate counts the payload once, even for the copy, which
// both reads and writes it.
void report(benchmark::State &state, uint64_t reads, uint64_t writes) {
  state.counters["sector_reads"] = benchmark::Counter(double(reads) / double(state.iterations()));
  state.counters["sector_writes"] = benchmark::Counter(double(writes) / double(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * kBenchBlocks * 10);
}

void BM_WriteInTenBytePieces(benchmark::State &state) {
  Card &c = card();
  static FIL f;
  c.dev->reset_counters();
  for (auto _ : state)
    if (bench_write(&f) != FR_OK)
      state.SkipWithError("write failed");
  report(state, c.dev->read_sectors, c.dev->write_sectors);
}
BENCHMARK(BM_WriteInTenBytePieces)->Unit(benchmark::kMillisecond);

void BM_ReadInTenBytePieces(benchmark::State &state) {
  Card &c = card();
  static FIL f;
  if (bench_write(&f) != FR_OK)
    state.SkipWithError("setup failed");
  // Reset after the set-up write, so that its sectors stay out of the read figures.
  c.dev->reset_counters();
  for (auto _ : state)
    if (bench_read(&f) != FR_OK)
      state.SkipWithError("read failed");
  report(state, c.dev->read_sectors, c.dev->write_sectors);
}
BENCHMARK(BM_ReadInTenBytePieces)->Unit(benchmark::kMillisecond);

void BM_CopyIn32BytePieces(benchmark::State &state) {
  Card &c = card();
  static FIL f;
  if (bench_write(&f) != FR_OK)
    state.SkipWithError("setup failed");
  c.dev->reset_counters();
  for (auto _ : state)
    if (bench_copy() != FR_OK)
      state.SkipWithError("copy failed");
  report(state, c.dev->read_sectors, c.dev->write_sectors);
}
BENCHMARK(BM_CopyIn32BytePieces)->Unit(benchmark::kMillisecond);

// The same 100 kB in one call: the direct whole-sector path.
void BM_WriteWhole(benchmark::State &state) {
  Card &c = card();
  // 102400 bytes are exactly 200 sectors of 512, leaving no partial sector at the end.
  static const std::string data = pattern(102400);
  c.dev->reset_counters();
  for (auto _ : state)
    if (write_file("./whole.bin", data, UINT(data.size())) != FR_OK)
      state.SkipWithError("write failed");
  report(state, c.dev->read_sectors, c.dev->write_sectors);
}
BENCHMARK(BM_WriteWhole)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
