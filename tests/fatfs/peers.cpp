/*
 * Drives mkfs.fat, fsck.fat and mtools through the shell, with run as the single gateway and quote
 * guarding the paths. Volumes inside a partition are reached by byte offset: fsck_fat cuts the
 * volume out into a copy, while the mtools calls pass the offset along with the image name.
 */
#include "peers.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fattest {

std::string quote(const std::string &s) {
  std::string r = "'";
  for (char c : s) {
    // A single quote cannot be escaped inside single quotes, so the string is closed, given \' and
    // reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      r += "'\\''";
    else
      r += c;
  }
  return r + "'";
}

int run(const std::string &cmd, std::string *out, bool merge_stderr) {
  // The variables bind to the first command in cmd and the redirection to the last, so an mtools
  // call should be a single command.
  const std::string full =
      "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 " + cmd + (merge_stderr ? " 2>&1" : " 2>/dev/null");
  FILE *p = ::popen(full.c_str(), "r");
  if (!p)
    return -1;
  std::string data;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    data.append(buf, n);
  const int st = ::pclose(p);
  if (out)
    *out = data;
  // A command ended by a signal has no exit status and gives -1, as a failed popen does.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

ScratchDir::ScratchDir() {
  const char *base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base ? base : "/tmp") + "/fattest.XXXXXX";
  if (!::mkdtemp(tmpl.data()))
    throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
}
ScratchDir::~ScratchDir() { run("rm -rf " + quote(dir_)); }

bool mkfs_fat(const std::string &image, uint64_t kib, const std::string &opts) {
  std::string out;
  // mkfs.fat -C refuses an existing file, hence the rm first.
  const int st = run("rm -f " + quote(image) + " && mkfs.fat " + opts + " -C " + quote(image) +
                         " " + std::to_string(kib),
                     &out);
  return st == 0;
}

FsckResult fsck_fat(const std::string &image, uint64_t offset) {
  FsckResult r;
  std::string img = image;
  if (offset) {
    // fsck.fat has no offset option: check a copy of the volume.
    img = image + ".vol";
    // dd skips whole sectors, so offset must be a multiple of 512: 32256 becomes skip=63.
    run("dd if=" + quote(image) + " of=" + quote(img) +
        " bs=512 skip=" + std::to_string(offset / 512) + " status=none");
  }
  r.status = run("fsck.fat -n " + quote(img), &r.output);
  if (offset)
    run("rm -f " + quote(img));
  return r;
}

bool FsckResult::clusters(unsigned *used, unsigned *total) const {
  const size_t at = output.find(" files, ");
  // From "3 files, 5/1000 clusters" this takes used 5 and total 1000.
  return at != std::string::npos &&
         std::sscanf(output.c_str() + at, " files, %u/%u clusters", used, total) == 2;
}

std::string mtools_image(const std::string &image, uint64_t offset) {
  return "-i " + quote(offset ? image + "@@" + std::to_string(offset) : image);
}

Tree mtools_tree(const std::string &image, uint64_t offset) {
  Tree t;
  std::string out;
  const std::string img = mtools_image(image, offset);
  if (run("mdir -/ -b -a " + img + " ::", &out) != 0)
    return t;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string::npos)
      nl = out.size();
    std::string line = out.substr(pos, nl - pos);
    pos = nl + 1;
    // stderr is merged into the listing, so lines that are not paths are passed over.
    if (line.rfind("::", 0) != 0)
      continue;
    std::string path = line.substr(2);
    if (!path.empty() && path.back() == '/') {
      t[path] = "";
    } else {
      std::string data;
      // Here stderr is left out, or messages would end up among the file's bytes.
      run("mcopy -n " + img + " " + quote("::" + path) + " -", &data, false);
      t[path] = data;
    }
  }
  return t;
}

std::string mtools_label(const std::string &image, uint64_t offset) {
  std::string out;
  run("mlabel -s " + mtools_image(image, offset) + " ::", &out);
  return out;
}

} // namespace fattest
