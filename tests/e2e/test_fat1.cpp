/* The FAT command group through the simulated board's serial line, byte for
   byte, on card images made by mkfs.fat and mtools. After every scenario that
   writes, fsck.fat must find the card clean and mtools must see what the
   shell made. Fields that follow the clock or the card's size are matched by
   form (or computed from the image). */
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fat1_card.h"
#include "sim_harness.h"
#include "transcripts.h"

namespace {

using e2e::CardImage;
using e2e::kPrompt;
using e2e::SimBoard;

std::string Failed(const std::string &cmd) { return e2e::Failed(cmd); }

std::string ErrLine(const std::string &msg, int code, const std::string &text) {
  return "ERROR: " + msg + ": (" + std::to_string(code) + ") " + text + "\r\n";
}

std::string Usage(const std::string &cmd, const std::string &usage) {
  return "*** error while reading command: " + cmd + "\r\n*** Usage: " + usage + "\r\n";
}

const std::string kMounted = "File System mounted\r\n";
const std::string kUnmounted = "File System unmounted\r\n";

/* A board started on a card image (or with an empty slot and the image ready
   to be inserted), past its start-up text. */
class Fat1 : public ::testing::Test {
protected:
  void Start(CardImage &card, bool inSlot = true) {
    SimBoard::Config cfg;
    cfg.args = {"--card", card.Path()};
    if (!inSlot) {
      cfg.args.push_back("--no-card");
    }
    board = std::make_unique<SimBoard>(cfg);
    // Both are read whatever they hold, so a damaged start-up text does not
    // shift every later answer.
    EXPECT_EQ(board->ReadThrough(kPrompt), e2e::kStartup);
    if (inSlot) {
      EXPECT_EQ(board->ReadThrough(kMounted), kMounted);
    }
  }
  /* Output of one command line, without the prompt that ends it. */
  std::string Cmd(const std::string &line) { return board->Command(line); }
  void ExpectClean(CardImage &card) {
    std::string report;
    EXPECT_TRUE(card.Clean(&report)) << report;
  }
  std::unique_ptr<SimBoard> board;
};

/* A card with a known tree, put there by mtools. */
struct KnownTree {
  CardImage card{64};
  KnownTree() {
    card.Mkdir("SUB");
    card.Mkdir("EMPTY");
    card.Put("A.TXT", "hello\r\n");
    card.Put("SUB/B.TXT", "in sub\r\n");
    card.Put("ABCDEFGH.TXT", "long one\r\n");
    card.Put("ZERO.TXT", std::string("abc\0def", 7) + std::string(24, 'x') + "second piece");
    card.Put("HEX16.BIN", std::string("0123456789ABCDEF"));
    card.Put("HEX17.BIN", std::string("0123456789ABCDEF") + '\x7f');
    card.Put("EMPTY.BIN", "");
  }
};

const std::string kListLine = R"([-D][-R][-H][-S][-A] [ \d]{4}-\d\d-\d\d \d\d:\d\d [ \d]{10} )";

/* Replaces the listing's dates and free space by a mark so that the rest can
   be compared byte for byte. */
std::string MaskListing(const std::string &s) {
  static const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d)");
  static const std::regex freeSpace(R"(, \d+ KBytes free)");
  return std::regex_replace(std::regex_replace(s, date, "DATE"), freeSpace, ", N KBytes free");
}

