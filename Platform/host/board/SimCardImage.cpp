#include "SimCardImage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "cardimg.h"

namespace simboard {

namespace {

bool MakeDirs(const std::string &dir, std::string *error) {
  for (size_t pos = 1; pos <= dir.size(); pos++) {
    if (pos == dir.size() || dir[pos] == '/') {
      const std::string part = dir.substr(0, pos);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = "cannot create " + part + ": " + std::strerror(errno);
        return false;
      }
    }
  }
  return true;
}

} // namespace

std::string DefaultCardPath() {
  const char *card = std::getenv("ORVANEL_CARD");
  if (card != nullptr && *card != '\0') {
    return card;
  }
  const char *data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data == '/') {
    return std::string(data) + "/orvanel/default-card.img";
  }
  const char *home = std::getenv("HOME");
  return std::string(home != nullptr && *home != '\0' ? home : ".") +
         "/.local/share/orvanel/default-card.img";
}

uint64_t NewCardBytes(bool highCapacity) { return highCapacity ? (4ull << 30) : (64ull << 20); }

bool EnsureCardImage(const std::string &path, bool highCapacity, bool *created,
                     std::string *error) {
  *created = false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    return true;
  }
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirs(path.substr(0, slash), error)) {
    return false;
  }
  char err[200] = "";
  if (cardimg_format(path.c_str(), NewCardBytes(highCapacity), 0, 0, err, sizeof err) == 0) {
    *error = "cannot format " + path + ": " + err;
    (void)unlink(path.c_str());
    return false;
  }
  *created = true;
  return true;
}

} // namespace simboard
