// Everything the library writes must satisfy fsck.fat and read back through
// mtools exactly: each scenario keeps the tree it expects and compares.
#include "fixture.h"

#include <functional>

using namespace fattest;

namespace {

struct Volume {
  const char *name;
  uint64_t kib;
  const char *opts;
};
// The sizes force the FAT type with one-sector clusters: 2100 KiB is 4200 sectors, just above the
// FAT12 limit of 4084 clusters, and 34000 KiB is 68000, above the FAT16 limit of 65524.
const Volume kVolumes[] = {
    {"fat12", 4096, "-F 12"},
    {"fat16", 2100, "-F 16 -s 1"},
    {"fat32", 34000, "-F 32 -s 1"},
};

using Scenario = std::function<void(FATFS &fs, Tree &expect)>;

// The expected tree gains the file after the write has succeeded. A failed ASSERT leaves put() but
// not the scenario that called it; the test looks for that once the scenario returns.
void put(Tree &t, const std::string &path, const std::string &data) {
  ASSERT_EQ(write_file(path.c_str(), data), FR_OK) << path;
  t[path] = data;
}

// Writes in `piece`-byte calls through one open file.
void put_pieces(Tree &t, const std::string &path, const std::string &data, UINT piece) {
  ASSERT_EQ(write_file(path.c_str(), data, piece), FR_OK) << path;
  t[path] = data;
}

// Each scenario changes the mounted volume and records in the tree what must be there at the end.
// Paths in the tree start with a slash, and directories also end with one.
const std::pair<const char *, Scenario> kScenarios[] = {
    {"create_across_clusters",
     [](FATFS &fs, Tree &t) {
       // Bytes per cluster. EDGE.BIN fills one cluster exactly and EDGE1.BIN needs a second for a
       // single byte. Pieces of 10 and 513 bytes do not divide into sectors, so calls begin and
       // end inside them.
       const size_t bcs = fs.csize * 512u;
       put(t, "/SMALL.TXT", "hello");
       put(t, "/EDGE.BIN", pattern(bcs, 2));
       put(t, "/EDGE1.BIN", pattern(bcs + 1, 3));
       put_pieces(t, "/TEN.BIN", pattern(3 * bcs + 7, 4), 10);
       put_pieces(t, "/ODD.BIN", pattern(20000, 5), 513);
       put(t, "/EMPTY.TXT", "");
     }},
    {"append",
     [](FATFS &, Tree &t) {
       put(t, "/LOG.TXT", pattern(700, 6));
       for (int round = 0; round < 3; round++) {
         FIL f;
         // FA_OPEN_ALWAYS keeps the old content but starts at offset 0, hence the seek to the end.
         // The three rounds add 1000, 1333 and 1666 bytes, so 700 grow to 4699.
         ASSERT_EQ(f_open(&f, "LOG.TXT", FA_WRITE | FA_OPEN_ALWAYS), FR_OK);
         ASSERT_EQ(f_lseek(&f, f_size(&f)), FR_OK);
         const std::string more = pattern(1000 + round * 333, 10 + round);
         UINT bw = 0;
         ASSERT_EQ(f_write(&f, more.data(), UINT(more.size()), &bw), FR_OK);
         ASSERT_EQ(bw, more.size());
         ASSERT_EQ(f_close(&f), FR_OK);
         t["/LOG.TXT"] += more;
       }
     }},
    {"truncate",
     [](FATFS &fs, Tree &t) {
       const size_t bcs = fs.csize * 512u;
       // The cuts fall at zero, inside the first cluster, on a cluster edge, inside a later
       // cluster, and at the file's own end, where nothing is removed.
       const struct {
         const char *name;
         size_t size, cut;
       } cuts[] = {{"/T0.BIN", 10000, 0},
                   {"/T1.BIN", 10000, 1},
                   {"/TC.BIN", 4 * bcs, bcs},
                   {"/TM.BIN", 4 * bcs, bcs + 100},
                   {"/TN.BIN", 3000, 3000}};
       for (const auto &c : cuts) {
         put(t, c.name, pattern(c.size, unsigned(c.cut)));
         FIL f;
         ASSERT_EQ(f_open(&f, c.name, FA_READ | FA_WRITE), FR_OK);
         ASSERT_EQ(f_lseek(&f, FSIZE_t(c.cut)), FR_OK);
         ASSERT_EQ(f_truncate(&f), FR_OK);
         EXPECT_EQ(f_size(&f), c.cut);
         ASSERT_EQ(f_close(&f), FR_OK);
         t[c.name].resize(c.cut);
       }
     }},
    {"overwrite",
     [](FATFS &, Tree &t) {
       put(t, "/OVER.BIN", pattern(30000, 20));
       put(t, "/OVER.BIN", pattern(900, 21)); // create-always: shorter file
       put(t, "/MID.BIN", pattern(9000, 22));
       FIL f;
       // Opened without a create flag, so the 9000 bytes stay and just 4000 to 5499 change.
       ASSERT_EQ(f_open(&f, "MID.BIN", FA_WRITE), FR_OK);
       ASSERT_EQ(f_lseek(&f, 4000), FR_OK);
       const std::string patch = pattern(1500, 23);
       UINT bw = 0;
       ASSERT_EQ(f_write(&f, patch.data(), UINT(patch.size()), &bw), FR_OK);
       ASSERT_EQ(f_close(&f), FR_OK);
       t["/MID.BIN"].replace(4000, patch.size(), patch);
     }},
    {"mkdir_and_grow_directory",
     [](FATFS &, Tree &t) {
       // Parents first, as f_mkdir makes one level a call. With its 70 files, UP.TXT, B and the
       // two dot entries, /A ends up with 74 entries of 32 bytes, which take five one-sector
       // clusters.
       ASSERT_EQ(f_mkdir("A"), FR_OK);
       ASSERT_EQ(f_mkdir("A/B"), FR_OK);
       ASSERT_EQ(f_mkdir("/A/B/C"), FR_OK);
       t["/A/"] = t["/A/B/"] = t["/A/B/C/"] = "";
       put(t, "/A/B/C/DEEP.TXT", "deep");
       // Enough entries to take a directory past several clusters.
       for (int i = 0; i < 70; i++)
         put(t, "/A/F" + std::to_string(i) + ".TXT", std::to_string(i));
       ASSERT_EQ(f_chdir("/A/B"), FR_OK);
       put(t, "/A/B/REL.TXT", "relative"); // relative to the current directory
       // The current directory is /A/B, so ".." leads to /A.
       ASSERT_EQ(write_file("../UP.TXT", "up"), FR_OK);
       t["/A/UP.TXT"] = "up";
       ASSERT_EQ(f_chdir("/"), FR_OK);
     }},
    {"rename_within_and_across",
     [](FATFS &, Tree &t) {
       // SRC is left out of the expected tree because it is renamed before the end; DST keeps its
       // name and is entered at once.
       ASSERT_EQ(f_mkdir("SRC"), FR_OK);
       ASSERT_EQ(f_mkdir("DST"), FR_OK);
       ASSERT_EQ(f_mkdir("SRC/INNER"), FR_OK);
       t["/DST/"] = "";
       put(t, "/SRC/A.TXT", "a");
       put(t, "/SRC/INNER/X.TXT", pattern(3000, 30));
       ASSERT_EQ(f_rename("SRC/A.TXT", "SRC/B.TXT"), FR_OK);
       // Moving between directories writes the entry in the new one and removes it from the old;
       // the file's data stays where it is.
       ASSERT_EQ(f_rename("SRC/B.TXT", "DST/C.TXT"), FR_OK);
       t["/DST/C.TXT"] = "a";
       // A directory moved to another parent: its ".." follows (fsck checks it).
       ASSERT_EQ(f_rename("SRC/INNER", "DST/MOVED"), FR_OK);
       t["/DST/MOVED/"] = "";
       t["/DST/MOVED/X.TXT"] = pattern(3000, 30);
       // By now SRC has lost both its file and its subdirectory, so OLDSRC is expected empty.
       ASSERT_EQ(f_rename("SRC", "/OLDSRC"), FR_OK);
       t["/OLDSRC/"] = "";
       ASSERT_EQ(f_rename("DST/MOVED", "MOVED2"), FR_OK); // back to the root
       t.erase("/DST/MOVED/");
       t.erase("/DST/MOVED/X.TXT");
       t["/MOVED2/"] = "";
       t["/MOVED2/X.TXT"] = pattern(3000, 30);
       // put() entered these under their first paths, so they are taken out by hand after the
       // moves.
       t.erase("/SRC/A.TXT");
       t.erase("/SRC/INNER/X.TXT");
     }},
    {"unlink",
     [](FATFS &, Tree &t) {
       put(t, "/KEEP.TXT", "keep");
       put(t, "/GONE.BIN", pattern(20000, 40));
       ASSERT_EQ(f_mkdir("D"), FR_OK);
       put(t, "/D/IN.TXT", "in");
       // The refused call must leave D and its file intact, since both are then removed in the
       // right order, the file first.
       EXPECT_EQ(f_unlink("D"), FR_DENIED); // not empty
       ASSERT_EQ(f_unlink("D/IN.TXT"), FR_OK);
       ASSERT_EQ(f_unlink("D"), FR_OK);
       ASSERT_EQ(f_unlink("GONE.BIN"), FR_OK);
       // "/D/" was never entered in the tree, so just its file is erased.
       t.erase("/D/IN.TXT");
       t.erase("/GONE.BIN");
       put(t, "/REUSE.BIN", pattern(15000, 41)); // into the freed space
     }},
    {"fill_to_last_cluster",
     [](FATFS &fs, Tree &t) {
       put(t, "/FIRST.TXT", "first");
       FIL f;
       ASSERT_EQ(f_open(&f, "FULL.BIN", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
       std::string all;
       const std::string chunk = pattern(4096, 50);
       for (;;) {
         UINT bw = 0;
         ASSERT_EQ(f_write(&f, chunk.data(), UINT(chunk.size()), &bw), FR_OK);
         // The last write may be short, so only the bytes accepted are added. If the space ends
         // exactly on a chunk, the next write accepts 0 and ends the loop.
         all.append(chunk, 0, bw);
         if (bw < chunk.size())
           break;
       }
       // Preset to 1, so that the 0 expected below must come from the call.
       UINT bw = 1;
       EXPECT_EQ(f_write(&f, "x", 1, &bw), FR_OK); // full: short write, not an error
       EXPECT_EQ(bw, 0u);
       ASSERT_EQ(f_close(&f), FR_OK);
       t["/FULL.BIN"] = all;
       DWORD nfree = 99;
       FATFS *p;
       ASSERT_EQ(f_getfree("", &nfree, &p), FR_OK);
       EXPECT_EQ(nfree, 0u);
       // A directory needs a cluster for its own entries, unlike the empty file created next.
       EXPECT_EQ(f_mkdir("NOROOM"), FR_DENIED);
       EXPECT_EQ(f_open(&f, "ZERO.TXT", FA_WRITE | FA_CREATE_NEW),
                 FR_OK); // an entry needs no cluster
       EXPECT_EQ(f_close(&f), FR_OK);
       t["/ZERO.TXT"] = "";
       ASSERT_EQ(f_unlink("FULL.BIN"), FR_OK);
       t.erase("/FULL.BIN");
       ASSERT_EQ(f_getfree("", &nfree, &p), FR_OK);
       // All but FIRST.TXT's cluster and, on FAT32, the root's.
       EXPECT_EQ(nfree, fs.n_fatent - 3 - (fs.fs_type == FS_FAT32 ? 1 : 0));
     }},
    {"labels",
     [](FATFS &, Tree &t) {
       put(t, "/A.TXT", "a");
       ASSERT_EQ(f_setlabel("my card"), FR_OK);
       char label[24];
       DWORD vsn = 0;
       ASSERT_EQ(f_getlabel("", label, &vsn), FR_OK);
       EXPECT_STREQ(label, "MY CARD");
       // The same call with a drive prefix, which must not become part of the label.
       ASSERT_EQ(f_setlabel("0:OTHER"), FR_OK);
       ASSERT_EQ(f_getlabel("", label, nullptr), FR_OK);
       EXPECT_STREQ(label, "OTHER");
     }},
    {"expand",
     [](FATFS &fs, Tree &t) {
       FIL f;
       ASSERT_EQ(f_open(&f, "PRE.BIN", FA_WRITE | FA_CREATE_NEW), FR_OK);
       // Six full clusters and 100 bytes, so seven clusters: with 512-byte clusters, 3172 bytes.
       const DWORD size = 6 * fs.csize * 512u + 100;
       // The last argument 1 allocates the contiguous block now, and the size is set before any
       // data is written. The write below then fills clusters the file already owns.
       ASSERT_EQ(f_expand(&f, size, 1), FR_OK);
       EXPECT_EQ(f_size(&f), size);
       const std::string data = pattern(size, 60);
       UINT bw = 0;
       ASSERT_EQ(f_write(&f, data.data(), size, &bw), FR_OK);
       ASSERT_EQ(bw, size);
       ASSERT_EQ(f_close(&f), FR_OK);
       t["/PRE.BIN"] = data;
       put(t, "/AFTER.TXT", "after");
       DWORD nfree = 0;
       FATFS *p;
       ASSERT_EQ(f_getfree("", &nfree, &p), FR_OK);
       // Seven for PRE.BIN, one for AFTER.TXT and, on FAT32, one for the root directory.
       const DWORD used = 7 + 1 + (fs.fs_type == FS_FAT32 ? 1 : 0);
       EXPECT_EQ(nfree, fs.n_fatent - 2 - used); // the cached count follows f_expand
     }},
};

// The parameter pairs a volume with an index into kScenarios; the index also serves to look up the
// scenario's name for the test name.
class PeerWrite : public FatFixture,
                  public ::testing::WithParamInterface<std::tuple<Volume, size_t>> {};

TEST_P(PeerWrite, FsckCleanAndMtoolsSeesExactly) {
  const Volume &v = std::get<0>(GetParam());
  const auto &sc = kScenarios[std::get<1>(GetParam())];
  make_peer_volume(v.kib, v.opts);
  mount();
  DWORD nfree;
  FATFS *p;
  ASSERT_EQ(f_getfree("", &nfree, &p), FR_OK); // a known free count from the start
  Tree expect;
  sc.second(fs, expect);
  // The scenarios' ASSERTs return from the lambda alone. After one fails, the expected tree is
  // incomplete and comparing it would just add noise.
  if (HasFatalFailure())
    return;
  unmount();
  const FsckResult r = fsck();
  EXPECT_TRUE(r.clean()) << r.output;
  EXPECT_EQ(peer_tree(), expect);
  // The label is not part of the tree, so this scenario needs its own look through mtools.
  if (std::string(sc.first) == "labels") {
    EXPECT_NE(mtools_label(img_path).find("OTHER"), std::string::npos) << mtools_label(img_path);
  }
  // And the library agrees after a fresh mount.
  mount();
  EXPECT_EQ(library_tree(), expect);
}

// Three volumes times ten scenarios make 30 tests, each on a fresh volume.
INSTANTIATE_TEST_SUITE_P(Scenarios, PeerWrite,
                         ::testing::Combine(::testing::ValuesIn(kVolumes),
                                            ::testing::Range(size_t(0), std::size(kScenarios))),
                         [](const auto &info) {
                           // Names such as "fat12_append": letters, digits and underscores, as
                           // GoogleTest requires.
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  kScenarios[std::get<1>(info.param)].first;
                         });

} // namespace
