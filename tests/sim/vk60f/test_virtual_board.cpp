/* The virtual K60F running the board's flash image: what only it can show
   (the part's fault capture from the frame the core stacked, the refusal of
   an image that would lock the part, the SD driver against the strict
   controller: a data error on the 4-bit bus, a controller that never leaves
   its reset, SDHC1 against the contract table). The shell and FAT suites run
   against it as well, under both readings of the controller's watermark
   (tests/sim/vk60f/run.sh). */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "BuildTree.h"
#include "fat1_card.h"
#include "Image.h"
#include "sim_harness.h"
#include "transcripts.h"

namespace {

using e2e::SimBoard;

std::string ImagePath() { return sim::K60fImage(); }

class VirtualBoard : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(access(ImagePath().c_str(), R_OK), 0)
        << "no K60F image at " << ImagePath() << " (tests/sim/vk60f/run.sh builds it)";
  }
};

/* The image's bytes, its loadable segments, the file offset of a flash
   address in them, and a copy written to a temporary file. */
std::vector<char> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

struct Segment {
  size_t offset;    // in the file
  uint32_t address; // where it loads
  uint32_t size;    // its bytes in the file
};

std::vector<Segment> LoadSegments(const std::vector<char> &elf) {
  uint32_t phoff = 0;
  uint16_t phentsize = 0, phnum = 0;
  std::memcpy(&phoff, &elf[28], 4);
  std::memcpy(&phentsize, &elf[42], 2);
  std::memcpy(&phnum, &elf[44], 2);
  std::vector<Segment> segments;
  for (unsigned i = 0; i < phnum; ++i) {
    uint32_t ph[8];
    std::memcpy(ph, &elf[phoff + i * phentsize], sizeof ph);
    if (ph[0] == 1)
      segments.push_back({ph[1], ph[3], ph[4]});
  }
  return segments;
}

size_t FlashOffset(const std::vector<char> &elf, uint32_t address) {
  for (const Segment &s : LoadSegments(elf))
    if (s.address <= address && address < s.address + s.size)
      return s.offset + (address - s.address);
  return 0;
}

/* The end of the last loadable segment's bytes in the file. */
size_t SegmentsEnd(const std::vector<char> &elf) {
  size_t end = 0;
  for (const Segment &s : LoadSegments(elf))
    end = std::max<size_t>(end, s.offset + s.size);
  return end;
}

class TempImage {
public:
  explicit TempImage(const std::vector<char> &bytes) {
    char p[] = "/tmp/orvanel-vk60f-imageXXXXXX";
    const int fd = mkstemp(p);
    if (fd >= 0) {
      (void)!write(fd, bytes.data(), bytes.size());
      close(fd);
    }
    path_ = p;
  }
  ~TempImage() { unlink(path_.c_str()); }
  const std::string &Path() const { return path_; }

private:
  std::string path_;
};

void PutWord(std::vector<char> &elf, size_t at, uint32_t v) { std::memcpy(&elf[at], &v, 4); }

/* The task faults; HF1 records the frame the core stacked and stops at its
   breakpoint; the board shows the values, halts, and a reset restarts it. */
