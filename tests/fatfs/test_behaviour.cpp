// Behaviour beyond result codes: lock and clock calls, the disk-call order,
// the abort flag, free-count bookkeeping, f_expand, fast seek.
#include "fixture.h"

#include <cstring>

using namespace fattest;

namespace {

std::vector<std::string> transfers(const BlockDevice &d) {
  std::vector<std::string> v;
  for (const std::string &s : d.log)
    if (s != "T")
      v.push_back(s);
  return v;
}

TEST_F(FatFixture, DiskCallsOfCreateWriteCloseOnFat32) {
  make_own_volume(300000, 1, 1);
  mount();
  ASSERT_EQ(fs.fs_type, FS_FAT32);
  const std::string dir = std::to_string(fs.database), fat = std::to_string(fs.fatbase);
  const std::string data = std::to_string(fs.database + 1);
  dev->log_calls = true;
  dev->reset_counters();
  fattime_calls = 0;
  FIL f;
  ASSERT_EQ(f_open(&f, "a.txt", FA_WRITE | FA_CREATE_NEW), FR_OK);
  EXPECT_EQ(transfers(*dev), (std::vector<std::string>{"R " + dir + " 1"}));
  EXPECT_EQ(fattime_calls, 1);
  dev->log.clear();
  UINT bw;
  ASSERT_EQ(f_write(&f, "x", 1, &bw), FR_OK);
  EXPECT_EQ(transfers(*dev), (std::vector<std::string>{"W " + dir + " 1", "R " + fat + " 1"}));
  dev->log.clear();
  ASSERT_EQ(f_close(&f), FR_OK);
  EXPECT_EQ(transfers(*dev),
            (std::vector<std::string>{"W " + data + " 1", "W " + fat + " 1", "R " + dir + " 1",
                                      "W " + dir + " 1", "W 1 1", "S"}));
  EXPECT_EQ(fattime_calls, 2);
  EXPECT_EQ(dev->status_calls, 1u + 1u + 2u); // one per call, two for a close

  // Whole sectors go straight to the medium in one call per cluster run.
  dev->log.clear();
  ASSERT_EQ(f_open(&f, "b.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
  const std::string big = pattern(3 * 512 + 32, 3);
  ASSERT_EQ(f_write(&f, big.data(), UINT(big.size()), &bw), FR_OK);
  size_t multi = 0;
  for (const std::string &s : transfers(*dev))
    if (s[0] == 'W' && s.back() != '1')
      multi++;
  EXPECT_EQ(multi, 0u); // csize 1: never more than one sector per run
  ASSERT_EQ(f_close(&f), FR_OK);
}

TEST_F(FatFixture, ClockIsReadExactlyWhereEntriesAreStamped) {
  make_own_volume(20000);
  mount();
  FIL f;
  UINT bw;
  struct Step {
    const char *what;
    std::function<FRESULT()> op;
    int calls;
  };
  const Step steps[] = {
      {"create", [&] { return f_open(&f, "A.TXT", FA_WRITE | FA_CREATE_ALWAYS); }, 1},
      {"write", [&] { return f_write(&f, "abc", 3, &bw); }, 0},
      {"close modified", [&] { return f_close(&f); }, 1},
      {"open existing", [&] { return f_open(&f, "A.TXT", FA_WRITE | FA_READ); }, 0},
      {"close unmodified", [&] { return f_close(&f); }, 0},
      {"zero-byte write marks modified",
       [&] {
         FRESULT r = f_open(&f, "A.TXT", FA_WRITE);
         if (r == FR_OK)
           r = f_write(&f, "", 0, &bw);
         return r == FR_OK ? f_close(&f) : r;
       },
       1},
      {"mkdir", [&] { return f_mkdir("D"); }, 1},
      {"rename", [&] { return f_rename("A.TXT", "D/B.TXT"); }, 0},
      {"chmod", [&] { return f_chmod("D/B.TXT", AM_HID, AM_HID); }, 0},
      {"unlink", [&] { return f_unlink("D/B.TXT"); }, 0},
      {"label", [&] { return f_setlabel("L"); }, 0},
  };
  for (const Step &s : steps) {
    fattime_calls = 0;
    EXPECT_EQ(s.op(), FR_OK) << s.what;
    EXPECT_EQ(fattime_calls, s.calls) << s.what;
  }
  // Stamps: new file times and the directory entry of f_mkdir.
  FILINFO fi;
  ASSERT_EQ(f_stat("D", &fi), FR_OK);
  EXPECT_EQ(fi.fattrib, AM_DIR);
  EXPECT_EQ(DWORD(fi.fdate) << 16 | fi.ftime, fattime);
  FILINFO t{};
  t.fdate = 0x5021;
  t.ftime = 0x1234;
  ASSERT_EQ(f_utime("D", &t), FR_OK);
  ASSERT_EQ(f_stat("D", &fi), FR_OK);
  EXPECT_EQ(fi.fdate, 0x5021);
  EXPECT_EQ(fi.ftime, 0x1234);
  // A failed f_mkdir on a full volume still read the clock once.
  FIL big;
  ASSERT_EQ(f_open(&big, "FILL", FA_WRITE | FA_CREATE_NEW), FR_OK);
  ASSERT_EQ(f_lseek(&big, 0xFFFFFFFF), FR_OK); // grows to the end of the volume
  ASSERT_EQ(f_close(&big), FR_OK);
  fattime_calls = 0;
  EXPECT_EQ(f_mkdir("E"), FR_DENIED);
  EXPECT_EQ(fattime_calls, 1);
}

TEST_F(FatFixture, GrantsPairUpAndHooksFail) {
  make_own_volume(20000);
  EXPECT_EQ(locks.created, 1);
  mount(); // re-registers: old lock deleted, new one created
  EXPECT_EQ(locks.deleted, 1);
  EXPECT_EQ(locks.created, 2);
  ASSERT_EQ(write_file("A.TXT", pattern(3000)), FR_OK);
  std::string s;
  ASSERT_EQ(read_file("A.TXT", &s), FR_OK);
  list_dir("/");
  EXPECT_EQ(f_stat("NONE", nullptr), FR_NO_FILE);
  EXPECT_GT(locks.requested, 10);
  EXPECT_EQ(locks.requested, locks.released);

  // A lock that cannot be had: FR_TIMEOUT and no release.
  locks.fail_request = true;
  const int rel = locks.released;
  EXPECT_EQ(f_stat("A.TXT", nullptr), FR_TIMEOUT);
  FIL f;
  EXPECT_EQ(f_open(&f, "A.TXT", FA_READ), FR_TIMEOUT);
  EXPECT_EQ(locks.released, rel);
  locks.fail_request = false;

  // Objects are checked before the lock is asked for.
  const int req = locks.requested;
  FIL closed{};
  UINT br;
  EXPECT_EQ(f_read(&closed, &s[0], 1, &br), FR_INVALID_OBJECT);
  EXPECT_EQ(f_close(nullptr), FR_INVALID_OBJECT);
  EXPECT_EQ(locks.requested, req);

  // f_close takes the lock twice.
  ASSERT_EQ(f_open(&f, "A.TXT", FA_READ), FR_OK);
  const int before = locks.requested;
  ASSERT_EQ(f_close(&f), FR_OK);
  EXPECT_EQ(locks.requested - before, 2);
  EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);

  // A close whose second grant fails has synced the file and keeps it open.
  ASSERT_EQ(f_open(&f, "A.TXT", FA_WRITE), FR_OK);
  UINT bw;
  ASSERT_EQ(f_write(&f, "xyz", 3, &bw), FR_OK);
  locks.fail_request_in = 1;
  EXPECT_EQ(f_close(&f), FR_TIMEOUT);
  ASSERT_EQ(read_file("A.TXT", &s), FR_OK);
  EXPECT_EQ(s.substr(0, 3), "xyz"); // the sync went through
  EXPECT_EQ(f_close(&f), FR_OK);    // still open: closes now
  // A close whose first grant fails leaves the file untouched and open.
  ASSERT_EQ(f_open(&f, "A.TXT", FA_WRITE), FR_OK);
  ASSERT_EQ(f_write(&f, "abc", 3, &bw), FR_OK);
  locks.fail_request_in = 0;
  EXPECT_EQ(f_close(&f), FR_TIMEOUT);
  EXPECT_EQ(f_close(&f), FR_OK);
  ASSERT_EQ(read_file("A.TXT", &s), FR_OK);
  EXPECT_EQ(s.substr(0, 3), "abc");

  // Lock creation and deletion failures.
  locks.fail_delete = true;
  EXPECT_EQ(f_mount(nullptr, "", 0), FR_INT_ERR);
  EXPECT_EQ(f_stat("A.TXT", nullptr), FR_OK); // still registered and working
  locks.fail_delete = false;
  locks.fail_create = true;
  FATFS other{};
  EXPECT_EQ(f_mount(&other, "", 0), FR_INT_ERR);
  locks.fail_create = false;
  EXPECT_EQ(f_mount(&fs, "", 1), FR_OK);
  EXPECT_EQ(locks.held, 0);
}

TEST_F(FatFixture, AbortFlagStopsTransfersButNotClose) {
  make_own_volume(20000);
  mount();
  const std::string data = pattern(5000, 4);
  ASSERT_EQ(write_file("A.BIN", data), FR_OK);
  FIL f;
  ASSERT_EQ(f_open(&f, "A.BIN", FA_READ | FA_WRITE), FR_OK);
  const DWORD bad = fs.database + (f.obj.sclust - 2) * fs.csize + 3;
  dev->fail_read.insert(bad);
  std::string buf(6000, 0);
  UINT br = 0;
  // Bytes 0..1535 come through the sector buffer in 512-byte reads.
  EXPECT_EQ(f_read(&f, &buf[0], 100, &br), FR_OK);
  EXPECT_EQ(f_read(&f, &buf[100], 5900, &br), FR_DISK_ERR);
  EXPECT_EQ(f_error(&f), FR_DISK_ERR);
  dev->fail_read.clear();
  const uint64_t reads = dev->read_calls;
  EXPECT_EQ(f_read(&f, &buf[0], 10, &br), FR_DISK_ERR);
  EXPECT_EQ(br, 0u);
  EXPECT_EQ(f_write(&f, "x", 1, &br), FR_DISK_ERR);
  EXPECT_EQ(f_lseek(&f, 0), FR_DISK_ERR);
  EXPECT_EQ(f_truncate(&f), FR_DISK_ERR);
  EXPECT_EQ(dev->read_calls, reads);
  EXPECT_EQ(f_close(&f), FR_OK);
  std::string back;
  ASSERT_EQ(read_file("A.BIN", &back), FR_OK);
  EXPECT_EQ(back, data);
}

TEST_F(FatFixture, CloseKeepsFileOpenWhenSyncFails) {
  make_own_volume(20000);
  mount();
  FIL f;
  ASSERT_EQ(f_open(&f, "A.TXT", FA_WRITE | FA_CREATE_NEW), FR_OK);
  UINT bw;
  ASSERT_EQ(f_write(&f, "hello", 5, &bw), FR_OK);
  dev->fail_write.insert(fs.database + (f.obj.sclust - 2) * fs.csize);
  EXPECT_EQ(f_close(&f), FR_DISK_ERR); // the data sector cannot be written
  dev->fail_write.clear();
  dev->fail_sync = true;
  EXPECT_EQ(f_close(&f), FR_DISK_ERR); // still open; now the final flush fails
  dev->fail_sync = false;
  const uint64_t writes = dev->write_calls;
  EXPECT_EQ(f_close(&f), FR_OK); // entry already written: nothing more to do
  EXPECT_EQ(dev->write_calls, writes);
  std::string s;
  ASSERT_EQ(read_file("A.TXT", &s), FR_OK);
  EXPECT_EQ(s, "hello");
}

// A failed write of the second FAT copy is a disk error, reported once: the
// next call writes and mirrors the FAT again, and the volume ends up clean.
TEST_F(FatFixture, FailedFatCopyIsReported) {
  make_peer_volume(16 * 1024, "-F 16 -s 1"); // two FATs
  mount();
  ASSERT_EQ(fs.n_fats, 2);
  FIL f;
  ASSERT_EQ(f_open(&f, "A.TXT", FA_WRITE | FA_CREATE_NEW), FR_OK);
  UINT bw;
  ASSERT_EQ(f_write(&f, "hello", 5, &bw), FR_OK);
  const DWORD copy = fs.fatbase + fs.fsize; // first sector of the second FAT
  dev->fail_write.insert(copy);
  EXPECT_EQ(f_close(&f), FR_DISK_ERR);
  dev->fail_write.clear();
  ASSERT_EQ(f_close(&f), FR_OK);
  EXPECT_EQ(write_file("B.TXT", "more"), FR_OK); // the FAT sector is mirrored anew
  std::string s;
  ASSERT_EQ(read_file("A.TXT", &s), FR_OK);
  EXPECT_EQ(s, "hello");
  unmount();
  const FsckResult r = fsck();
  EXPECT_TRUE(r.clean()) << r.output;
}

// The cached free count stays right on a fresh FAT12/16 volume (where it
// starts out as "all free"), after f_expand, and after a failed scan.
TEST_F(FatFixture, FreeCountStaysCorrect) {
  make_own_volume(20000, 1, 1);
  mount();
  ASSERT_EQ(fs.fs_type, FS_FAT16);
  DWORD nfree = 0;
  FATFS *p;
  ASSERT_EQ(f_getfree("", &nfree, &p), FR_OK);
  const DWORD all = fs.n_fatent - 2;
  EXPECT_EQ(nfree, all);
  ASSERT_EQ(write_file("A.BIN", pattern(3 * 512)), FR_OK);
  ASSERT_EQ(f_getfree("", &nfree, &p), FR_OK);
  EXPECT_EQ(nfree, all - 3);
  FIL f;
  ASSERT_EQ(f_open(&f, "E.BIN", FA_WRITE | FA_CREATE_NEW), FR_OK);
  ASSERT_EQ(f_expand(&f, 10 * 512, 1), FR_OK);
  ASSERT_EQ(f_close(&f), FR_OK);
  ASSERT_EQ(f_getfree("", &nfree, &p), FR_OK);
  EXPECT_EQ(nfree, all - 13);
  // A scan that fails leaves the count unknown instead of partial.
  mount();
  dev->fail_read.insert(fs.fatbase + 2);
  EXPECT_EQ(f_getfree("", &nfree, &p), FR_DISK_ERR);
  dev->fail_read.clear();
  ASSERT_EQ(f_getfree("", &nfree, &p), FR_OK);
  EXPECT_EQ(nfree, all - 13);
  unmount();
  const FsckResult r = fsck();
  EXPECT_TRUE(r.clean()) << r.output;
}

// f_expand's contiguous run never wraps from the last cluster to cluster 2.
TEST_F(FatFixture, ExpandDoesNotWrapAround) {
  make_own_volume(8000, 1, 1);
  mount();
  ASSERT_EQ(write_file("LOW.BIN", pattern(4 * 512)), FR_OK); // clusters 2..5
  FIL f;
  ASSERT_EQ(f_open(&f, "BIG.BIN", FA_WRITE | FA_CREATE_NEW), FR_OK);
  ASSERT_EQ(f_lseek(&f, 0xFFFFFFFF), FR_OK); // the rest of the volume
  const FSIZE_t size = f_tell(&f);
  ASSERT_EQ(size, (fs.n_fatent - 6) * 512u);
  ASSERT_EQ(f_lseek(&f, size - 2 * 512), FR_OK);
  ASSERT_EQ(f_truncate(&f), FR_OK); // frees the last two clusters
  ASSERT_EQ(f_close(&f), FR_OK);
  ASSERT_EQ(f_unlink("LOW.BIN"), FR_OK);
  ASSERT_EQ(fs.last_clst, fs.n_fatent - 1);
  ASSERT_EQ(f_open(&f, "RUN.BIN", FA_WRITE | FA_CREATE_NEW), FR_OK);
  ASSERT_EQ(f_expand(&f, 4 * 512, 1), FR_OK);
  EXPECT_EQ(f.obj.sclust, 2u);
  const std::string data = pattern(4 * 512, 8);
  UINT bw;
  ASSERT_EQ(f_write(&f, data.data(), UINT(data.size()), &bw), FR_OK);
  ASSERT_EQ(f_close(&f), FR_OK);
  ASSERT_EQ(f_open(&f, "NO.BIN", FA_WRITE | FA_CREATE_NEW), FR_OK);
  EXPECT_EQ(f_expand(&f, 3 * 512, 1), FR_DENIED); // only two free, at the end
  EXPECT_EQ(f_expand(&f, 2 * 512, 0), FR_OK);     // found; nothing allocated
  EXPECT_EQ(f_size(&f), 0u);
  ASSERT_EQ(f_close(&f), FR_OK);
  unmount();
  const FsckResult r = fsck();
  EXPECT_TRUE(r.clean()) << r.output;
  EXPECT_EQ(peer_tree()["/RUN.BIN"], data);
}

TEST_F(FatFixture, FastSeekTable) {
  make_own_volume(20000, 1, 1);
  mount();
  // Two files written in turns: each is made of several runs.
  FIL a, b;
  ASSERT_EQ(f_open(&a, "A.BIN", FA_WRITE | FA_READ | FA_CREATE_NEW), FR_OK);
  ASSERT_EQ(f_open(&b, "B.BIN", FA_WRITE | FA_CREATE_NEW), FR_OK);
  const std::string data = pattern(8 * 512 + 77, 5);
  UINT bw;
  for (size_t pos = 0; pos < data.size(); pos += 1024) {
    const UINT n = UINT(std::min<size_t>(1024, data.size() - pos));
    ASSERT_EQ(f_write(&a, data.data() + pos, n, &bw), FR_OK);
    ASSERT_EQ(f_write(&b, data.data(), 512, &bw), FR_OK);
  }
  ASSERT_EQ(f_close(&b), FR_OK);
  ASSERT_EQ(f_sync(&a), FR_OK);

  std::vector<DWORD> tbl(64);
  tbl[0] = DWORD(tbl.size());
  a.cltbl = tbl.data();
  ASSERT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_OK);
  EXPECT_EQ(tbl[0], 2u + 2 * 5); // runs of 2, 2, 2, 2 and 1 clusters
  EXPECT_EQ(tbl[1], 2u);
  EXPECT_EQ(tbl[11], 0u);
  for (FSIZE_t ofs : {FSIZE_t(0), FSIZE_t(1), FSIZE_t(511), FSIZE_t(512), FSIZE_t(1500),
                      FSIZE_t(4097), FSIZE_t(data.size() - 1)}) {
    ASSERT_EQ(f_lseek(&a, ofs), FR_OK);
    char c;
    UINT br;
    ASSERT_EQ(f_read(&a, &c, 1, &br), FR_OK);
    ASSERT_EQ(br, 1u);
    EXPECT_EQ(c, data[ofs]) << ofs;
  }
  // In this mode the file does not grow.
  ASSERT_EQ(f_lseek(&a, data.size() + 1000), FR_OK);
  EXPECT_EQ(f_tell(&a), data.size());
  ASSERT_EQ(f_write(&a, data.data(), 1000, &bw), FR_OK);
  EXPECT_EQ(bw, 9 * 512 - data.size()); // up to the end of the last mapped cluster

  // A table too small reports its needed size and stays terminated inside
  // its own bounds (checked by the sanitizer build).
  std::vector<DWORD> small(5);
  small[0] = 5;
  a.cltbl = small.data();
  EXPECT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
  EXPECT_EQ(small[0], 12u);
  EXPECT_EQ(f_error(&a), 0);                // not an abort
  ASSERT_EQ(f_lseek(&a, 600), FR_OK);       // within the one stored run
  EXPECT_EQ(f_lseek(&a, 3000), FR_INT_ERR); // past it: an error, not a stray read
  std::vector<DWORD> tiny(1, 1);
  a.cltbl = tiny.data();
  a.err = 0;
  EXPECT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
  EXPECT_EQ(a.cltbl, nullptr); // no room even for an end mark: back to normal seeking
  EXPECT_EQ(f_close(&a), FR_OK);

  // An empty file maps to [2, 0].
  ASSERT_EQ(f_open(&b, "E.BIN", FA_WRITE | FA_CREATE_NEW), FR_OK);
  b.cltbl = tbl.data();
  tbl[0] = 64;
  ASSERT_EQ(f_lseek(&b, CREATE_LINKMAP), FR_OK);
  EXPECT_EQ(tbl[0], 2u);
  EXPECT_EQ(tbl[1], 0u);
  EXPECT_EQ(f_close(&b), FR_OK);
}

TEST_F(FatFixture, WriteStopsAtFourGiB) {
  make_own_volume(20000);
  mount();
  FIL f;
  ASSERT_EQ(f_open(&f, "A", FA_WRITE | FA_CREATE_NEW), FR_OK);
  // Only the clamp is of interest: pretend the position is near the limit
  // on a volume far too small to reach it; the write must not wrap.
  f.fptr = 0xFFFFFFF0;
  f.obj.objsize = 0xFFFFFFF0;
  UINT bw = 0;
  char buf[64] = {};
  const FRESULT r = f_write(&f, buf, sizeof buf, &bw);
  EXPECT_LE(bw, 15u);
  EXPECT_GE(f.fptr, 0xFFFFFFF0u);
  (void)r;
  f.obj.fs = nullptr; // discard without writing the fake size
}

} // namespace