TEST_F(Fat1, WithoutCardEveryFileCommandReportsNoWorkArea) {
  CardImage card(64);
  Start(card, /*inSlot=*/false);
  EXPECT_EQ(Cmd("FAT1 dir"),
            ErrLine("getcwd failed", 12, "The volume has no work area") + Failed("FAT1 dir"));
  EXPECT_EQ(Cmd("FAT1 cd"),
            ErrLine("getcwd failed", 12, "The volume has no work area") + Failed("FAT1 cd"));
  EXPECT_EQ(Cmd("FAT1 print A.TXT"),
            ErrLine("open file failed", 12, "The volume has no work area") + "\r\n" +
                Failed("FAT1 print A.TXT"));
  EXPECT_EQ(Cmd("FAT1 diskinfo"), "disk not present!\r\n" + Failed("FAT1 diskinfo"));
  EXPECT_EQ(Cmd("FAT1 printsector 0"),
            ErrLine("disk_read failed", 1, "R/W Error") + Failed("FAT1 printsector 0"));
  EXPECT_EQ(Cmd("FAT1 status"),
            "FAT1         : \r\n  present    : drive0: no\r\n  protected  : drive0: no\r\n");
  EXPECT_EQ(Cmd("FAT1 benchmark"),
            "Benchmark: write/copy/read a 100kB file:\r\nDelete existing benchmark files...\r\n" +
                ErrLine("unlink failed", 12, "The volume has no work area") +
                ErrLine("unlink failed", 12, "The volume has no work area") +
                "Create benchmark file...\r\n*** Failed opening benchmark file!\r\n" +
                Failed("FAT1 benchmark"));

  board->ControlNoWait("card insert");
  EXPECT_EQ(board->ReadThrough(kMounted), kMounted);
  EXPECT_EQ(Cmd("FAT1 status"),
            "FAT1         : \r\n  present    : drive0: yes\r\n  protected  : drive0: no\r\n");
  EXPECT_EQ(Cmd("FAT1 cd"), "/\r\n");
}

TEST_F(Fat1, RemovalAndInsertionRemountAtTheRoot) {
  KnownTree t;
  Start(t.card);
  EXPECT_EQ(Cmd("FAT1 cd SUB"), "");
  EXPECT_EQ(Cmd("FAT1 cd"), "/SUB\r\n"); // also: the mount message came only once
  board->ControlNoWait("card remove");
  EXPECT_EQ(board->ReadThrough(kUnmounted), kUnmounted);
  EXPECT_EQ(Cmd("FAT1 cd"),
            ErrLine("getcwd failed", 12, "The volume has no work area") + Failed("FAT1 cd"));
  board->ControlNoWait("card insert");
  EXPECT_EQ(board->ReadThrough(kMounted), kMounted);
  EXPECT_EQ(Cmd("FAT1 cd"), "/\r\n");
  EXPECT_EQ(Cmd("FAT1 print SUB/B.TXT"), "in sub\r\n\r\n");
  ExpectClean(t.card);
}

TEST_F(Fat1, CardPulledAndPushedBackBetweenTwoPassesStaysUsableAndClean) {
  KnownTree t;
  Start(t.card);
  EXPECT_EQ(Cmd("FAT1 copy A.TXT C1.TXT"), "");
  board->ControlNoWait("card remove");
  board->ControlNoWait("card insert");
  // Whether a pass saw the empty slot decides only whether the two
  // announcements come; the volume must be served either way.
  const std::string cd = Cmd("FAT1 cd");
  EXPECT_TRUE(cd == "/\r\n" || cd == kUnmounted + kMounted + "/\r\n") << cd;
  // The first access after the swap may fail while the driver brings the
  // card up again; the next ones must work.
  (void)Cmd("FAT1 dir");
  EXPECT_EQ(Cmd("FAT1 copy A.TXT C2.TXT"), "");
  EXPECT_EQ(Cmd("FAT1 print C1.TXT"), "hello\r\n\r\n");
  EXPECT_EQ(t.card.Get("C2.TXT"), "hello\r\n");
  ExpectClean(t.card);
}

/* SD fault injection: the card ignores one command of its bring-up, once, on
   a standard- or a high-capacity card. */
class Fat1CardFault : public Fat1, public ::testing::WithParamInterface<std::tuple<bool, int>> {};

/* The command whose mount brings the card up fails as "not ready" and writes
   nothing at all (sector by sector); the same command again works. */
