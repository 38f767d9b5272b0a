// Shared helpers of the FAT library tests: a mounted RAM volume made by
// mkfs.fat or f_mkfs, file helpers, and the volume tree as the library sees it.
#pragma once

#include "peers.h"
#include "testdisk.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace fattest {

// A table case's name for gtest: `what` with each character that is no
// letter or digit as '_'.
inline std::string CaseName(const char *what) {
  std::string n;
  for (const char *p = what; *p; p++)
    n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

const char *fr_name(FRESULT r);

// Reads a whole file through the library; FR_OK or the first failure.
FRESULT read_file(const char *path, std::string *data);
// Creates (or overwrites) a file with `data` in pieces of `chunk` bytes.
FRESULT write_file(const char *path, const std::string &data, UINT chunk = 4096);
// Names of a directory's listing, with sizes: "NAME" -> FILINFO.
std::vector<FILINFO> list_dir(const char *path, FRESULT *res = nullptr);
// The whole tree through the library, in the same form as mtools_tree.
Tree library_tree();

// Deterministic test data.
std::string pattern(size_t n, unsigned seed = 1);

// Fixture: a RAM medium on drive 0, a registered volume, and a scratch
// directory for image files.
class FatFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Medium from mkfs.fat (`opts` e.g. "-F 16"), image kept at img_path.
  void make_peer_volume(uint64_t kib, const std::string &opts = "");
  // Blank medium of `sectors`, formatted by f_mkfs.
  void make_own_volume(DWORD sectors, BYTE sfd = 1, UINT au = 0);
  // Mount (registers with opt 1) and expect success.
  void mount();
  void unmount();
  // Writes the medium to img_path and asks fsck.fat; returns its verdict.
  FsckResult fsck();
  Tree peer_tree();

  ScratchDir scratch;
  std::string img_path;
  uint64_t vol_offset = 0;
  std::unique_ptr<RamDevice> dev;
  FATFS fs{};
};

} // namespace fattest
