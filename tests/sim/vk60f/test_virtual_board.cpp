/* The virtual K60F running the board's flash image: what only it can show
   (the part's fault capture from the frame the core stacked, the refusal of
   an image that would lock the part). The shell and FAT suites run against
   it as well (tests/sim/vk60f/run.sh). */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "Image.h"
#include "sim_harness.h"
#include "transcripts.h"

namespace {

using e2e::SimBoard;

std::string ImagePath() {
  const char *env = std::getenv("ORVANEL_K60F_IMAGE");
  return env != nullptr && *env != '\0' ? env : VK60F_DEFAULT_IMAGE;
}

class VirtualBoard : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(access(ImagePath().c_str(), R_OK), 0)
        << "no K60F image at " << ImagePath() << " (tests/sim/vk60f/run.sh builds it)";
  }
};

/* The task faults; HF1 records the frame the core stacked and stops at its
   breakpoint; the board shows the values, halts, and a reset restarts it. */
TEST_F(VirtualBoard, TaskFaultIsCapturedFromTheStackedFrame) {
  vk60f::Image image;
  std::string error;
  ASSERT_TRUE(vk60f::LoadImage(ImagePath(), &image, &error)) << error;
  const struct {
    const char *command;
    const char *cfsr;
    const char *bfar;
  } cases[] = {
      {"fault", "0x00008200", "0x50000000"},           // precise bus error, address valid
      {"fault undefined", "0x00010000", "0x00000000"}, // undefined instruction
      {"fault divide", "0x02000000", "0x00000000"},    // division by zero
  };
  for (const auto &f : cases) {
    SCOPED_TRACE(f.command);
    SimBoard b(SimBoard::Config{{"--no-card"}, true});
    ASSERT_EQ(b.Read(e2e::kStartup.size()), e2e::kStartup);
    EXPECT_EQ(b.Control(f.command, "orvanel-sim: hard fault"),
              "orvanel-sim: hard fault: the board halted; captured values:");
    // A task: its pc is an instruction of the image's code; thread mode,
    // Thumb, no exception number in the stacked xPSR.
    const std::string pc = b.Control("", "  stacked_pc");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(pc, m, std::regex("  stacked_pc    0x([0-9A-F]{8})"))) << pc;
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

/* An image whose flash configuration field would secure the part with mass
   erase disabled never runs: one line, exit 1, nothing on the serial line. */
TEST_F(VirtualBoard, ImageThatWouldLockThePartIsRefused) {
  std::ifstream in(ImagePath(), std::ios::binary);
  std::vector<char> elf((std::istreambuf_iterator<char>(in)), {});
  // The file offset of flash address 0x40C: from the loadable segment that holds it.
  uint32_t phoff = 0;
  uint16_t phentsize = 0, phnum = 0;
  std::memcpy(&phoff, &elf[28], 4);
  std::memcpy(&phentsize, &elf[42], 2);
  std::memcpy(&phnum, &elf[44], 2);
  size_t fsecAt = 0;
  for (unsigned i = 0; i < phnum; ++i) {
    uint32_t ph[8];
    std::memcpy(ph, &elf[phoff + i * phentsize], sizeof ph);
    if (ph[0] == 1 && ph[3] <= vk60f::kFsec && vk60f::kFsec < ph[3] + ph[4])
      fsecAt = ph[1] + (vk60f::kFsec - ph[3]);
  }
  ASSERT_NE(fsecAt, 0u);
  elf[fsecAt] = char(0xE3); // secured, mass erase disabled
  char path[] = "/tmp/orvanel-vk60f-lockedXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, elf.data(), elf.size()), ssize_t(elf.size()));
  close(fd);
  SimBoard b(SimBoard::Config{{"--no-card", std::string("--image=") + path}, false});
  EXPECT_EQ(b.WaitExit(), 1);
  EXPECT_NE(b.Stderr().find("FSEC 0xE3 secures the part with mass erase disabled"),
            std::string::npos)
      << b.Stderr();
  EXPECT_EQ(b.Pending(), "");
  unlink(path);
}

} // namespace