namespace {

// The file's sector buffer and direct whole-sector transfers never disagree.
TEST_F(FatFixture, SectorBufferAndDirectTransfersAgree) {
  make_own_volume(20000, 1, 4); // 4 sectors per cluster
  mount();
  std::string model = pattern(8 * 512, 1);
  ASSERT_EQ(write_file("A.BIN", model), FR_OK);
  FIL f;
  ASSERT_EQ(f_open(&f, "A.BIN", FA_READ | FA_WRITE), FR_OK);
  UINT n;
  // A small write leaves sector 1 dirty in the buffer...
  ASSERT_EQ(f_lseek(&f, 512 + 10), FR_OK);
  ASSERT_EQ(f_write(&f, "DIRTY", 5, &n), FR_OK);
  model.replace(512 + 10, 5, "DIRTY");
  // ...and a direct read over it must see the new bytes.
  ASSERT_EQ(f_lseek(&f, 0), FR_OK);
  std::string got(4 * 512, 0);
  ASSERT_EQ(f_read(&f, &got[0], UINT(got.size()), &n), FR_OK);
  EXPECT_EQ(got, model.substr(0, 4 * 512));
  // The buffer now holds a clean copy of a sector that a direct write replaces.
  ASSERT_EQ(f_lseek(&f, 4 * 512 + 3), FR_OK);
  char c;
  ASSERT_EQ(f_read(&f, &c, 1, &n), FR_OK);
  ASSERT_EQ(f_lseek(&f, 4 * 512), FR_OK);
  const std::string fresh = pattern(4 * 512, 2);
  ASSERT_EQ(f_write(&f, fresh.data(), UINT(fresh.size()), &n), FR_OK);
  model.replace(4 * 512, fresh.size(), fresh);
  ASSERT_EQ(f_lseek(&f, 4 * 512 + 3), FR_OK);
  ASSERT_EQ(f_read(&f, &c, 1, &n), FR_OK);
  EXPECT_EQ(c, fresh[3]);
  ASSERT_EQ(f_close(&f), FR_OK);
  std::string back;
  ASSERT_EQ(read_file("A.BIN", &back), FR_OK);
  EXPECT_EQ(back, model);
  // Reading a file in every piece size gives the same bytes.
  for (UINT piece : {1u, 10u, 511u, 512u, 513u, 2048u, 2049u, 5000u}) {
    ASSERT_EQ(f_open(&f, "A.BIN", FA_READ), FR_OK);
    std::string all;
    std::string buf(piece, 0);
    do {
      ASSERT_EQ(f_read(&f, &buf[0], piece, &n), FR_OK);
      all.append(buf, 0, n);
    } while (n == piece);
    EXPECT_EQ(all, model) << "piece " << piece;
    ASSERT_EQ(f_close(&f), FR_OK);
  }
}

TEST_F(FatFixture, MountCallsAndRenameKeepsTheEntry) {
  make_own_volume(300000, 0, 1); // FAT32 in a partition
  dev->log_calls = true;
  dev->reset_counters();
  mount();
  EXPECT_EQ(transfers(*dev),
            (std::vector<std::string>{"I", "R 0 1", "R 63 1", "R 64 1"})); // + FSInfo
  ASSERT_EQ(f_mkdir("D"), FR_OK);
  ASSERT_EQ(write_file("F.TXT", "data"), FR_OK);
  FILINFO t{};
  t.fdate = 0x4321;
  t.ftime = 0x1234;
  ASSERT_EQ(f_utime("F.TXT", &t), FR_OK);
  ASSERT_EQ(f_chmod("F.TXT", AM_RDO, AM_RDO | AM_ARC), FR_OK);
  ASSERT_EQ(f_rename("F.TXT", "D/G.TXT"), FR_OK);
  ASSERT_EQ(f_rename("D", "E"), FR_OK);
  FILINFO fi;
  ASSERT_EQ(f_stat("E/G.TXT", &fi), FR_OK);
  EXPECT_EQ(fi.fsize, 4u);
  EXPECT_EQ(fi.fdate, 0x4321);
  EXPECT_EQ(fi.ftime, 0x1234);
  EXPECT_EQ(fi.fattrib, AM_RDO | AM_ARC); // the archive bit comes back on rename
  ASSERT_EQ(f_stat("E", &fi), FR_OK);
  EXPECT_EQ(fi.fattrib, AM_DIR | AM_ARC);
  std::string s;
  ASSERT_EQ(read_file("E/G.TXT", &s), FR_OK);
  EXPECT_EQ(s, "data");
  // Re-registering discards nothing written by completed calls.
  mount();
  ASSERT_EQ(read_file("E/G.TXT", &s), FR_OK);
  EXPECT_EQ(s, "data");
}

} // namespace
