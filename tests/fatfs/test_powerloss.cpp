// Power-loss sweep: the benchmark workload with every write after write N
// failing, for every N. After each cut the volume must mount, files closed
// before the cut must be intact, and fsck.fat may find lost clusters but no
// cross-links and no damaged directory.
#include "bench_pattern.h"
#include "fixture.h"

#include <fcntl.h>
#include <sstream>
#include <unistd.h>

using namespace fattest;

namespace {

std::string bench_content() {
  std::string s;
  for (UINT i = 0; i < kBenchBlocks; i++)
    s += kBenchBlock;
  return s;
}

// fsck.fat findings that FAT cannot avoid after a cut: clusters allocated to
// no file, a free count that is out of date, and a FAT copy that lags the
// first FAT (the copies are written right after it).
bool acceptable_fsck(const std::string &out, std::string *bad) {
  std::istringstream in(out);
  std::string line;
  bool ok = true;
  for (bool skip_next = false; std::getline(in, line);) {
    if (skip_next) { // continuation line of an accepted finding
      skip_next = false;
      if (line.rfind("  ", 0) == 0)
        continue;
    }
    if (line.empty() || line.rfind("fsck.fat", 0) == 0 ||
        line.find(" files, ") != std::string::npos ||
        line.find("Leaving filesystem unchanged") != std::string::npos)
      continue;
    if (line.find("Free cluster summary wrong") != std::string::npos ||
        line.find("unused clusters") != std::string::npos ||
        line.find("Reclaimed") != std::string::npos ||
        line.find("FATs differ but appear to be intact") != std::string::npos) {
      skip_next = true;
      continue;
    }
    if (line.rfind("  ", 0) == 0 && line.find("Auto-correcting") != std::string::npos)
      continue;
    ok = false;
    *bad += line + "\n";
  }
  return ok;
}

struct SweepVolume {
  const char *name;
  uint64_t kib;
  const char *opts;
};

class PowerLoss : public ::testing::TestWithParam<SweepVolume> {};

TEST_P(PowerLoss, BenchmarkSurvivesACutAfterEveryWrite) {
  const SweepVolume &v = GetParam();
  reset_hooks();
  ScratchDir scratch;
  const std::string img = scratch.path("base.img");
  ASSERT_TRUE(mkfs_fat(img, v.kib, v.opts));
  RamDevice prep = RamDevice::from_file(img);
  const std::string keep = pattern(3000, 77);
  const std::string bench = bench_content();
  FATFS fs{};
  static FIL f;
  {
    // The card as a second benchmark run finds it: a file that must
    // survive, and the files of the previous run.
    attach(&prep);
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
    ASSERT_EQ(write_file("KEEP.TXT", keep), FR_OK);
    ASSERT_EQ(bench_write(&f), FR_OK);
    ASSERT_EQ(bench_copy(), FR_OK);
    ASSERT_EQ(f_mount(nullptr, "", 0), FR_OK);
    prep.save(img);
  }
  OverlayDevice dev(prep.data);
  attach(&dev);

  // The workload; records which files were closed successfully.
  struct Done {
    bool bench = false, copy = false, finished = false;
  };
  auto workload = [&](Done &d) {
    if (f_mount(&fs, "", 1) != FR_OK)
      return;
    f_unlink("./bench.txt");
    f_unlink("./copy.txt");
    if (bench_write(&f) != FR_OK)
      return;
    d.bench = true;
    if (bench_read(&f) != FR_OK)
      return;
    if (bench_copy() != FR_OK)
      return;
    d.copy = true;
    d.finished = true;
  };

  // How many sector writes the whole run takes.
  Done full;
  dev.reset();
  dev.reset_counters();
  workload(full);
  ASSERT_TRUE(full.finished);
  const long total = long(dev.write_sectors);
  ASSERT_GT(total, 400);

  const int fd = ::open(img.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  int failures = 0;
  long checked = 0;
  for (long n = 0; n <= total && failures < 5; n++, checked++) {
    dev.reset();
    dev.writes_left = n;
    Done d;
    workload(d);
    dev.writes_left = -1;
    f_mount(nullptr, "", 0);

    // Power back: remount and read what must be there.
    ASSERT_EQ(f_mount(&fs, "", 1), FR_OK) << "cut after write " << n;
    std::string got;
    EXPECT_EQ(read_file("KEEP.TXT", &got), FR_OK) << "cut after write " << n;
    EXPECT_EQ(got, keep) << "KEEP.TXT damaged; cut after write " << n;
    if (d.bench) {
      EXPECT_EQ(read_file("BENCH.TXT", &got), FR_OK) << "cut after write " << n;
      EXPECT_EQ(got == bench, true) << "BENCH.TXT damaged; cut after write " << n;
    }
    if (d.copy) {
      EXPECT_EQ(read_file("COPY.TXT", &got), FR_OK) << "cut after write " << n;
      EXPECT_EQ(got == bench, true) << "COPY.TXT damaged; cut after write " << n;
    }
    ASSERT_EQ(f_mount(nullptr, "", 0), FR_OK);

    // fsck.fat on the image as the cut left it; then restore the base.
    for (const auto &[s, data] : dev.overlay)
      ASSERT_EQ(::pwrite(fd, data.data(), 512, off_t(s) * 512), 512);
    const FsckResult r = fsck_fat(img);
    for (const auto &[s, data] : dev.overlay)
      ASSERT_EQ(::pwrite(fd, &prep.data[size_t(s) * 512], 512, off_t(s) * 512), 512);
    std::string bad;
    if (!acceptable_fsck(r.output, &bad)) {
      ADD_FAILURE() << "cut after write " << n << ": fsck.fat reports\n"
                    << bad << "full output:\n"
                    << r.output;
      failures++;
    }
    if (HasFailure())
      failures++;
  }
  ::close(fd);
  attach(nullptr);
  EXPECT_EQ(locks.held, 0);
  std::printf("%s: %ld of %ld cut positions checked\n", v.name, checked, total + 1);
}

INSTANTIATE_TEST_SUITE_P(Volumes, PowerLoss,
                         ::testing::Values(SweepVolume{"fat12", 4096, "-F 12"},
                                           SweepVolume{"fat16_512B_clusters", 2100, "-F 16 -s 1"},
                                           SweepVolume{"fat16_64MiB_card", 65536, "-F 16"},
                                           SweepVolume{"fat32", 34000, "-F 32 -s 1"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
