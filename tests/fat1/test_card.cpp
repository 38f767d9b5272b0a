// FAT1 over the real FAT library on card images made by mkfs.fat and mtools:
// volume lock, card presence, the commands' exact output, write protection,
// the sector dump's heap block, the disk report, the benchmark. fsck.fat
// judges every card that was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>

#include "FAT1.h"
#include "fat1_card.h"
#include "TmDt1.h"
#include "../components/support/fake_kernel.h"
#include "support/fake_card.h"

namespace {

std::string out;
void OutFn(uint8_t c) { out.push_back(static_cast<char>(c)); }
const CLS1_StdIOType io = {nullptr, OutFn, OutFn, nullptr};

uint8_t *U(const char *s) { return reinterpret_cast<uint8_t *>(const_cast<char *>(s)); }

std::string ErrLine(const std::string &msg, int code, const std::string &text) {
  return "ERROR: " + msg + ": (" + std::to_string(code) + ") " + text + "\r\n";
}

class Card : public ::testing::Test {
protected:
  void SetUp() override {
    card.Mkdir("SUB");
    card.Put("A.TXT", "hello\r\n");
    card.Put("SUB/B.TXT", "in sub\r\n");
    ASSERT_TRUE(test_card::Open(card.Path()));
    fake_kernel::Reset();
    (void)TmDt1_Init();
    out.clear();
    ASSERT_EQ(FAT1_CheckCardPresence(&mounted, nullptr, &fs, &io), ERR_OK);
    ASSERT_EQ(out, "File System mounted\r\n");
    out.clear();
  }
  void TearDown() override {
    if (mounted) {
      test_card::present = false;
      EXPECT_EQ(FAT1_CheckCardPresence(&mounted, nullptr, &fs, nullptr), ERR_OK);
    }
    EXPECT_EQ(fake_kernel::held, 0) << "every grant was given back";
    EXPECT_EQ(fake_kernel::mutexesLive, 0) << "withdrawal deleted the volume's mutex";
    EXPECT_EQ(fake_kernel::heapInUse, 0);
    test_card::Close();
    std::string report;
    EXPECT_TRUE(card.Clean(&report)) << report;
  }
  /* Output of one command and its result. */
  std::string Cmd(const char *line, uint8_t *result = nullptr) {
    out.clear();
    bool handled = FALSE;
    const uint8_t r = FAT1_ParseCommand(U(line), &handled, &io);
    EXPECT_TRUE(handled) << line;
    if (result != nullptr)
      *result = r;
    return out;
  }
  e2e::CardImage card{32};
  FATFS fs{};
  bool mounted = FALSE;
};

TEST_F(Card, EachRegistrationMakesAFreshLockAndDeletesTheOld) {
  void *first = fs.sobj;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(fake_kernel::mutexesLive, 1);
  ASSERT_EQ(FAT1_MountFileSystem(&fs, U(""), &io), ERR_OK); // again, same object
  EXPECT_EQ(fake_kernel::lastDeleted, first);
  EXPECT_EQ(fake_kernel::mutexesLive, 1);
  EXPECT_EQ(Cmd("FAT1 cd"), "/\r\n");
}

TEST_F(Card, ContendedLockTimesOutAfterThousandTicks) {
  fake_kernel::contended = true;
  uint8_t r = 0;
  EXPECT_EQ(Cmd("FAT1 dir", &r),
            ErrLine("getcwd failed", 15,
                    "Could not get a grant to access the volume within defined period"));
  EXPECT_EQ(r, ERR_FAILED);
  EXPECT_EQ(fake_kernel::lastWaitTicks, 1000u);
  fake_kernel::contended = false;
  EXPECT_EQ(Cmd("FAT1 print A.TXT"), "hello\r\n\r\n");
}

TEST_F(Card, PresenceChangesAreAnnouncedOnce) {
  EXPECT_EQ(FAT1_CheckCardPresence(&mounted, nullptr, &fs, &io), ERR_OK);
  EXPECT_EQ(Cmd("FAT1 cd SUB"), "");
  out.clear();
  test_card::present = false;
  EXPECT_EQ(FAT1_CheckCardPresence(&mounted, U(""), &fs, &io), ERR_OK);
  EXPECT_EQ(FAT1_CheckCardPresence(&mounted, U(""), &fs, &io), ERR_OK);
  EXPECT_EQ(out, "File System unmounted\r\n");
  EXPECT_FALSE(mounted);
  EXPECT_EQ(Cmd("FAT1 cd"), ErrLine("getcwd failed", 12, "The volume has no work area"));
  test_card::present = true;
  out.clear();
  EXPECT_EQ(FAT1_CheckCardPresence(&mounted, nullptr, &fs, nullptr),
            ERR_OK); // silent, still mounts
  EXPECT_TRUE(mounted);
  EXPECT_EQ(out, "");
  EXPECT_EQ(Cmd("FAT1 cd"), "/\r\n"); // a new registration starts at the root
}

TEST_F(Card, FailedRegistrationIsReportedAndRetried) {
  test_card::present = false;
  ASSERT_EQ(FAT1_CheckCardPresence(&mounted, nullptr, &fs, nullptr), ERR_OK);
  test_card::present = true;
  fake_kernel::failCreate = true;
  out.clear();
  EXPECT_EQ(FAT1_CheckCardPresence(&mounted, nullptr, &fs, &io), ERR_FAILED);
  EXPECT_FALSE(mounted);
  EXPECT_EQ(out, ErrLine("mount failed", 2, "Assertion failed"));
  fake_kernel::failCreate = false;
  out.clear();
  EXPECT_EQ(FAT1_CheckCardPresence(&mounted, nullptr, &fs, &io), ERR_OK);
  EXPECT_EQ(out, "File System mounted\r\n");
}

TEST_F(Card, WriteProtectedDriveRefusesChangesOnly) {
  test_card::writeProtected = true;
  EXPECT_EQ(Cmd("FAT1 status"),
            "FAT1         : \r\n  present    : drive0: yes\r\n  protected  : drive0: yes\r\n");
  for (const char *line : {"FAT1 copy A.TXT C.TXT", "FAT1 delete A.TXT", "FAT1 create N.TXT",
                           "FAT1 mkdir D", "FAT1 rename A.TXT R.TXT", "FAT1 benchmark"}) {
    uint8_t r = 0;
    EXPECT_EQ(Cmd(line, &r), "disk is write protected!\r\n") << line;
    EXPECT_EQ(r, ERR_FAILED) << line;
  }
  EXPECT_EQ(Cmd("FAT1 print A.TXT"), "hello\r\n\r\n");
  EXPECT_EQ(Cmd("FAT1 printhex SUB/B.TXT"),
            "0x00000000: 69 6E 20 73 75 62 0D 0A -- -- -- -- -- -- -- --  in sub..--------\r\n");
  EXPECT_EQ(Cmd("FAT1 cd SUB"), "");
  EXPECT_NE(Cmd("FAT1 dir").find("1 File(s), 8 bytes total\r\n0 Dir(s), "), std::string::npos);
  test_card::writeProtected = false;
  EXPECT_EQ(card.Tree(), "::/SUB/\n::/A.TXT\n::/SUB/B.TXT\n");
}

TEST_F(Card, CopyOntoItselfIsRefusedByDirectoryEntry) {
  for (const char *line : {"FAT1 copy A.TXT A.TXT", "FAT1 copy A.TXT a.txt",
                           "FAT1 copy ./A.TXT SUB/../A.TXT", "FAT1 copy /A.TXT 0:A.TXT"}) {
    uint8_t r = 0;
    EXPECT_EQ(Cmd(line, &r), "source and destination are the same file\r\n") << line;
    EXPECT_EQ(r, ERR_FAILED);
  }
  EXPECT_EQ(Cmd("FAT1 copy A.TXT SUB/A.TXT"), "");
  EXPECT_EQ(Cmd("FAT1 copy SUB/A.TXT A.TXT"), ""); // onto an existing, different file
  test_card::Close();
  EXPECT_EQ(card.Get("A.TXT"), "hello\r\n");
  EXPECT_EQ(card.Get("SUB/A.TXT"), "hello\r\n");
  ASSERT_TRUE(test_card::Open(card.Path()));
}

// Registration reads nothing, so a card without a FAT volume still mounts;
// the first command reports what the library finds.
TEST_F(Card, CardWithoutFatVolume) {
  std::string boot;
  {
    std::fstream f(card.Path(), std::ios::in | std::ios::out | std::ios::binary);
    boot.resize(512);
    f.read(boot.data(), 512);
    f.seekp(0);
    f.write(std::string(512, '\0').data(), 512);
  }
  uint8_t r = 0;
  EXPECT_EQ(Cmd("FAT1 dir", &r),
            ErrLine("getcwd failed", 13, "There is no valid FAT volume on the physical drive"));
  EXPECT_EQ(r, ERR_FAILED);
  std::fstream f(card.Path(), std::ios::in | std::ios::out | std::ios::binary);
  f.write(boot.data(), 512);
  f.close();
  EXPECT_EQ(Cmd("FAT1 print A.TXT"), "hello\r\n\r\n"); // the next access mounts the repaired card
}

// The listing's total is not bound to 32 bits: two files of 3000000000
// bytes (sizes written into their entries) and one of 13.
TEST_F(Card, DirectoryTotalBeyondFourGiB) {
  test_card::Close();
  card.Mkdir("BIG");
  card.Put("BIG/X1.BIN", "a");
  card.Put("BIG/X2.BIN", "b");
  card.Put("BIG/X3.TXT", "thirteen byte");
  const std::string img = card.Bytes();
  std::vector<size_t> entries;
  for (const char *name : {"X1      BIN", "X2      BIN"})
    entries.push_back(img.find(name));
  auto set_size = [&](uint32_t n) {
    for (size_t e : entries) {
      ASSERT_NE(e, std::string::npos);
      card.Patch(e + 28, {char(n), char(n >> 8), char(n >> 16), char(n >> 24)});
    }
  };
  set_size(3000000000u);
  ASSERT_TRUE(test_card::Open(card.Path()));
  EXPECT_NE(Cmd("FAT1 dir BIG").find("3 File(s), 6000000013 bytes total\r\n"), std::string::npos)
      << out;
  test_card::Close();
  set_size(1); // the card as it was, for the checker
  ASSERT_TRUE(test_card::Open(card.Path()));
}

// A file whose one cluster links to itself, its entry claiming 4 GiB - 1
// bytes: printing and copying it end with the library's error at the loop
// instead of running for ever. The card is mended afterwards for the checker.
TEST_F(Card, SelfLinkedFileEndsPrintAndCopy) {
  test_card::Close();
  card.Put("LOOP.TXT", std::string(100, 'L'));
  const std::string img = card.Bytes();
  auto u16 = [&](size_t at) { return unsigned(uint8_t(img[at]) | uint8_t(img[at + 1]) << 8); };
  ASSERT_EQ(img.compare(54, 5, "FAT16"), 0);
  const size_t entry = img.find("LOOP    TXT");
  ASSERT_NE(entry, std::string::npos);
  const unsigned clst = u16(entry + 26);
  std::vector<size_t> links; // the cluster's entry in each FAT copy
  for (unsigned i = 0; i < uint8_t(img[16]); i++)
    links.push_back((u16(14) + i * u16(22)) * 512 + clst * 2);
  for (size_t at : links)
    card.Patch(at, {char(clst), char(clst >> 8)});
  card.Patch(entry + 28, {'\xFF', '\xFF', '\xFF', '\xFF'});
  ASSERT_TRUE(test_card::Open(card.Path()));

  uint8_t r = 0;
  EXPECT_EQ(Cmd("FAT1 print LOOP.TXT", &r), std::string(100, 'L') + "fread failed\r\n\r\n");
  EXPECT_EQ(r, ERR_FAILED);
  EXPECT_EQ(Cmd("FAT1 copy LOOP.TXT C.TXT", &r),
            ErrLine("reading source file failed", 2, "Assertion failed"));
  EXPECT_EQ(r, ERR_FAILED);

  test_card::Close();
  for (size_t at : links)
    card.Patch(at, {'\xFF', '\xFF'});
  card.Patch(entry + 28, {100, 0, 0, 0});
  EXPECT_EQ(card.Get("LOOP.TXT"), std::string(100, 'L'));
  EXPECT_EQ(card.Get("C.TXT").substr(0, 100), std::string(100, 'L')); // what was read before the loop
  ASSERT_TRUE(test_card::Open(card.Path()));
}

TEST_F(Card, QuotedNames) {
  // The closing quote counts in the consumed length, so the second name is found behind it.
  EXPECT_EQ(Cmd("FAT1 copy \"A.TXT\" \"SUB/C.TXT\""), "");
  uint8_t r = 0;
  EXPECT_EQ(Cmd("FAT1 rename \"A.TXT\" \"B\"\"C\"", &r),
            ErrLine("rename failed", 6, "The path name format is invalid"));
  EXPECT_EQ(r, ERR_FAILED);
  // The library ends a path at a blank: "A.TXT X" opens A.TXT.
  EXPECT_EQ(Cmd("FAT1 print \"A.TXT X\""), "hello\r\n\r\n");
  EXPECT_EQ(Cmd("FAT1 copy \"NO FILE\" D.TXT", &r),
            ErrLine("open source file failed", 4, "Could not find the file"));
  test_card::Close();
  EXPECT_EQ(card.Get("SUB/C.TXT"), "hello\r\n");
  EXPECT_EQ(card.Tree(), "::/SUB/\n::/A.TXT\n::/SUB/B.TXT\n::/SUB/C.TXT\n");
  ASSERT_TRUE(test_card::Open(card.Path()));
}

TEST_F(Card, SectorDumpGivesItsBufferBack) {
  const std::string dump = Cmd("FAT1 printsector 0");
  EXPECT_EQ(dump.substr(0, 50), "dumping disk sector: 0x00000000, sector size 512\r\n");
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 33); // 32 lines after the header
  EXPECT_NE(dump.find("\r\n0x01F0: "), std::string::npos);
  EXPECT_EQ(dump.substr(dump.size() - 25, 6), "55 AA ");
  EXPECT_EQ(fake_kernel::heapInUse, 0);
  uint8_t r = 0;
  EXPECT_EQ(Cmd("FAT1 printsector 4000000", &r), ErrLine("disk_read failed", 1, "R/W Error"));
  EXPECT_EQ(r, ERR_FAILED);
  EXPECT_EQ(fake_kernel::heapInUse, 0);
  fake_kernel::failMalloc = true;
  EXPECT_EQ(Cmd("FAT1 printsector 0", &r), "allocating memory failed\r\n");
  EXPECT_EQ(r, ERR_FAILED);
}