TEST_F(VirtualBoard, TaskFaultIsCapturedFromTheStackedFrame) {
  vk60f::Image image;
  std::string error;
  ASSERT_TRUE(vk60f::LoadImage(ImagePath(), &image, &error)) << error;
  const struct {
    const char *command;
    const char *cause;
    const char *cfsr;
    const char *bfar;
  } cases[] = {
      // precise bus error, address valid
      {"fault", "precise data bus error at 0x50000000", "0x00008200", "0x50000000"},
      {"fault undefined", "undefined instruction", "0x00010000", "0x00000000"},
      {"fault divide", "division by zero", "0x02000000", "0x00000000"},
  };
  for (const auto &f : cases) {
    SCOPED_TRACE(f.command);
    SimBoard b(SimBoard::Config{{"--no-card"}, true});
    ASSERT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
    EXPECT_EQ(b.Control(f.command, "orvanel-sim: hard fault"),
              std::string("orvanel-sim: hard fault (") + f.cause +
                  "): the board halted; captured values:");
    // A task: its pc is an instruction of the image's code; thread mode,
    // Thumb, no exception number in the stacked xPSR.
    const std::string pc = b.Control("", "  stacked_pc");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(pc, m, std::regex("  stacked_pc    0x([0-9A-F]{8})(  .+)?"))) << pc;
    const uint32_t at = uint32_t(std::stoul(m[1], nullptr, 16));
    EXPECT_GT(at, 0x410u);
    EXPECT_LT(at, 0x100000u);
    const std::string psr = b.Control("", "  stacked_psr");
    EXPECT_TRUE(std::regex_match(psr, std::regex("  stacked_psr   0x[0-9A-F]1000000"))) << psr;
    EXPECT_EQ(b.Control("", "  _CFSR"), std::string("  _CFSR         ") + f.cfsr);
    EXPECT_EQ(b.Control("", "  _HFSR"), "  _HFSR         0x40000000"); // forced
    EXPECT_EQ(b.Control("", "  _BFAR"), std::string("  _BFAR         ") + f.bfar);
    // Halted: the pins still read, the kernel's tick does not.
    EXPECT_EQ(
        b.Control("leds", "leds at tick").rfind("leds at tick ? (processor not answering)", 0), 0U);
    b.ControlNoWait("reset");
    ASSERT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
    b.Send("CLS1 help\r");
    EXPECT_EQ(b.Read(e2e::kCls1Help.size() + e2e::kPrompt.size()), e2e::kCls1Help + e2e::kPrompt);
    b.ControlNoWait("quit");
    EXPECT_EQ(b.WaitExit(), 0);
  }
}

/* Images that are not for the K60F, or whose flash configuration field
   would secure the part with mass erase disabled, never run: one line naming
   what marks them, exit 1, nothing on the serial line. */
TEST_F(VirtualBoard, ImageForAnotherBoardOrThatWouldLockThePartIsRefused) {
  const std::vector<char> k60f = ReadFile(ImagePath());
  const size_t vectors = FlashOffset(k60f, 0);
  ASSERT_NE(vectors, 0u);
  const size_t fsec = FlashOffset(k60f, vk60f::kFsec);
  ASSERT_NE(fsec, 0u);
  struct Case {
    const char *what;
    std::vector<char> image;
    const char *message;
  };
  std::vector<Case> cases;
  // Linked for another board: one .text from 0 over the field at 0x400.
  cases.push_back({"linked for another board", ReadFile((sim::ProgramDir() / "vk60f_other_board.elf").string()),
                   "not an image for the K60F (linked for another board?): its section .text "
                   "(0x00000000.."});
  // A stack at the top of another part's larger SRAM.
  cases.push_back({"stack outside the SRAM", k60f,
                   "its initial stack pointer 0x20400000 (vector 0) is not in the part's SRAM"});
  PutWord(cases.back().image, vectors, 0x20400000);
  // A reset entry in ARM state, and one inside the flash configuration field.
  cases.push_back({"ARM reset entry", k60f, "its reset vector 0x00001000 is not a Thumb address"});
  PutWord(cases.back().image, vectors + 4, 0x1000);
  cases.push_back({"reset entry in the field", k60f, "its reset vector 0x00000405 is not"});
  PutWord(cases.back().image, vectors + 4, 0x405);
  // Cut inside its code: the segment is incomplete.
  cases.push_back({"cut inside a segment",
                   std::vector<char>(k60f.begin(), k60f.begin() + long(SegmentsEnd(k60f) - 100)),
                   "truncated segment at 0x"});
  // Secured, mass erase disabled.
  cases.push_back({"would lock the part", k60f,
                   "FSEC 0xE3 secures the part with mass erase disabled"});
  cases.back().image[fsec] = char(0xE3);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempImage image(c.image);
    SimBoard b(SimBoard::Config{{"--no-card", "--image=" + image.Path()}, false});
    EXPECT_EQ(b.WaitExit(), 1);
    EXPECT_NE(b.Stderr().find(c.message), std::string::npos) << b.Stderr();
    EXPECT_EQ(b.Pending(), "");
  }
}