TEST_P(Fat1CardFault, CommandAfterAFailedBringUp) {
  const auto [high, index] = GetParam();
  // FAT32 on the high-capacity card: its FSInfo sector is sector 1, whose
  // byte address as a block number lies inside the card.
  CardImage card(high ? 40 : 16, high ? "-F 32 -s 1" : "");
  card.Put("A.TXT", "hello\r\n");
  SimBoard::Config cfg;
  cfg.args = {"--card", card.Path(), "--card-type", high ? "sdhc" : "sdsc"};
  board = std::make_unique<SimBoard>(cfg);
  EXPECT_EQ(board->ReadThrough(kPrompt), e2e::kStartup);
  EXPECT_EQ(board->ReadThrough(kMounted), kMounted);
  const std::string notReady = ": (3) The physical drive cannot work\r\n";
  const struct {
    std::string line, error;
  } commands[] = {
      {"FAT1 mkdir NEWDIR", "ERROR: mkdir failed" + notReady},
      {"FAT1 copy A.TXT C1.TXT", "ERROR: open source file failed" + notReady},
      {"FAT1 create NEW.TXT", "ERROR: creating new file failed" + notReady},
  };
  for (const auto &c : commands) {
    SCOPED_TRACE(c.line);
    const std::string before = card.Bytes();
    const std::string fault = "sd timeout " + std::to_string(index);
    EXPECT_EQ(board->Control(fault, "orvanel-sim: sd fault"),
              "orvanel-sim: sd fault armed: timeout " + std::to_string(index));
    EXPECT_EQ(Cmd(c.line), c.error + Failed(c.line));
    EXPECT_EQ(e2e::ChangedSectors(before, card.Bytes()), "");
    EXPECT_EQ(Cmd(c.line), "");
    // Out and in again: the next command brings the card up anew.
    board->ControlNoWait("card remove");
    EXPECT_EQ(board->ReadThrough(kUnmounted), kUnmounted);
    board->ControlNoWait("card insert");
    EXPECT_EQ(board->ReadThrough(kMounted), kMounted);
  }
  EXPECT_EQ(Cmd("FAT1 print C1.TXT"), "hello\r\n\r\n");
  EXPECT_EQ(card.Get("C1.TXT"), "hello\r\n");
  EXPECT_EQ(card.Get("NEW.TXT"), "");
  EXPECT_NE(card.Tree().find("NEWDIR"), std::string::npos) << card.Tree();
  ExpectClean(card);
}

// Identification, address, selection, the card's description (its
// card-specific data, its configuration register, the switch function's
// check), and the application-command prefix.
INSTANTIATE_TEST_SUITE_P(BringUpCommands, Fat1CardFault,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(2, 3, 7, 9, 51, 6, 55)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param) ? "High" : "Standard") +
                                  "CapacityCommand" + std::to_string(std::get<1>(info.param));
                         });

TEST_F(Fat1, Listings) {
  KnownTree t;
  Start(t.card);
  const std::string root = Cmd("FAT1 dir");
  EXPECT_EQ(MaskListing(root), "Directory of /\r\n"
                               "D---- DATE          0 SUB\r\n"
                               "D---- DATE          0 EMPTY\r\n"
                               "----A DATE          7 A.TXT\r\n"
                               "----A DATE         10 ABCDEFGH.TXT\r\n"
                               "----A DATE         43 ZERO.TXT\r\n"
                               "----A DATE         16 HEX16.BIN\r\n"
                               "----A DATE         17 HEX17.BIN\r\n"
                               "----A DATE          0 EMPTY.BIN\r\n"
                               "6 File(s), 93 bytes total\r\n"
                               "2 Dir(s), N KBytes free\r\n");
  // The free space is the card's: compare with what mtools counts.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(root, m, std::regex(R"(, (\d+) KBytes free)")));
  const std::string mdir = e2e::RunTool("mdir -i " + t.card.Path() + " ::/");
  std::string digits;
  std::smatch fm;
  ASSERT_TRUE(std::regex_search(mdir, fm, std::regex(R"(([\d ]+) bytes free)")));
  for (char c : fm[1].str()) {
    if (c != ' ')
      digits += c;
  }
  EXPECT_EQ(std::stoull(m[1].str()), std::stoull(digits) / 1024);

  // No "." or ".." in a subdirectory; an empty directory has only totals.
  EXPECT_EQ(MaskListing(Cmd("FAT1 dir SUB")),
            "Directory of SUB\r\n----A DATE          8 B.TXT\r\n1 File(s), 8 bytes total\r\n0 "
            "Dir(s), N KBytes free\r\n");
  EXPECT_EQ(MaskListing(Cmd("FAT1 dir EMPTY")),
            "Directory of EMPTY\r\n0 File(s), 0 bytes total\r\n0 Dir(s), N KBytes free\r\n");
  EXPECT_EQ(Cmd("FAT1 dir NOPE"), "Directory of NOPE\r\n" +
                                      ErrLine("opendir failed", 5, "Could not find the path") +
                                      "PrintDir failed\r\n" + Failed("FAT1 dir NOPE"));
  // "dir" followed by a letter lists the current directory; one blank lists "".
  EXPECT_EQ(MaskListing(Cmd("FAT1 dirx")), MaskListing(root));
  EXPECT_EQ(MaskListing(Cmd("FAT1 dir ")).substr(0, 15), "Directory of \r\n");
}