TEST_F(Card, DiskReportLeavesRefusedCapabilitiesOut) {
  const int before = test_card::initCalls;
  EXPECT_EQ(Cmd("FAT1 diskinfo"), "Card type    : SD1 \r\n"
                                  "Sector count : 65536\r\n"
                                  "Sector size  : 512\r\n"
                                  "READ_BL_LEN  : 512\r\n"
                                  "High capacity: no\r\n"
                                  "High speed   : yes\r\n"
                                  "Data widths  : 1 4 \r\n"
                                  "Operations   : BlockRead BlockWrite BlockErase \r\n");
  EXPECT_EQ(test_card::initCalls, before + 1) << "the report brings the card up itself";
  test_card::present = false;
  uint8_t r = 0;
  EXPECT_EQ(Cmd("FAT1 diskinfo", &r), "disk not present!\r\n");
  EXPECT_EQ(r, ERR_FAILED);
  test_card::present = true;
}

TEST_F(Card, BenchmarkWritesReadsAndCopies) {
  const std::regex run("Benchmark: write/copy/read a 100kB file:\r\n"
                       "Delete existing benchmark files...\r\n"
                       "(ERROR: unlink failed: \\(4\\) Could not find the file\r\n){2}"
                       "Create benchmark file...\r\n"
                       "0 ms for writing \\(0 kB/s\\)\r\n" // the clock does not run in this test
                       "Read 100kB benchmark file...\r\n"
                       "0 ms for reading \\(0 kB/s\\)\r\n"
                       "Copy 100kB file...\r\n"
                       "0 ms for copy \\(0 kB/s\\)\r\n"
                       "done!\r\n");
  uint8_t r = 0;
  EXPECT_TRUE(std::regex_match(Cmd("FAT1 benchmark", &r), run)) << out;
  EXPECT_EQ(r, ERR_OK);
  const std::string second = Cmd("FAT1 benchmark", &r);
  EXPECT_EQ(second.find("unlink failed"), std::string::npos) << second;
  EXPECT_EQ(r, ERR_OK);
  test_card::Close();
  std::string bench;
  for (int i = 0; i < 10240; i++)
    bench += "benchmark ";
  EXPECT_EQ(card.Get("BENCH.TXT"), bench);
  EXPECT_EQ(card.Get("COPY.TXT"), bench);
  ASSERT_TRUE(test_card::Open(card.Path()));
}

} // namespace

