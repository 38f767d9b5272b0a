#include "fat1_card.h"

#include "sim_harness.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

std::string RunTool(const std::string &command, int *status) {
  const std::string full = "MTOOLS_SKIP_CHECK=1 " + command + " 2>&1";
  FILE *p = popen(full.c_str(), "r");
  if (p == nullptr) {
    throw std::runtime_error("cannot run " + command);
  }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
    out.append(buf, n);
  }
  const int rc = pclose(p);
  if (status != nullptr) {
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  return out;
}

std::string FileBytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string ChangedSectors(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return "the sizes differ";
  }
  std::string list;
  size_t n = 0;
  for (size_t off = 0; off < a.size(); off += 512) {
    if (a.substr(off, 512) != b.substr(off, 512) && n++ < 8) {
      list += " " + std::to_string(off / 512);
    }
  }
  return n == 0 ? "" : std::to_string(n) + " sectors differ:" + list;
}

CardImage::CardImage(uint64_t sizeMiB, const std::string &mkfsOptions) {
  char tmpl[] = "/tmp/fat1-card-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  dir_ = tmpl;
  path_ = dir_ + "/card.img";
  int st = 0;
  const std::string out = RunTool("truncate -s " + std::to_string(sizeMiB) + "M " + Quote(path_) +
                                      " && mkfs.fat " + mkfsOptions + " " + Quote(path_),
                                  &st);
  if (st != 0) {
    throw std::runtime_error("mkfs.fat failed: " + out);
  }
}

CardImage::~CardImage() {
  if (std::getenv("FAT1_E2E_KEEP") == nullptr) {
    std::remove(path_.c_str());
    std::remove((dir_ + "/put").c_str());
    std::remove((dir_ + "/get").c_str());
    rmdir(dir_.c_str());
  }
}

void CardImage::Patch(size_t at, const std::string &bytes) {
  std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(at));
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string CardImage::Mtools(const std::string &args, int *status) {
  return RunTool(args, status);
}

void CardImage::Mkdir(const std::string &dir) {
  int st = 0;
  const std::string out = Mtools("mmd -i " + Quote(path_) + " " + Quote("::" + dir), &st);
  if (st != 0) {
    throw std::runtime_error("mmd failed: " + out);
  }
}

void CardImage::Put(const std::string &name, const std::string &contents) {
  const std::string local = dir_ + "/put";
  {
    std::ofstream f(local, std::ios::binary | std::ios::trunc);
    f << contents;
  }
  int st = 0;
  const std::string out =
      Mtools("mcopy -o -i " + Quote(path_) + " " + Quote(local) + " " + Quote("::" + name), &st);
  if (st != 0) {
    throw std::runtime_error("mcopy failed: " + out);
  }
}

std::string CardImage::Get(const std::string &name, bool *found) {
  const std::string local = dir_ + "/get";
  std::remove(local.c_str());
  int st = 0;
  (void)Mtools("mcopy -n -i " + Quote(path_) + " " + Quote("::" + name) + " " + Quote(local), &st);
  if (found != nullptr) {
    *found = st == 0;
  }
  std::ifstream f(local, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string CardImage::Tree() { return Mtools("mdir -b -/ -i " + Quote(path_) + " ::/"); }

bool CardImage::Clean(std::string *report) {
  int st = 0;
  const std::string out = RunTool("fsck.fat -n " + Quote(path_), &st);
  if (report != nullptr) {
    *report = out;
  }
  return st == 0 && out.find("differences between boot sector and its backup") == std::string::npos;
}

} // namespace e2e
