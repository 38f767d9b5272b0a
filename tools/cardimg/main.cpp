// orvanel-cardimg: make and check card images for the simulated board.
//   orvanel-cardimg format IMAGE SIZE [--fat12|--fat16|--fat32] [--partition] [--force]
//   orvanel-cardimg check IMAGE
#include "cardimg.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kUsage =
    "usage: orvanel-cardimg format IMAGE SIZE [--fat12|--fat16|--fat32] [--partition] [--force]\n"
    "       orvanel-cardimg check IMAGE\n"
    "Makes and checks SD card images for the boards (--card FILE).\n"
    "  format  creates IMAGE, SIZE bytes long, and formats it as one FAT volume:\n"
    "          the type by the size, or the one asked for; --partition puts the\n"
    "          volume in a partition behind a partition table, as on a card from a\n"
    "          shop. SIZE in bytes, or with a K, M or G suffix (powers of 1024).\n"
    "          An existing IMAGE is replaced only with --force (and only once the\n"
    "          new one is made).\n"
    "  check   mounts IMAGE, reads every directory and file and prints a report\n"
    "          (type, where the volume starts, clusters, files, directories, free\n"
    "          space) and the image as mtools takes it (-i IMAGE@@OFFSET); exit\n"
    "          status 1 when something could not be read.\n"
    "  --help     this text\n"
    "  --version  the tool's version\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// "64M" -> 67108864; 0 on a malformed size.
uint64_t parse_size(const char *s) {
  char *end = nullptr;
  const unsigned long long v = std::strtoull(s, &end, 10);
  // No digits at all, as in "M".
  if (end == s)
    return 0;
  uint64_t mul = 1;
  if (*end == 'K' || *end == 'k')
    mul = 1ull << 10;
  else if (*end == 'M' || *end == 'm')
    mul = 1ull << 20;
  else if (*end == 'G' || *end == 'g')
    mul = 1ull << 30;
  else if (*end)
    return 0;
  // Nothing may follow the suffix, so "64MB" is refused.
  if (mul != 1 && end[1])
    return 0;
  // Checked by division before multiplying, as the product could wrap to a small, plausible size:
  // "17179869184G" would be exactly 2^64 and come out as 0.
  if (v > (~0ull) / mul)
    return 0;
  return v * mul;
}

int refuse_existing(const char *path) {
  std::fprintf(stderr, "orvanel-cardimg: %s exists: format replaces an image only with --force\n",
               path);
  return 1;
}

// Formats a new image beside `path` and puts it in place: over an existing
// one only with `force`, and never before it is made, so a failed format
// leaves what was there.
int format_image(const char *path, uint64_t bytes, int type, int part, bool force) {
  std::string tmp = std::string(path) + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    std::fprintf(stderr, "orvanel-cardimg: cannot create %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  const mode_t mask = umask(0);
  umask(mask);
  (void)fchmod(fd, 0666 & ~mask);
  close(fd);
  char err[200];
  if (!cardimg_format(tmp.c_str(), bytes, type, part, err, sizeof err)) {
    (void)unlink(tmp.c_str());
    std::fprintf(stderr, "orvanel-cardimg: %s\n", err);
    return 1;
  }
  // link() refuses an existing name, so an image that appeared meanwhile stays.
  const int placed = force ? rename(tmp.c_str(), path) : link(tmp.c_str(), path);
  const int why = errno;
  (void)unlink(tmp.c_str());
  if (placed != 0) {
    if (why == EEXIST)
      refuse_existing(path);
    else
      std::fprintf(stderr, "orvanel-cardimg: cannot create %s: %s\n", path, std::strerror(why));
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::puts("orvanel-cardimg 0.1.0");
    return 0;
  }
  if (argc < 3)
    return usage();
  const std::string cmd = argv[1];
  if (cmd == "format") {
    if (argc < 4)
      return usage();
    const uint64_t bytes = parse_size(argv[3]);
    if (!bytes) {
      std::fprintf(stderr, "orvanel-cardimg: bad size '%s'\n", argv[3]);
      return 2;
    }
    int type = 0, part = 0;
    bool force = false;
    for (int i = 4; i < argc; i++) {
      if (!std::strcmp(argv[i], "--fat12"))
        type = 12;
      else if (!std::strcmp(argv[i], "--fat16"))
        type = 16;
      else if (!std::strcmp(argv[i], "--fat32"))
        type = 32;
      else if (!std::strcmp(argv[i], "--partition"))
        part = 1;
      else if (!std::strcmp(argv[i], "--force"))
        force = true;
      else
        return usage();
    }
    // Refused before any work: the common mistake costs nothing.
    struct stat st {};
    if (!force && lstat(argv[2], &st) == 0) {
      return refuse_existing(argv[2]);
    }
    return format_image(argv[2], bytes, type, part, force);
  }
  if (cmd == "check" && argc == 3) {
    char report[400];
    uint64_t offset = 0;
    if (!cardimg_check(argv[2], report, sizeof report, &offset)) {
      std::fprintf(stderr, "orvanel-cardimg: %s: %s\n", argv[2], report);
      return 1;
    }
    std::printf("%s\nmtools: -i %s@@%llu (mdir -i %s@@%llu ::)\n", report, argv[2],
                (unsigned long long)offset, argv[2], (unsigned long long)offset);
    return 0;
  }
  return usage();
}