/* An image without the symbols the board reads runs, and says at load what
   it lacks and which answers lose what: stripped of its section headers,
   cut short after its code, or missing a few names. */
TEST_F(VirtualBoard, ImageWithoutTheSymbolsTheBoardReadsRunsAndSaysWhatIsMissing) {
  const std::vector<char> k60f = ReadFile(ImagePath());
  std::vector<char> stripped = k60f;
  PutWord(stripped, 32, 0);                        // e_shoff
  std::memset(&stripped[48], 0, 4);                // e_shnum, e_shstrndx
  std::vector<char> renamed = k60f;                // the tick's and one capture's name changed
  for (const std::string name : {"FRTOS1_TickCountAddress", "stacked_pc"}) {
    // In the symbols' string table (and in the debugging information's).
    const std::string needle = std::string(1, '\0') + name + '\0';
    int found = 0;
    for (auto at = renamed.begin();
         (at = std::search(at, renamed.end(), needle.begin(), needle.end())) != renamed.end();
         ++at, ++found)
      at[1] = 'X';
    ASSERT_GT(found, 0) << name;
  }
  const struct {
    const char *what;
    std::vector<char> image;
    std::vector<std::string> lines;
    bool tick;
  } cases[] = {
      {"stripped", stripped,
       {"orvanel-sim: the image has no symbol table (stripped?): the leds answer shows the "
        "kernel's tick as ?; the uart answer shows the rings' counts as 0; --exit-at-eof cannot "
        "see the shell look for input, so it never ends the board; a fault report shows 0 for "
        "those captured values"},
       false},
      {"cut after its code", std::vector<char>(k60f.begin(), k60f.begin() + long(SegmentsEnd(k60f))),
       {"orvanel-sim: the image is cut short (the file ends before its section headers), so it "
        "has no symbols: the leds answer shows the kernel's tick as ?; the uart answer shows the "
        "rings' counts as 0; --exit-at-eof cannot see the shell look for input, so it never ends "
        "the board; a fault report shows 0 for those captured values"},
       false},
      {"names changed", renamed,
       {"orvanel-sim: the image lacks FRTOS1_TickCountAddress: the leds answer shows the kernel's "
        "tick as ?",
        "orvanel-sim: the image lacks stacked_pc: a fault report shows 0 for those captured values"},
       false},
      {"complete", k60f, {}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempImage image(c.image);
    SimBoard b(SimBoard::Config{{"--no-card", "--image=" + image.Path()}, true});
    // It runs as flashed.
    ASSERT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
    for (const std::string &line : c.lines)
      EXPECT_EQ(b.Control("", line.substr(0, 40)), line);
    const std::string leds = b.Control("leds", "leds at tick");
    EXPECT_EQ(leds.rfind("leds at tick ?", 0) == 0, !c.tick) << leds;
    b.ControlNoWait("quit");
    EXPECT_EQ(b.WaitExit(), 0);
    if (c.lines.empty()) {
      EXPECT_EQ(b.Stderr().find("the image"), std::string::npos) << b.Stderr();
    }
  }
}

/* A board on a card holding A.TXT, past its start-up and the mount. */
class VirtualBoardCard : public VirtualBoard {
protected:
  void Start(std::vector<std::string> env = {}) {
    card.Put("A.TXT", "hello\r\n");
    board = std::make_unique<SimBoard>(
        SimBoard::Config{{"--card", card.Path()}, true, env});
    ASSERT_EQ(board->ReadThrough(e2e::kPrompt), e2e::kStartup);
    if (env.empty()) {
      const std::string mounted = "File System mounted\r\n";
      ASSERT_EQ(board->ReadThrough(mounted), mounted);
    }
  }
  /* Output of one command line, without the prompt that ends it. */
  std::string Cmd(const std::string &line) { return board->Command(line); }
  void Quit() {
    board->ControlNoWait("quit");
    EXPECT_EQ(board->WaitExit(), 0);
  }
  e2e::CardImage card{64};
  std::unique_ptr<SimBoard> board;
};

/* One damaged block on the 4-bit bus: the controller's data-line reset
   clears its bus width, which the driver puts back, so the command that met
   the error fails and the next ones read the card. */
TEST_F(VirtualBoardCard, ReadsWorkAfterOneDamagedBlockOnTheFourBitBus) {
  Start();
  const std::string listing = Cmd("FAT1 dir");
  ASSERT_NE(listing.find("A.TXT"), std::string::npos) << listing;
  EXPECT_EQ(board->Control("sd crc", "orvanel-sim: sd fault"), "orvanel-sim: sd fault armed: crc");
  const std::string failed = Cmd("FAT1 print A.TXT");
  EXPECT_NE(failed.find("A hard error occurred in the low level disk I/O layer"),
            std::string::npos)
      << failed;
  EXPECT_EQ(Cmd("FAT1 print A.TXT"), "hello\r\n\r\n");
  EXPECT_EQ(Cmd("FAT1 print A.TXT"), "hello\r\n\r\n");
  EXPECT_EQ(Cmd("FAT1 dir"), listing);
  Quit();
}

/* A controller whose reset, initialisation clocks or SD clock never settle:
   the driver's wait runs out and the failure reaches the shell as an error
   of the drive; the board goes on. */
TEST_F(VirtualBoardCard, ControllerThatNeverSettlesFailsTheDrive) {
  for (const char *hold : {"rsta", "inita", "sdstb"}) {
    SCOPED_TRACE(hold);
    Start({std::string("ORVANEL_VK60F_SDHC_HOLD=") + hold});
    const std::string out = Cmd("FAT1 dir");
    EXPECT_NE(out.find("The physical drive cannot work"), std::string::npos) << out;
    EXPECT_EQ(out.find("A.TXT"), std::string::npos) << out;
    board->Send("CLS1 help\r");
    EXPECT_EQ(board->Read(e2e::kCls1Help.size() + e2e::kPrompt.size()),
              e2e::kCls1Help + e2e::kPrompt);
    Quit();
  }
}

/* The K60F's SDHC1 meets the contract table every board's SDHC1 meets: a
   test image of the K60F build (tests/k60f/images) runs it on the virtual
   board over a card and names each case that failed. */
TEST_F(VirtualBoard, SdhcMeetsTheContractTable) {
  const std::filesystem::path image = std::filesystem::path(ImagePath()).parent_path() / ".." /
                                      ".." / "tests" / "k60f" / "images" / "k60f_sdhc.elf";
  ASSERT_EQ(access(image.c_str(), R_OK), 0)
      << "no test image at " << image << " (tests/sim/vk60f/run.sh builds it)";
  e2e::CardImage card{8};
  SimBoard b(SimBoard::Config{{"--card", card.Path(), "--image=" + image.string()}, true});
  EXPECT_EQ(b.ReadThrough(" sdhc\r\n"), "PASS sdhc\r\n");
  b.ControlNoWait("quit");
  EXPECT_EQ(b.WaitExit(), 0);
}

/* An image path that names a folder: one line, exit 1 (no uncaught
   exception), nothing on the serial line. */
TEST_F(VirtualBoard, ImageThatIsAFolderIsRefused) {
  char dir[] = "/tmp/orvanel-vk60f-folderXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  SimBoard b(SimBoard::Config{{"--no-card", "--image", dir}, false});
  EXPECT_EQ(b.WaitExit(), 1);
  EXPECT_EQ(b.Stderr(), std::string("orvanel-vk60f: ") + dir + " is a folder, not an ELF image\n");
  EXPECT_EQ(b.Pending(), "");
  rmdir(dir);
}

/* The virtual K60F declares what it cannot do, for the suites to skip. */
TEST_F(VirtualBoard, DeclaresWhatItCannotDo) {
  SimBoard b(SimBoard::Config{{"--capabilities"}, false});
  EXPECT_EQ(b.WaitExit(), 0);
  EXPECT_EQ(b.Pending().rfind("ring-drops: the K60F image's serial driver keeps no count", 0), 0U)
      << b.Pending();
  EXPECT_EQ(e2e::BoardLacks("ring-drops").rfind("orvanel-vk60f cannot: the K60F image's", 0), 0U);
  EXPECT_EQ(e2e::BoardLacks("anything else"), "");
}

} // namespace