namespace {

uint64_t FreeBytes(e2e::CardImage &card) {
  const std::string mdir = e2e::RunTool("mdir -i " + card.Path() + " ::/");
  std::smatch m;
  if (!std::regex_search(mdir, m, std::regex(R"(([\d ]+) bytes free)")))
    return 0;
  std::string digits;
  for (char c : m[1].str()) {
    if (c != ' ')
      digits += c;
  }
  return std::stoull(digits);
}

// The volume is registered but not yet read, so mtools may still fill it.
TEST_F(Card, FullCardStopsCopyAndBenchmark) {
  card.Put("SRC.BIN", std::string(60000, 's'));
  card.Put("FILL.BIN", std::string(FreeBytes(card) - 40 * 1024, 'f'));
  uint8_t r = 0;
  EXPECT_EQ(Cmd("FAT1 copy SRC.BIN DST.BIN", &r),
            "failed writing destination file, or disk full\r\n");
  EXPECT_EQ(r, ERR_FAILED);
  EXPECT_EQ(Cmd("FAT1 delete DST.BIN"), "");
  // A short write ends the benchmark instead of timing a cut file.
  const std::string bench = Cmd("FAT1 benchmark", &r);
  EXPECT_NE(bench.find("Create benchmark file...\r\n*** Failed writing file!\r\n"),
            std::string::npos)
      << bench;
  EXPECT_EQ(bench.find("done!"), std::string::npos);
  EXPECT_EQ(r, ERR_FAILED);
  test_card::Close();
  EXPECT_EQ(card.Get("SRC.BIN"), std::string(60000, 's'));
  ASSERT_TRUE(test_card::Open(card.Path()));
}

// Room for the benchmark file but not for its copy: the copy's failure ends
// the run as a failed write does, without a figure for the copy and without
// "done!".
TEST_F(Card, FailedCopyEndsTheBenchmark) {
  card.Put("FILL.BIN", std::string(FreeBytes(card) - 150 * 1024, 'f'));
  uint8_t r = 0;
  EXPECT_EQ(Cmd("FAT1 benchmark", &r),
            "Benchmark: write/copy/read a 100kB file:\r\n"
            "Delete existing benchmark files...\r\n" +
                ErrLine("unlink failed", 4, "Could not find the file") +
                ErrLine("unlink failed", 4, "Could not find the file") +
                "Create benchmark file...\r\n"
                "0 ms for writing (0 kB/s)\r\n" // the clock does not run in this test
                "Read 100kB benchmark file...\r\n"
                "0 ms for reading (0 kB/s)\r\n"
                "Copy 100kB file...\r\n"
                "failed writing destination file, or disk full\r\n");
  EXPECT_EQ(r, ERR_FAILED);
}

} // namespace