TEST_F(Fat1, CurrentDirectory) {
  KnownTree t;
  t.card.Mkdir("ABCDEFGH");
  t.card.Mkdir("ABCDEFGH/IJK");
  Start(t.card);
  EXPECT_EQ(Cmd("FAT1 cd"), "/\r\n");
  EXPECT_EQ(Cmd("FAT1 cdx"), "/\r\n");
  EXPECT_EQ(Cmd("FAT1 cd SUB"), "");
  EXPECT_EQ(Cmd("FAT1 cd"), "/SUB\r\n");
  EXPECT_EQ(MaskListing(Cmd("FAT1 dir")).substr(0, 20), "Directory of /SUB\r\n-");
  EXPECT_EQ(Cmd("FAT1 cd NOPE"),
            ErrLine("chdir failed", 5, "Could not find the path") + Failed("FAT1 cd NOPE"));
  EXPECT_EQ(Cmd("FAT1 cd /ABCDEFGH"), "");
  EXPECT_EQ(Cmd("FAT1 cd"), "/ABCDEFGH\r\n");
  // "/ABCDEFGH/IJK" does not fit the 13-byte buffer with the library's margin.
  EXPECT_EQ(Cmd("FAT1 cd IJK"), "");
  const std::string noCore =
      ErrLine("getcwd failed", 17, "LFN working buffer could not be allocated");
  EXPECT_EQ(Cmd("FAT1 cd"), noCore + Failed("FAT1 cd"));
  EXPECT_EQ(Cmd("FAT1 dir"), noCore + Failed("FAT1 dir"));
  EXPECT_EQ(Cmd("FAT1 cd .."), "");
  EXPECT_EQ(Cmd("FAT1 cd"), "/ABCDEFGH\r\n");
  EXPECT_EQ(Cmd("FAT1 cd \"/\""), "");
  EXPECT_EQ(Cmd("FAT1 cd"), "/\r\n");
  EXPECT_EQ(Cmd("FAT1 cd \"SUB"), "reading directory name failed!\r\n" + Failed("FAT1 cd \"SUB"));
}

TEST_F(Fat1, LongNamesAreCutForReadsAndRefusedForChanges) {
  KnownTree t;
  Start(t.card);
  // Read: "ABCDEFGH.TXTjunk" is cut to the existing "ABCDEFGH.TXT".
  EXPECT_EQ(Cmd("FAT1 print ABCDEFGH.TXTjunk"), "long one\r\n\r\n");
  EXPECT_EQ(Cmd("FAT1 copy ABCDEFGH.TXTjunk C.TXT"), "");
  // Changes: the cut name would hit ABCDEFGH.TXT; nothing happens.
  EXPECT_EQ(Cmd("FAT1 delete ABCDEFGH.TXTjunk"),
            Usage("delete ABCDEFGH.TXTjunk", "delete fileName") +
                Failed("FAT1 delete ABCDEFGH.TXTjunk"));
  EXPECT_EQ(Cmd("FAT1 copy A.TXT ABCDEFGH.TXTjunk"),
            Usage("copy A.TXT ABCDEFGH.TXTjunk", "copy srcFileName dstFileName") +
                Failed("FAT1 copy A.TXT ABCDEFGH.TXTjunk"));
  EXPECT_EQ(Cmd("FAT1 rename A.TXT ABCDEFGH.TXTjunk"),
            Usage("rename A.TXT ABCDEFGH.TXTjunk", "rename srcFileName dstFileName") +
                Failed("FAT1 rename A.TXT ABCDEFGH.TXTjunk"));
  EXPECT_EQ(Cmd("FAT1 rename ABCDEFGH.TXTjunk Q.TXT"),
            Usage("rename ABCDEFGH.TXTjunk Q.TXT", "rename srcFileName dstFileName") +
                Failed("FAT1 rename ABCDEFGH.TXTjunk Q.TXT"));
  EXPECT_EQ(Cmd("FAT1 create ABCDEFGH.TXTjunk"),
            Usage("create ABCDEFGH.TXTjunk", "create fileName") +
                Failed("FAT1 create ABCDEFGH.TXTjunk"));
  EXPECT_EQ(Cmd("FAT1 mkdir ABCDEFGH.TXTjunk"),
            Usage("mkdir ABCDEFGH.TXTjunk", "mkdir directoryName") +
                Failed("FAT1 mkdir ABCDEFGH.TXTjunk"));
  EXPECT_EQ(t.card.Get("ABCDEFGH.TXT"), "long one\r\n");
  EXPECT_EQ(t.card.Get("C.TXT"), "long one\r\n");
  EXPECT_EQ(t.card.Tree().find("Q.TXT"), std::string::npos);
  ExpectClean(t.card);
}

