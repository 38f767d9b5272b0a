// Real peers as judges: mkfs.fat makes volumes, fsck.fat checks them, mtools
// lists and reads them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace fattest {

// Runs a shell command; returns its exit status and (optionally) its output.
int run(const std::string &cmd, std::string *out = nullptr, bool merge_stderr = true);
std::string quote(const std::string &s);

// A fresh scratch directory for one test, removed by the destructor.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
  std::string dir_;
};

// mkfs.fat on a new image of `kib` KiB; `opts` are extra options (-F 16, ...).
bool mkfs_fat(const std::string &image, uint64_t kib, const std::string &opts = "");

struct FsckResult {
  int status = -1;
  std::string output;
  bool clean() const { return status == 0; }
  // Clusters in use and in total from the summary line; false if absent.
  bool clusters(unsigned *used, unsigned *total) const;
};
// fsck.fat -n (never repairs). `offset` is the volume's byte offset.
FsckResult fsck_fat(const std::string &image, uint64_t offset = 0);

// The whole tree as mtools sees it: "/SUB/" for directories (empty content),
// "/SUB/F.TXT" with the file's bytes.
using Tree = std::map<std::string, std::string>;
Tree mtools_tree(const std::string &image, uint64_t offset = 0);
std::string mtools_image(const std::string &image, uint64_t offset); // "-i img@@off"
std::string mtools_label(const std::string &image, uint64_t offset = 0);

} // namespace fattest
