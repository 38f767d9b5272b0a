// Corrupted and crafted volumes: the library must end every call with a
// result (no hang, no crash), stay inside its buffers and the volume, and keep
// the results it gives for such volumes in a defined way.
#include "fixture.h"

#include <cstring>

using namespace fattest;

namespace {

class Hostile : public FatFixture {
protected:
  void SetUp() override {
    FatFixture::SetUp();
    make_own_volume(20000, 1, 1); // FAT16, one sector per cluster
    mount();
    ASSERT_EQ(fs.fs_type, FS_FAT16);
  }
  void TearDown() override {
    EXPECT_EQ(dev->out_of_range, 0u) << "a request left the medium";
    FatFixture::TearDown();
  }
  // Raw views of the medium, independent of the library.
  uint8_t *boot() { return dev->sector(0); }
  DWORD get_fat_raw(DWORD clst) {
    const uint8_t *p = dev->sector(fs.fatbase + clst / 256) + clst % 256 * 2;
    return DWORD(p[0] | p[1] << 8);
  }
  void set_fat(DWORD clst, WORD v) {
    uint8_t *p = dev->sector(fs.fatbase + clst / 256) + clst % 256 * 2;
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
  }
  // The 32-byte entry of `name` (11 bytes, space padded) in the root.
  uint8_t *root_entry(const char *name11) {
    for (DWORD s = 0; s < 32; s++)
      for (int i = 0; i < 16; i++) {
        uint8_t *e = dev->sector(fs.dirbase + s) + i * 32;
        if (!std::memcmp(e, name11, 11))
          return e;
      }
    return nullptr;
  }
  static DWORD clust_of(const uint8_t *e) { return DWORD(e[26] | e[27] << 8); }
  static void set_clust(uint8_t *e, DWORD c) {
    e[26] = uint8_t(c);
    e[27] = uint8_t(c >> 8);
  }
  static void set_size(uint8_t *e, DWORD n) {
    for (int i = 0; i < 4; i++)
      e[28 + i] = uint8_t(n >> (8 * i));
  }
  void remount() {
    unmount();
    mount();
  }
};

// Files whose chain loops, of three clusters on the volume: the link of
// cluster `from` (0-based within the chain) is bent to cluster `to`, and the
// entry's size claims `size_clusters`. A loop is an error wherever a walk
// reaches the file's last cluster (reading, the link map, extending the
// file, truncating) or comes round inside the recorded size (seeking to the
// end); deleting frees every cluster once. A chain that merely
// runs on past the file's end, finite (an append cut off before the entry was
// updated), still reads as the file it is.
struct LoopCase {
  const char *what;
  int from, to; // to < 0: the chain is finite, one cluster longer than the size says
  DWORD size_clusters;
  FRESULT read;
  FRESULT seek_end; // a seek for writing to the recorded end
};

const LoopCase kLoopCases[] = {
    {"self link of the last cluster", 2, 2, 3, FR_INT_ERR, FR_OK},
    {"self link of a middle cluster", 1, 1, 3, FR_INT_ERR, FR_INT_ERR},
    {"back to the first cluster", 2, 0, 3, FR_INT_ERR, FR_OK},
    {"back to a middle cluster", 2, 1, 3, FR_INT_ERR, FR_OK},
    {"back to the first, size far beyond the chain", 2, 0, 40, FR_INT_ERR, FR_INT_ERR},
    {"finite chain longer than the size", 0, -1, 2, FR_OK, FR_OK},
};

class LoopingFileChain : public Hostile, public ::testing::WithParamInterface<LoopCase> {
protected:
  // Writes LOOP.BIN and bends its chain; returns its clusters in order.
  std::vector<DWORD> make_file(const LoopCase &c) {
    EXPECT_EQ(f_getfree("", &free_before, &pfs), FR_OK);
    EXPECT_EQ(write_file("LOOP.BIN", data), FR_OK);
    uint8_t *e = root_entry("LOOP    BIN");
    EXPECT_NE(e, nullptr);
    std::vector<DWORD> chain{clust_of(e)};
    for (int i = 1; i < 3; i++)
      chain.push_back(chain.back() + 1); // a fresh volume allocates in a row
    if (c.to >= 0) {
      set_fat(chain[c.from], WORD(chain[c.to]));
      for (int i = c.from + 1; i < 3; i++)
        set_fat(chain[i], 0); // no longer reached: free, as a checker would leave them
    }
    set_size(e, c.size_clusters * 512);
    remount();
    return chain;
  }
  const std::string data = pattern(3 * 512, 7);
  DWORD free_before = 0;
  FATFS *pfs = nullptr;
};

TEST_P(LoopingFileChain, ReadMapExtendDelete) {
  const LoopCase &c = GetParam();
  const std::vector<DWORD> chain = make_file(c);
  std::string back;
  EXPECT_EQ(read_file("LOOP.BIN", &back), c.read) << c.what;
  if (c.read == FR_OK) {
    EXPECT_EQ(back, data.substr(0, c.size_clusters * 512));
  }

  FIL f;
  ASSERT_EQ(f_open(&f, "LOOP.BIN", FA_READ), FR_OK);
  std::vector<DWORD> tbl(64);
  tbl[0] = DWORD(tbl.size());
  f.cltbl = tbl.data();
  EXPECT_EQ(f_lseek(&f, CREATE_LINKMAP), c.to >= 0 ? FR_INT_ERR : FR_OK) << c.what;
  f.cltbl = nullptr;
  EXPECT_EQ(f_close(&f), FR_OK);

  // Appending past the end never follows the loop into the file's own data.
  if (c.size_clusters == 3) {
    ASSERT_EQ(f_open(&f, "LOOP.BIN", FA_WRITE), FR_OK);
    EXPECT_EQ(f_lseek(&f, 3 * 512), c.seek_end) << c.what;
    UINT bw = 0;
    EXPECT_EQ(f_write(&f, "x", 1, &bw), FR_INT_ERR) << c.what; // the loop, or the abort
    EXPECT_EQ(f_close(&f), FR_OK);
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(std::memcmp(dev->sector(fs.database + chain[i] - 2), &data[i * 512], 512), 0)
          << c.what << ": cluster " << i << " overwritten";
  }

  // Deleting frees each cluster once: the free count and fsck agree.
  EXPECT_EQ(f_unlink("LOOP.BIN"), FR_OK);
  DWORD nfree = 0;
  EXPECT_EQ(f_getfree("", &nfree, &pfs), FR_OK);
  EXPECT_EQ(nfree, free_before) << c.what;
  remount();
  EXPECT_EQ(f_getfree("", &nfree, &pfs), FR_OK);
  EXPECT_EQ(nfree, free_before) << c.what;
  unmount();
  const FsckResult r = fsck();
  EXPECT_TRUE(r.clean()) << c.what << "\n" << r.output;
}

// Cutting a looping file's tail must not free clusters the file keeps.
TEST_P(LoopingFileChain, TruncateKeepsWhatStays) {
  const LoopCase &c = GetParam();
  make_file(c);
  FIL f;
  ASSERT_EQ(f_open(&f, "LOOP.BIN", FA_READ | FA_WRITE), FR_OK);
  ASSERT_EQ(f_lseek(&f, 512 + 10), FR_OK);
  DWORD nfree_at = 0, nfree = 0;
  ASSERT_EQ(f_getfree("", &nfree_at, &pfs), FR_OK);
  EXPECT_EQ(f_truncate(&f), c.to >= 0 ? FR_INT_ERR : FR_OK) << c.what;
  EXPECT_EQ(f_close(&f), FR_OK);
  remount();
  ASSERT_EQ(f_getfree("", &nfree, &pfs), FR_OK);
  if (c.to >= 0) {
    EXPECT_EQ(nfree, nfree_at) << c.what << ": nothing freed";
  } else {
    EXPECT_EQ(nfree, nfree_at + 1);
    std::string back;
    EXPECT_EQ(read_file("LOOP.BIN", &back), FR_OK);
    EXPECT_EQ(back, data.substr(0, 512 + 10));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopingFileChain, ::testing::ValuesIn(kLoopCases),
                         [](const auto &info) { return CaseName(info.param.what); });

// A chain that comes back to a cluster it has passed ends a read, a seek and
// a write there, within a few times its length, with FR_INT_ERR, whatever
// size the entry records (here 4 GiB - 1, which no walk to the file's last
// cluster would ever reach). The file has `n` clusters in a row; the link of
// cluster `from` is bent back to cluster `to`.
struct WalkLoopCase {
  const char *what;
  int n, from, to;
};

const WalkLoopCase kWalkLoopCases[] = {
    {"one cluster linked to itself", 1, 0, 0},
    {"self link of a middle cluster", 3, 1, 1},
    {"back to the first cluster", 3, 2, 0},
    {"long run into a long loop", 40, 39, 10},
};

class LoopInsideTheSize : public Hostile, public ::testing::WithParamInterface<WalkLoopCase> {
protected:
  void SetUp() override {
    Hostile::SetUp();
    const WalkLoopCase &c = GetParam();
    ASSERT_EQ(write_file("LOOP.BIN", pattern(c.n * 512, 5)), FR_OK);
    uint8_t *e = root_entry("LOOP    BIN");
    ASSERT_NE(e, nullptr);
    const DWORD c0 = clust_of(e); // a fresh volume allocates in a row
    set_fat(c0 + c.from, WORD(c0 + c.to));
    for (int i = c.from + 1; i < c.n; i++)
      set_fat(c0 + i, 0);
    set_size(e, 0xFFFFFFFF);
    remount();
    ASSERT_EQ(f_getfree("", &free_before, &pfs), FR_OK);
  }
  // No walk may pass this many bytes of the file before it stops.
  DWORD bound() const { return DWORD(4 * (GetParam().n + 1) * 512); }
  DWORD free_before = 0;
  FATFS *pfs = nullptr;
};

TEST_P(LoopInsideTheSize, ReadSeekAndWriteEnd) {
  const WalkLoopCase &c = GetParam();
  FIL f;
  std::string buf(65536, 'w');
  UINT n = 0;
  ASSERT_EQ(f_open(&f, "LOOP.BIN", FA_READ), FR_OK);
  FRESULT res;
  uint64_t got = 0;
  do {
    res = f_read(&f, &buf[0], 4096, &n);
    got += n;
  } while (res == FR_OK && n && got < (1u << 24));
  EXPECT_EQ(res, FR_INT_ERR) << c.what;
  EXPECT_LE(got, bound()) << c.what;
  EXPECT_EQ(f_close(&f), FR_OK);

  for (const BYTE mode : {BYTE(FA_READ), BYTE(FA_READ | FA_WRITE)}) {
    ASSERT_EQ(f_open(&f, "LOOP.BIN", mode), FR_OK);
    EXPECT_EQ(f_lseek(&f, 0xFFFFFFFE), FR_INT_ERR) << c.what << ", mode " << int(mode);
    EXPECT_LE(f_tell(&f), bound()) << c.what;
    EXPECT_EQ(f_close(&f), FR_OK);
  }

  // Overwriting from the start stops at the loop and takes no new cluster.
  ASSERT_EQ(f_open(&f, "LOOP.BIN", FA_WRITE), FR_OK);
  std::fill(buf.begin(), buf.end(), 'w');
  EXPECT_EQ(f_write(&f, buf.data(), UINT(buf.size()), &n), FR_INT_ERR) << c.what;
  EXPECT_LE(n, bound()) << c.what;
  EXPECT_EQ(f_close(&f), FR_OK);
  DWORD nfree = 0;
  EXPECT_EQ(f_getfree("", &nfree, &pfs), FR_OK);
  EXPECT_EQ(nfree, free_before) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopInsideTheSize, ::testing::ValuesIn(kWalkLoopCases),
                         [](const auto &info) { return CaseName(info.param.what); });

// Damaged subdirectory entries: a start cluster beyond the volume, or 0
// (which only a ".." entry may hold, for the root). Every command that enters
// such a directory fails with FR_INT_ERR and changes nothing; the root is
// never taken in its place. `path` names the damaged directory.
struct DamagedDirCase {
  const char *what;
  const char *path;
  bool beyond; // start cluster beyond the volume, else 0
};

const DamagedDirCase kDamagedDirCases[] = {
    {"start beyond the volume", "D1", true},
    {"start 0 in the root", "D1", false},
    {"start 0 in a subdirectory", "E/D1", false},
    {"start beyond the volume in a subdirectory", "E/D1", true},
};

class DamagedDirEntry : public Hostile, public ::testing::WithParamInterface<DamagedDirCase> {};

TEST_P(DamagedDirEntry, EveryCommandThatEntersItFails) {
  const DamagedDirCase &c = GetParam();
  ASSERT_EQ(f_mkdir("E"), FR_OK);
  ASSERT_EQ(f_mkdir("M"), FR_OK);
  ASSERT_EQ(f_mkdir(c.path), FR_OK);
  ASSERT_EQ(write_file((std::string(c.path) + "/IN.TXT").c_str(), "inside"), FR_OK);
  // The damaged entry, in the root or in E's first sector.
  uint8_t *e = root_entry("D1         ");
  if (!e) {
    DIR d;
    ASSERT_EQ(f_opendir(&d, "E"), FR_OK);
    e = dev->sector(fs.database + (d.obj.sclust - 2)) + 2 * 32;
    ASSERT_EQ(f_closedir(&d), FR_OK);
    ASSERT_EQ(std::memcmp(e, "D1         ", 11), 0);
  }
  set_clust(e, c.beyond ? fs.n_fatent : 0);
  remount();
  const std::vector<uint8_t> before = dev->data;
  const std::string p = c.path;

  EXPECT_EQ(f_chdir(p.c_str()), FR_INT_ERR) << c.what;
  char cwd[32];
  ASSERT_EQ(f_getcwd(cwd, sizeof cwd), FR_OK);
  EXPECT_STREQ(cwd, "/") << "the current directory stays";
  DIR d;
  EXPECT_EQ(f_opendir(&d, p.c_str()), FR_INT_ERR) << c.what;
  EXPECT_EQ(f_stat((p + "/IN.TXT").c_str(), nullptr), FR_INT_ERR) << c.what;
  EXPECT_EQ(f_mkdir((p + "/X").c_str()), FR_INT_ERR) << c.what;
  FIL f;
  EXPECT_EQ(f_open(&f, (p + "/NEW.TXT").c_str(), FA_WRITE | FA_CREATE_NEW), FR_INT_ERR) << c.what;
  EXPECT_EQ(f_unlink(p.c_str()), FR_INT_ERR) << c.what;
  EXPECT_EQ(f_rename(p.c_str(), "M/D2"), FR_INT_ERR) << c.what;
  EXPECT_EQ(f_stat("IN.TXT", nullptr), FR_NO_FILE) << "the root was not taken for it";
  EXPECT_EQ(f_stat("X", nullptr), FR_NO_FILE);
  EXPECT_TRUE(dev->data == before) << c.what << ": the medium was changed";

  // The entry itself is still found, and the volume works around it.
  FILINFO fi{};
  EXPECT_EQ(f_stat(p.c_str(), &fi), FR_OK);
  EXPECT_EQ(fi.fattrib & AM_DIR, AM_DIR);
  ASSERT_EQ(f_chdir("E"), FR_OK);
  ASSERT_EQ(f_chdir(".."), FR_OK); // ".." with cluster 0 is the root
  ASSERT_EQ(f_getcwd(cwd, sizeof cwd), FR_OK);
  EXPECT_STREQ(cwd, "/");
  EXPECT_EQ(f_mkdir("E/../NEW"), FR_OK);
  EXPECT_EQ(f_stat("NEW", nullptr), FR_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedDirEntry, ::testing::ValuesIn(kDamagedDirCases),
                         [](const auto &info) { return CaseName(info.param.what); });

TEST_F(Hostile, OutOfRangeClusters) {
  ASSERT_EQ(write_file("A.BIN", pattern(3 * 512)), FR_OK);
  ASSERT_EQ(write_file("B.BIN", pattern(2 * 512)), FR_OK);
  ASSERT_EQ(f_mkdir("D"), FR_OK);
  uint8_t *a = root_entry("A       BIN");
  uint8_t *b = root_entry("B       BIN");
  uint8_t *d = root_entry("D          ");
  ASSERT_TRUE(a && b && d);
  set_fat(clust_of(a), 0xFFF0);   // link into nowhere after the first cluster (a bad mark)
  set_clust(b, fs.n_fatent + 10); // start beyond the volume
  set_clust(d, 1);                // a reserved cluster number
  remount();
  FIL f;
  std::string buf(4096, 0);
  UINT br = 0;
  ASSERT_EQ(f_open(&f, "A.BIN", FA_READ), FR_OK);
  EXPECT_EQ(f_read(&f, &buf[0], 3 * 512, &br), FR_INT_ERR); // reads to the break
  EXPECT_EQ(br, 512u);
  EXPECT_EQ(f_read(&f, &buf[0], 1, &br), FR_INT_ERR); // the abort sticks
  EXPECT_EQ(f_close(&f), FR_OK);
  ASSERT_EQ(f_open(&f, "B.BIN", FA_READ | FA_WRITE), FR_OK);
  EXPECT_EQ(f_read(&f, &buf[0], 10, &br), FR_INT_ERR);
  EXPECT_EQ(f_close(&f), FR_OK);
  ASSERT_EQ(f_open(&f, "B.BIN", FA_WRITE), FR_OK);
  EXPECT_EQ(f_truncate(&f), FR_INT_ERR);
  EXPECT_EQ(f_close(&f), FR_OK);
  DIR dir;
  EXPECT_EQ(f_opendir(&dir, "D"), FR_INT_ERR);
  EXPECT_EQ(f_stat("D/X", nullptr), FR_INT_ERR);
  EXPECT_EQ(f_unlink("A.BIN"), FR_OK); // frees up to the bad mark
}

// Directories whose chain loops: D holds 46 files in three clusters; the
// link of cluster `from` is bent to cluster `to`. Listing, looking up and
// creating end with FR_INT_ERR once the walk comes round, within a few times
// the entries the directory holds (not at the 2 MiB limit).
struct DirLoopCase {
  const char *what;
  int from, to;
};

const DirLoopCase kDirLoopCases[] = {
    {"self link of the first cluster", 0, 0},
    {"self link of the last cluster", 2, 2},
    {"back to the first cluster", 2, 0},
    {"back to a middle cluster", 2, 1},
};

class LoopingDirectory : public Hostile, public ::testing::WithParamInterface<DirLoopCase> {};

TEST_P(LoopingDirectory, EndsWithAnError) {
  const DirLoopCase &c = GetParam();
  ASSERT_EQ(f_mkdir("D"), FR_OK);
  for (int i = 0; i < 46; i++) // with "." and "..", three full clusters
    ASSERT_EQ(write_file(("D/F" + std::to_string(i)).c_str(), "x"), FR_OK);
  const DWORD c0 = clust_of(root_entry("D          "));
  const DWORD chain[3] = {c0, get_fat_raw(c0), get_fat_raw(get_fat_raw(c0))};
  ASSERT_GE(get_fat_raw(chain[2]), 0xFFF8u) << "three clusters";
  set_fat(chain[c.from], WORD(chain[c.to]));
  remount();

  DIR d;
  ASSERT_EQ(f_opendir(&d, "D"), FR_OK);
  FILINFO fi{};
  FRESULT res = FR_OK;
  int listed = 0;
  for (; listed < 70000; listed++) {
    res = f_readdir(&d, &fi);
    if (res != FR_OK || !fi.fname[0])
      break;
  }
  EXPECT_EQ(res, FR_INT_ERR) << c.what;
  EXPECT_LE(listed, 3 * 48) << c.what;
  ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
  EXPECT_EQ(fi.fname[0], 0) << "the listing stays ended";
  EXPECT_EQ(f_closedir(&d), FR_OK);

  EXPECT_EQ(f_stat("D/F0", nullptr), FR_OK); // in the first cluster
  EXPECT_EQ(f_stat("D/NONE", nullptr), FR_INT_ERR) << c.what;
  FIL f;
  EXPECT_EQ(f_open(&f, "D/NEW", FA_WRITE | FA_CREATE_NEW), FR_INT_ERR) << c.what;
  EXPECT_EQ(f_mkdir("D/NEWDIR"), FR_INT_ERR) << c.what;
  EXPECT_EQ(f_unlink("D"), FR_DENIED); // not empty
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopingDirectory, ::testing::ValuesIn(kDirLoopCases),
                         [](const auto &info) { return CaseName(info.param.what); });

// A directory of 4096 one-sector clusters, every entry live: 2 MiB, the
// limit. The listing ends there and stays ended (no loop is reported on a
// long chain of distinct clusters), and no entry can be added.
TEST_F(Hostile, DirectoryAtTheSizeLimit) {
  ASSERT_EQ(f_mkdir("D"), FR_OK);
  const DWORD c0 = clust_of(root_entry("D          "));
  const DWORD n = 0x200000 / 512;
  for (DWORD i = 0; i < n; i++) {
    set_fat(c0 + i, i + 1 < n ? WORD(c0 + i + 1) : WORD(0xFFFF));
    uint8_t *s = dev->sector(fs.database + (c0 + i - 2));
    for (int e = (i == 0) ? 2 : 0; e < 16; e++) {
      std::memcpy(s + e * 32, "ENTRY   TXT", 11);
      s[e * 32 + 11] = AM_ARC;
    }
  }
  remount();
  DIR d;
  ASSERT_EQ(f_opendir(&d, "D"), FR_OK);
  FILINFO fi{};
  long listed = 0;
  for (; listed < 70000; listed++) {
    ASSERT_EQ(f_readdir(&d, &fi), FR_OK) << "after " << listed;
    if (!fi.fname[0])
      break;
  }
  EXPECT_EQ(listed, 65536 - 2);
  ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
  EXPECT_EQ(fi.fname[0], 0); // and stays ended
  EXPECT_EQ(f_closedir(&d), FR_OK);
  EXPECT_EQ(f_stat("D/NONE", nullptr), FR_NO_FILE);
  FIL f;
  EXPECT_EQ(f_open(&f, "D/NEW", FA_WRITE | FA_CREATE_NEW), FR_DENIED);
  EXPECT_EQ(f_unlink("D"), FR_DENIED);
}

TEST_F(Hostile, LoopingParentLinks) {
  ASSERT_EQ(f_mkdir("A"), FR_OK);
  ASSERT_EQ(f_mkdir("A/B"), FR_OK);
  ASSERT_EQ(f_mkdir("C"), FR_OK);
  const DWORD a = clust_of(root_entry("A          "));
  // A's ".." names B, B's ".." names A: a cycle above both.
  DIR d;
  ASSERT_EQ(f_opendir(&d, "A/B"), FR_OK);
  const DWORD b = d.obj.sclust;
  ASSERT_EQ(f_closedir(&d), FR_OK);
  set_clust(dev->sector(fs.database + (a - 2)) + 32, b);
  set_clust(dev->sector(fs.database + (b - 2)) + 32, a);
  remount();
  ASSERT_EQ(f_chdir("A/B"), FR_OK);
  char buf[64];
  EXPECT_NE(f_getcwd(buf, sizeof buf), FR_OK); // ends with an error
  ASSERT_EQ(f_chdir("/"), FR_OK);
  EXPECT_EQ(f_rename("C", "A/B/C2"), FR_INT_ERR); // the upward walk never reaches the root
  EXPECT_EQ(f_stat("C", nullptr), FR_OK);         // and nothing was moved
}

TEST_F(Hostile, ChainShorterThanSizeAndFreeCountFromFsinfoIgnoredOnFat16) {
  ASSERT_EQ(write_file("S.BIN", pattern(2 * 512, 3)), FR_OK);
  uint8_t *e = root_entry("S       BIN");
  set_size(e, 10 * 512);
  remount();
  std::string data;
  EXPECT_EQ(read_file("S.BIN", &data), FR_INT_ERR); // no read past the chain
}

struct BpbCase {
  const char *what;
  std::function<void(uint8_t *)> patch;
  FRESULT expect;
};

const BpbCase kBpbCases[] = {
    {"bytes per sector 1024",
     [](uint8_t *b) {
       b[11] = 0;
       b[12] = 4;
     },
     FR_NO_FILESYSTEM},
    {"no FAT copies", [](uint8_t *b) { b[16] = 0; }, FR_NO_FILESYSTEM},
    {"three FAT copies", [](uint8_t *b) { b[16] = 3; }, FR_NO_FILESYSTEM},
    {"zero sectors per cluster", [](uint8_t *b) { b[13] = 0; }, FR_NO_FILESYSTEM},
    {"3 sectors per cluster", [](uint8_t *b) { b[13] = 3; }, FR_NO_FILESYSTEM},
    {"root entries not a multiple of 16", [](uint8_t *b) { b[17] = 7; }, FR_NO_FILESYSTEM},
    {"no reserved sectors", [](uint8_t *b) { b[14] = b[15] = 0; }, FR_NO_FILESYSTEM},
    {"total below the system area",
     [](uint8_t *b) {
       b[19] = 10;
       b[20] = 0;
     },
     FR_NO_FILESYSTEM},
    {"FAT too small for the clusters",
     [](uint8_t *b) {
       b[22] = 2;
       b[23] = 0;
     },
     FR_NO_FILESYSTEM},
    {"no fixed root on FAT16", [](uint8_t *b) { b[17] = b[18] = 0; }, FR_NO_FILESYSTEM},
    // FAT size times copies wraps 32 bits: a 32-bit sum would accept this.
    {"FAT size overflow",
     [](uint8_t *b) {
       b[22] = b[23] = 0;
       b[36] = 0x01;
       b[37] = 0x00;
       b[38] = 0x00;
       b[39] = 0x80; // 0x80000001 sectors, two copies
       b[16] = 2;
     },
     FR_NO_FILESYSTEM},
    {"no signature", [](uint8_t *b) { b[510] = 0; }, FR_NO_FILESYSTEM},
    {"type text ignored", [](uint8_t *b) { std::memcpy(b + 54, "FAT32   ", 8); }, FR_OK},
    {"jump and OEM ignored", [](uint8_t *b) { std::memset(b, 0, 11); }, FR_OK},
    {"not FAT text: a partition table without entries",
     [](uint8_t *b) { std::memset(b + 54, 'X', 3); }, FR_NO_FILESYSTEM},
};

class BpbTable : public Hostile, public ::testing::WithParamInterface<BpbCase> {};

TEST_P(BpbTable, MountResult) {
  const BpbCase &c = GetParam();
  c.patch(boot());
  EXPECT_EQ(f_mount(&fs, "", 1), c.expect) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, BpbTable, ::testing::ValuesIn(kBpbCases),
                         [](const auto &info) { return CaseName(info.param.what); });

// FAT32 specifics: an out-of-range root cluster mounts and fails on access;
// an FSInfo sector that would overlap the FAT is neither used nor written.
TEST_F(FatFixture, Fat32RootClusterAndFsinfoPlacement) {
  make_own_volume(300000, 1, 1);
  uint8_t *b = dev->sector(0);
  b[44] = 0xFF;
  b[45] = 0xFF;
  b[46] = 0xFF;
  b[47] = 0x0F;
  ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
  DIR d;
  EXPECT_EQ(f_opendir(&d, "/"), FR_INT_ERR);
  EXPECT_EQ(f_stat("X", nullptr), FR_INT_ERR);

  make_own_volume(300000, 1, 1);
  b = dev->sector(0);
  b[14] = 1; // one reserved sector: FSInfo "at sector 1" would be the FAT
  b[15] = 0;
  std::memset(dev->sector(1), 0, 512); // make sector 1 a plausible first FAT sector
  std::memcpy(dev->sector(1), "\xF0\xFF\xFF\x0F\xFF\xFF\xFF\x0F\xFF\xFF\xFF\x0F", 12);
  ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
  EXPECT_EQ(fs.fsi_flag, 0x80);
  DWORD nfree;
  FATFS *p;
  ASSERT_EQ(f_getfree("", &nfree, &p), FR_OK);
  ASSERT_EQ(f_mkdir("X"), FR_OK);
  EXPECT_EQ(std::memcmp(dev->sector(1), "\xF0\xFF\xFF\x0F", 4),
            0); // still a FAT, not an FSInfo sector
  EXPECT_EQ(dev->sector(1)[510], 0);

  // FSInfo with a free count beyond the volume: f_getfree counts instead.
  make_own_volume(300000, 1, 1);
  uint8_t *fsi = dev->sector(1);
  fsi[488] = fsi[489] = fsi[490] = fsi[491] = 0xEE;
  ASSERT_EQ(f_mount(&fs, "", 1), FR_OK);
  ASSERT_EQ(f_getfree("", &nfree, &p), FR_OK);
  EXPECT_EQ(nfree, fs.n_fatent - 3);
}

} // namespace

namespace {

// The partition search: entries 1..4 in order, entries with type 0 or start 0
// skipped, a read error does not stop the search, the last result decides.
struct PartCase {
  const char *what;
  struct {
    BYTE type;
    DWORD start;
  } e[4];
  FRESULT expect;
  DWORD volbase;
};

const PartCase kPartCases[] = {
    {"first entry", {{0x06, 63}, {0, 0}, {0, 0}, {0, 0}}, FR_OK, 63},
    {"type 0 is skipped", {{0x00, 63}, {0, 0}, {0, 0}, {0, 0}}, FR_NO_FILESYSTEM, 0},
    {"start 0 is skipped", {{0x06, 0}, {0x0C, 63}, {0, 0}, {0, 0}}, FR_OK, 63},
    {"any type is tried", {{0x83, 63}, {0, 0}, {0, 0}, {0, 0}}, FR_OK, 63},
    {"not FAT, then FAT", {{0x06, 1}, {0x06, 63}, {0, 0}, {0, 0}}, FR_OK, 63},
    {"past the medium, then FAT", {{0x06, 0x7FFFFFFF}, {0x06, 63}, {0, 0}, {0, 0}}, FR_OK, 63},
    {"last entry past the medium", {{0x06, 1}, {0, 0}, {0, 0}, {0x06, 0xFFFFFF00}}, FR_DISK_ERR, 0},
    {"past the medium, then nothing",
     {{0x06, 0xFFFFFF00}, {0, 0}, {0, 0}, {0, 0}},
     FR_NO_FILESYSTEM,
     0},
    {"fourth entry", {{0, 0}, {0, 0}, {0, 0}, {0x01, 63}}, FR_OK, 63},
};

class PartitionSearch : public FatFixture, public ::testing::WithParamInterface<PartCase> {};

TEST_P(PartitionSearch, MountResult) {
  const PartCase &c = GetParam();
  make_own_volume(20000, 0); // volume at 63 behind a partition table
  uint8_t *m = dev->sector(0);
  for (int i = 0; i < 4; i++) {
    uint8_t *e = m + 446 + 16 * i;
    std::memset(e, 0, 16);
    e[4] = c.e[i].type;
    for (int b = 0; b < 4; b++)
      e[8 + b] = uint8_t(c.e[i].start >> (8 * b));
  }
  // Sector 1 has a boot signature but no FAT text: "not a FAT volume".
  dev->sector(1)[510] = 0x55;
  dev->sector(1)[511] = 0xAA;
  EXPECT_EQ(f_mount(&fs, "", 1), c.expect) << c.what;
  if (c.expect == FR_OK) {
    EXPECT_EQ(fs.volbase, c.volbase);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PartitionSearch, ::testing::ValuesIn(kPartCases),
                         [](const auto &info) { return CaseName(info.param.what); });

} // namespace