TEST_F(Fat1, ChangingCommands) {
  KnownTree t;
  Start(t.card);
  EXPECT_EQ(Cmd("FAT1 create NEW.TXT"), "");
  EXPECT_EQ(Cmd("FAT1 create NEW.TXT"),
            ErrLine("creating new file failed", 8, "Access denied due to prohibited access") +
                Failed("FAT1 create NEW.TXT"));
  EXPECT_EQ(Cmd("FAT1 mkdir DIR2"), "");
  EXPECT_EQ(Cmd("FAT1 mkdir DIR2"),
            ErrLine("mkdir failed", 8, "Access denied due to prohibited access") +
                Failed("FAT1 mkdir DIR2"));
  EXPECT_EQ(Cmd("FAT1 copy A.TXT DIR2/A2.TXT"), "");
  EXPECT_EQ(Cmd("FAT1 copy \"A.TXT\" SUB/B.TXT"), ""); // onto an existing file: replaced
  EXPECT_EQ(Cmd("FAT1 copy EMPTY.BIN E2.BIN"), "");
  EXPECT_EQ(Cmd("FAT1 rename NEW.TXT REN.TXT"), "");
  EXPECT_EQ(Cmd("FAT1 rename REN.TXT A.TXT"),
            ErrLine("rename failed", 8, "Access denied due to prohibited access") +
                Failed("FAT1 rename REN.TXT A.TXT"));
  EXPECT_EQ(Cmd("FAT1 delete HEX16.BIN"), "");
  EXPECT_EQ(Cmd("FAT1 delete HEX16.BIN"), ErrLine("unlink failed", 4, "Could not find the file") +
                                              Failed("FAT1 delete HEX16.BIN"));
  EXPECT_EQ(Cmd("FAT1 delete "), ErrLine("unlink failed", 6, "The path name format is invalid") +
                                     Failed("FAT1 delete "));
  EXPECT_EQ(Cmd("FAT1 delete"), Failed("FAT1 delete")); // no blank: not a command of the group
  EXPECT_EQ(Cmd("FAT1 copy A.TXT"),
            Usage("copy A.TXT", "copy srcFileName dstFileName") + Failed("FAT1 copy A.TXT"));
  EXPECT_EQ(Cmd("FAT1 copy A.TXT  X.TXT"), // two blanks: the destination is empty
            ErrLine("open destination file failed", 6, "The path name format is invalid") +
                Failed("FAT1 copy A.TXT  X.TXT"));
  EXPECT_EQ(Cmd("FAT1 copy NOPE.TXT X.TXT"),
            ErrLine("open source file failed", 4, "Could not find the file") +
                Failed("FAT1 copy NOPE.TXT X.TXT"));
  EXPECT_EQ(Cmd("FAT1 print \"A\"\"B\""),
            ErrLine("open file failed", 6, "The path name format is invalid") + "\r\n" +
                Failed("FAT1 print \"A\"\"B\""));
  EXPECT_EQ(Cmd("FAT1 print \"A.TXT\""), "hello\r\n\r\n");

  bool found = false;
  EXPECT_EQ(t.card.Get("DIR2/A2.TXT", &found), "hello\r\n");
  EXPECT_TRUE(found);
  EXPECT_EQ(t.card.Get("SUB/B.TXT"), "hello\r\n");
  EXPECT_EQ(t.card.Get("E2.BIN", &found), "");
  EXPECT_TRUE(found);
  EXPECT_EQ(t.card.Get("REN.TXT", &found), "");
  EXPECT_TRUE(found);
  (void)t.card.Get("HEX16.BIN", &found);
  EXPECT_FALSE(found);
  ExpectClean(t.card);
}

