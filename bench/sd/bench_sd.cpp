// Figures of the SD stack. Host time per sector (timing off) is the cost of
// the models and the driver; board time per sector (timing on, the manual
// clock) is what the simulated board spends, reported as counters.
#include <benchmark/benchmark.h>

#include <vector>

#include "FATM1.h"
#include "SimSd.h"
#include "TMOUT1.h"
#include "fake_board.h"

namespace {

void Setup(bool timing, bool highSpeed) {
  fakeboard::FreshBoard();
  simsd::SetTiming(timing);
  simsd::LoadStore(std::make_unique<simsd::MemoryStore>(64u << 20),
                   simsd::CardConfig{.highCapacity = true, .highSpeed = highSpeed});
  simsd::InsertCard();
  FATM1_Init(NULL);
  FATM1_disk_initialize(0);
  if (FATM1_disk_status(0) != 0)
    FATM1_disk_initialize(0);
}

// Sectors through the driver; arg 0: read, 1: write; arg 1: high-speed card.
void BM_DriverSector(benchmark::State &state) {
  const bool write = state.range(0) != 0;
  const bool timing = state.range(2) != 0;
  Setup(timing, state.range(1) != 0);
  std::vector<uint8_t> buf(512, 0x5A);
  uint32_t sector = 0;
  const uint64_t board0 = simsd::Now();
  for (auto _ : state) {
    DRESULT r = write ? FATM1_disk_write(0, buf.data(), sector, 1)
                      : FATM1_disk_read(0, buf.data(), sector, 1);
    if (r != RES_OK)
      state.SkipWithError("transfer failed");
    sector = (sector + 1) % 4096;
  }
  const double boardUs =
      static_cast<double>(simsd::Now() - board0) / static_cast<double>(state.iterations());
  state.counters["board_us_per_sector"] = boardUs;
  state.counters["board_kB_per_s"] = 512.0 / boardUs * 1e6 / 1024.0;
  state.counters["bus_MHz"] = simsd::BusClockHz() / 1e6;
  simsd::UnloadCard();
}
BENCHMARK(BM_DriverSector)
    ->ArgNames({"write", "hs", "timing"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1});

} // namespace
