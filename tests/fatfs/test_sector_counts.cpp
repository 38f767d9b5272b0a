// Sector transfers of the benchmark workload on a 64 MiB FAT16 card made by
// mkfs.fat (2 KiB clusters): the library must not need more than the budget.
#include "bench_pattern.h"
#include "fixture.h"

using namespace fattest;

namespace {

struct Counts {
  uint64_t reads, writes;
};

Counts take(BlockDevice &d) {
  Counts c{d.read_sectors, d.write_sectors};
  d.reset_counters();
  return c;
}

TEST_F(FatFixture, BenchmarkSectorBudgetOn64MiBFat16) {
  make_peer_volume(65536, "-F 16");
  mount();
  ASSERT_EQ(fs.fs_type, FS_FAT16);
  ASSERT_EQ(fs.csize, 4);
  // As the benchmark does: remove old files first (none there yet).
  EXPECT_EQ(f_unlink("./bench.txt"), FR_NO_FILE);
  EXPECT_EQ(f_unlink("./copy.txt"), FR_NO_FILE);
  dev->reset_counters();

  static FIL f;
  ASSERT_EQ(bench_write(&f), FR_OK);
  const Counts w = take(*dev);
  bool same = false;
  ASSERT_EQ(bench_read(&f, "./bench.txt", &same), FR_OK);
  EXPECT_TRUE(same);
  const Counts r = take(*dev);
  ASSERT_EQ(bench_copy(), FR_OK);
  const Counts c = take(*dev);

  std::printf("sectors: write %llu W %llu R; read %llu R %llu W; copy %llu R %llu W\n",
              (unsigned long long)w.writes, (unsigned long long)w.reads,
              (unsigned long long)r.reads, (unsigned long long)r.writes,
              (unsigned long long)c.reads, (unsigned long long)c.writes);
  EXPECT_LE(w.writes, 204u);
  EXPECT_LE(r.reads, 201u);
  EXPECT_EQ(r.writes, 0u);
  EXPECT_LE(c.reads, 203u);
  EXPECT_LE(c.writes, 204u);

  const FsckResult fr = fsck();
  EXPECT_TRUE(fr.clean()) << fr.output;
  const Tree t = peer_tree();
  std::string expect;
  for (UINT i = 0; i < kBenchBlocks; i++)
    expect += kBenchBlock;
  EXPECT_EQ(t, (Tree{{"/BENCH.TXT", expect}, {"/COPY.TXT", expect}}));
}

} // namespace