// A line too long for the line buffer runs as its first 47 characters; the
// rest of it, up to and including its line end, is dropped: a command at its
// tail never runs.
TEST_F(Fat1, TheTailOfAnOverlongLineNeverRuns) {
  KnownTree t;
  t.card.Put("VICTIM.TXT", "still here\r\n");
  Start(t.card);
  const std::string head = "FAT1 dir " + std::string(38, 'A');
  // Typed at an operator's pace: the first part has run before the rest comes.
  board->Send(head);
  EXPECT_EQ(board->ReadThrough(kPrompt),
            "Directory of AAAAAAAAAAAA\r\n" +
                ErrLine("opendir failed", 6, "The path name format is invalid") +
                "PrintDir failed\r\n" + Failed(head) + kPrompt);
  board->Send("FAT1 delete VICTIM.TXT\r");
  // Nothing answers the tail: the next output is the next command's.
  EXPECT_EQ(Cmd("FAT1 print VICTIM.TXT"), "still here\r\n\r\n");
  EXPECT_EQ(t.card.Get("VICTIM.TXT"), "still here\r\n");
  ExpectClean(t.card);
}

TEST_F(Fat1, CopyOntoItselfKeepsTheContents) {
  KnownTree t;
  Start(t.card);
  for (const std::string dst : {"A.TXT", "a.txt", "./A.TXT", "SUB/../A.TXT", "/A.TXT"}) {
    const std::string line = "FAT1 copy A.TXT " + dst;
    EXPECT_EQ(Cmd(line), "source and destination are the same file\r\n" + Failed(line)) << dst;
  }
  EXPECT_EQ(Cmd("FAT1 cd SUB"), "");
  EXPECT_EQ(Cmd("FAT1 copy ../A.TXT /a.TXT"),
            "source and destination are the same file\r\n" + Failed("FAT1 copy ../A.TXT /a.TXT"));
  EXPECT_EQ(Cmd("FAT1 copy ../A.TXT A.TXT"), ""); // another directory: a real copy
  EXPECT_EQ(t.card.Get("A.TXT"), "hello\r\n");
  EXPECT_EQ(t.card.Get("SUB/A.TXT"), "hello\r\n");
  ExpectClean(t.card);
}

TEST_F(Fat1, PrintsAndHexDumps) {
  KnownTree t;
  Start(t.card);
  // A zero byte ends its 31-byte piece; printing goes on with the next piece.
  EXPECT_EQ(Cmd("FAT1 print ZERO.TXT"), "abcsecond piece\r\n");
  EXPECT_EQ(Cmd("FAT1 print EMPTY.BIN"), "\r\n");
  EXPECT_EQ(Cmd("FAT1 printhex EMPTY.BIN"), "");
  EXPECT_EQ(Cmd("FAT1 printhex HEX16.BIN"),
            "0x00000000: 30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46  0123456789ABCDEF\r\n");
  EXPECT_EQ(Cmd("FAT1 printhex HEX17.BIN"),
            "0x00000000: 30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46  0123456789ABCDEF\r\n"
            "0x00000010: 7F -- -- -- -- -- -- -- -- -- -- -- -- -- -- --  \x7f---------------\r\n");
  EXPECT_EQ(Cmd("FAT1 printhex NOPE"), ErrLine("open file failed", 4, "Could not find the file") +
                                           Failed("FAT1 printhex NOPE"));
}

void ExpectBenchmark(const std::string &out, bool firstRun);

std::string ImageSector(const std::string &path, uint64_t n) {
  std::ifstream f(path, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(n * 512));
  std::string s(512, '\0');
  f.read(s.data(), 512);
  return s;
}

