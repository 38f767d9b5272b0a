// orvanel-cardimg: make and check card images for the simulated board.
//   orvanel-cardimg format IMAGE SIZE [--fat12|--fat16|--fat32] [--partition]
//   orvanel-cardimg check IMAGE
#include "cardimg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Command line front end: it picks the command, turns the arguments into the values cardimg_format
// or cardimg_check takes, and prints the outcome. Exit status 0 means success, 1 that the image
// could not be made or read in full, and 2 that the command line was wrong. Size limits beyond
// plain syntax are left to cardimg_format.
constexpr const char *kUsage =
    "usage: orvanel-cardimg format IMAGE SIZE [--fat12|--fat16|--fat32] [--partition]\n"
    "       orvanel-cardimg check IMAGE\n"
    "Makes and checks SD card images for the boards (--card FILE).\n"
    "  format  creates (or replaces) IMAGE, SIZE bytes long, and formats it as one\n"
    "          FAT volume: the type by the size, or the one asked for; --partition\n"
    "          puts the volume in a partition behind a partition table, as on a\n"
    "          card from a shop. SIZE in bytes, or with a K, M or G suffix (powers\n"
    "          of 1024).\n"
    "  check   mounts IMAGE, reads every directory and file and prints a report\n"
    "          (type, clusters, files, directories, free space); exit status 1\n"
    "          when something could not be read.\n"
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

} // namespace

int main(int argc, char **argv) {
  // Help that was asked for goes to stdout with status 0, unlike usage(), which reports a mistake
  // on stderr.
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
    // 0 stands for a malformed size, so a literal "0" is refused here too.
    if (!bytes) {
      std::fprintf(stderr, "orvanel-cardimg: bad size '%s'\n", argv[3]);
      return 2;
    }
    // Type 0 lets the size decide. Options may come in any order; if several types are given, the
    // last one wins.
    int type = 0, part = 0;
    for (int i = 4; i < argc; i++) {
      if (!std::strcmp(argv[i], "--fat12"))
        type = 12;
      else if (!std::strcmp(argv[i], "--fat16"))
        type = 16;
      else if (!std::strcmp(argv[i], "--fat32"))
        type = 32;
      else if (!std::strcmp(argv[i], "--partition"))
        part = 1;
      else
        return usage();
    }
    char err[200];
    if (!cardimg_format(argv[2], bytes, type, part, err, sizeof err)) {
      std::fprintf(stderr, "orvanel-cardimg: %s\n", err);
      return 1;
    }
    return 0;
  }
  if (cmd == "check" && argc == 3) {
    char report[400];
    const int ok = cardimg_check(argv[2], report, sizeof report);
    // cardimg_check fills the report on success and on failure, so it is printed either way and
    // only the exit status differs.
    std::printf("%s\n", report);
    return ok ? 0 : 1;
  }
  return usage();
}