std::string ExpectedDump(uint32_t n, const std::string &sector) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", n);
  std::string s = "dumping disk sector: 0x" + std::string(buf) + ", sector size 512";
  for (int line = 0; line < 32; line++) {
    std::snprintf(buf, sizeof buf, "\r\n0x%04X: ", line * 16);
    s += buf;
    std::string chars;
    for (int i = 0; i < 16; i++) {
      const auto c = static_cast<unsigned char>(sector[line * 16 + i]);
      std::snprintf(buf, sizeof buf, "%02X ", c);
      s += buf;
      chars += (c >= 0x20 && c <= 0x7F) ? static_cast<char>(c) : '.';
    }
    s += " " + chars;
  }
  return s + "\r\n";
}

TEST_F(Fat1, SectorDumpAndDiskReportRestartTheCardAndLeaveTheVolumeUsable) {
  KnownTree t;
  Start(t.card);
  const std::string dump0 = Cmd("FAT1 printsector 0");
  EXPECT_EQ(dump0, ExpectedDump(0, ImageSector(t.card.Path(), 0)));
  EXPECT_NE(dump0.find("\r\n0x01F0: "), std::string::npos);
  EXPECT_EQ(dump0.substr(dump0.size() - 2 - 17 - 6, 6), "55 AA ");
  EXPECT_EQ(Cmd("FAT1 printsector 31x"), ExpectedDump(31, ImageSector(t.card.Path(), 31)));
  const std::string beyond = std::to_string(64u * 2048u + 1000u);
  EXPECT_EQ(Cmd("FAT1 printsector " + beyond),
            ErrLine("disk_read failed", 1, "R/W Error") + Failed("FAT1 printsector " + beyond));
  EXPECT_EQ(Cmd("FAT1 printsector x"),
            Usage("printsector x", "printsector <number>") + Failed("FAT1 printsector x"));

  const std::string info = Cmd("FAT1 diskinfo");
  const std::regex report(
      "Card type    : SD1 \r\n"
      "Sector count : \\d+\r\n"
      "Sector size  : 512\r\n"
      "READ_BL_LEN  : \\d+\r\n"
      "High capacity: no\r\n"
      "High speed   : (yes|no)\r\n"
      "Low voltage  : (yes|no)\r\n"
      "Data widths  : 1 4 \r\n"
      "Operations   : BlockRead BlockWrite BlockErase (WriteProtect )?(I/O )?\r\n");
  EXPECT_TRUE(std::regex_match(info, report)) << info;

  // The volume is still served after both brought the card up anew.
  EXPECT_EQ(MaskListing(Cmd("FAT1 dir SUB")),
            "Directory of SUB\r\n----A DATE          8 B.TXT\r\n1 File(s), 8 bytes total\r\n0 "
            "Dir(s), N KBytes free\r\n");
  EXPECT_EQ(Cmd("FAT1 copy A.TXT COPY2.TXT"), "");
  ExpectBenchmark(Cmd("FAT1 benchmark"), true);
  EXPECT_EQ(t.card.Get("COPY2.TXT"), "hello\r\n");
  ExpectClean(t.card);
}

TEST_F(Fat1, DiskReportOfHighCapacityCard) {
  CardImage card(4200, "-F 32");
  Start(card);
  const std::string info = Cmd("FAT1 diskinfo");
  const std::regex report(
      "Card type    : SD1 \r\n"
      "Sector count : \\d{7,}\r\n"
      "Sector size  : 512\r\n"
      "READ_BL_LEN  : 512\r\n"
      "High capacity: yes\r\n"
      "High speed   : (yes|no)\r\n"
      "Low voltage  : (yes|no)\r\n"
      "Data widths  : 1 4 \r\n"
      "Operations   : BlockRead BlockWrite BlockErase (WriteProtect )?(I/O )?\r\n");
  EXPECT_TRUE(std::regex_match(info, report)) << info;
  EXPECT_EQ(Cmd("FAT1 mkdir HC"), "");
  EXPECT_EQ(Cmd("FAT1 copy HC/../X.TXT Y.TXT"),
            ErrLine("open source file failed", 4, "Could not find the file") +
                Failed("FAT1 copy HC/../X.TXT Y.TXT"));
  EXPECT_NE(card.Tree().find("::/HC/"), std::string::npos);
  ExpectClean(card);
}

/* "N ms for <what> (R kB/s)" with R = 100000 / N (0 for 0 ms). */
void ExpectRateLine(const std::string &line, const std::string &what) {
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(line, m, std::regex("(-?\\d+) ms for " + what + " \\((-?\\d+) kB/s\\)")))
      << line;
  const long ms = std::stol(m[1].str());
  const long rate = std::stol(m[2].str());
  EXPECT_GE(ms, 0);
  EXPECT_EQ(ms % 10, 0) << "the clock moves in 10 ms steps";
  EXPECT_EQ(rate, ms == 0 ? 0 : 100000 / ms);
}

std::vector<std::string> Lines(const std::string &s) {
  std::vector<std::string> v;
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t e = s.find("\r\n", pos);
    if (e == std::string::npos) {
      v.push_back(s.substr(pos));
      break;
    }
    v.push_back(s.substr(pos, e - pos));
    pos = e + 2;
  }
  return v;
}

void ExpectBenchmark(const std::string &out, bool firstRun) {
  std::vector<std::string> l = Lines(out);
  std::vector<std::string> head = {"Benchmark: write/copy/read a 100kB file:",
                                   "Delete existing benchmark files..."};
  if (firstRun) {
    head.push_back("ERROR: unlink failed: (4) Could not find the file");
    head.push_back("ERROR: unlink failed: (4) Could not find the file");
  }
  head.push_back("Create benchmark file...");
  ASSERT_EQ(l.size(), head.size() + 6) << out;
  for (size_t i = 0; i < head.size(); i++) {
    EXPECT_EQ(l[i], head[i]);
  }
  const size_t b = head.size();
  ExpectRateLine(l[b], "writing");
  EXPECT_EQ(l[b + 1], "Read 100kB benchmark file...");
  ExpectRateLine(l[b + 2], "reading");
  EXPECT_EQ(l[b + 3], "Copy 100kB file...");
  ExpectRateLine(l[b + 4], "copy");
  EXPECT_EQ(l[b + 5], "done!");
}

TEST_F(Fat1, BenchmarkTwiceThenTheShellStackHolds) {
  KnownTree t;
  Start(t.card);
  ExpectBenchmark(Cmd("FAT1 benchmark"), true);
  ExpectBenchmark(Cmd("FAT1 benchmark"), false);
  std::string bench;
  for (int i = 0; i < 10240; i++)
    bench += "benchmark ";
  EXPECT_EQ(t.card.Get("BENCH.TXT"), bench);
  EXPECT_EQ(t.card.Get("COPY.TXT"), bench);
  ExpectClean(t.card);

  // The heaviest commands on the shell task's stack, then its stack report.
  (void)Cmd("FAT1 copy A.TXT C.TXT");
  (void)Cmd("FAT1 printsector 0");
  (void)Cmd("FAT1 dir");
  (void)Cmd("FAT1 diskinfo");
  const std::string tasks = Cmd("FRTOS1 tasklist");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(tasks, m, std::regex(R"(\n[^\r\n]*Shell[^\r\n]* (\d+) B?\s*\r\n)")))
      << tasks;
  EXPECT_GT(std::stoul(m[1].str()), 0u) << tasks;
  EXPECT_EQ(Cmd("FAT1 cd"), "/\r\n"); // still alive: the overflow hook would have halted it
}

TEST_F(Fat1, CopyOntoAFullCard) {
  CardImage card(8);
  card.Put("SRC.BIN", std::string(40000, 's'));
  // Fill the card but for a few clusters.
  const std::string mdir = e2e::RunTool("mdir -i " + card.Path() + " ::/");
  std::smatch fm;
  ASSERT_TRUE(std::regex_search(mdir, fm, std::regex(R"(([\d ]+) bytes free)")));
  std::string digits;
  for (char c : fm[1].str()) {
    if (c != ' ')
      digits += c;
  }
  const uint64_t freeBytes = std::stoull(digits);
  card.Put("FILL.BIN", std::string(freeBytes - 8192, 'f'));
  Start(card);
  EXPECT_EQ(Cmd("FAT1 copy SRC.BIN DST.BIN"), "failed writing destination file, or disk full\r\n" +
                                                  Failed("FAT1 copy SRC.BIN DST.BIN"));
  bool found = false;
  const std::string part = card.Get("DST.BIN", &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(part, std::string(part.size(), 's')); // a partial copy stays, intact as far as it goes
  EXPECT_EQ(card.Get("SRC.BIN"), std::string(40000, 's'));
  ExpectClean(card);
}

} // namespace
