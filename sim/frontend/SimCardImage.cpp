#include "SimCardImage.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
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

std::string Folder(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

/* Where a new image for path goes: path itself, or the end of the chain of
   symbolic links it names (a dangling link gets its target made). */
bool NewImagePath(const std::string &path, std::string *target, std::string *error) {
  std::string p = path;
  for (int depth = 0; depth < 16; ++depth) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = p;
      return true;
    }
    char buf[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
    if (n < 0) {
      *error = "cannot read the link " + p + ": " + std::strerror(errno);
      return false;
    }
    const std::string to(buf, static_cast<size_t>(n));
    p = !to.empty() && to[0] == '/' ? to : Folder(p) + "/" + to;
  }
  *error = path + ": too many levels of symbolic links";
  return false;
}

/* Locks an open image; InUse when another board holds it. */
CardClaim Lock(int fd, const std::string &path, std::string *error) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno == EWOULDBLOCK) {
      return CardClaim::InUse;
    }
    *error = "cannot lock " + path + ": " + std::strerror(errno);
    return CardClaim::Failed;
  }
  return CardClaim::Ok;
}

} // namespace

bool DefaultCardPath(std::string *path, std::string *error) {
  const char *card = std::getenv("ORVANEL_CARD");
  if (card != nullptr && *card != '\0') {
    *path = card;
    return true;
  }
  const char *data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data == '/') {
    *path = std::string(data) + "/orvanel/default-card.img";
    return true;
  }
  const char *home = std::getenv("HOME");
  if (home != nullptr && *home == '/') {
    *path = std::string(home) + "/.local/share/orvanel/default-card.img";
    return true;
  }
  *error = "no place for the default card: neither XDG_DATA_HOME nor HOME names an absolute "
           "folder (set one, or ORVANEL_CARD, or give --card FILE)";
  return false;
}

uint64_t NewCardBytes(bool highCapacity) { return highCapacity ? (4ull << 30) : (64ull << 20); }

CardClaim ClaimCardImage(const std::string &path, bool highCapacity, CardLock *lock,
                         std::string *error, bool makeFolder) {
  lock->fd = -1;
  lock->created = false;
  for (;;) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      const CardClaim c = Lock(fd, path, error);
      if (c != CardClaim::Ok) {
        close(fd);
        return c;
      }
      struct stat st {};
      if (fstat(fd, &st) == 0 && st.st_size == 0) {
        // Made by another board that then failed to format it, or being made
        // right now by one that has not locked it yet: not a card.
        close(fd);
        *error = path + " is an empty file, not a card image";
        return CardClaim::Failed;
      }
      lock->fd = fd;
      return CardClaim::Ok;
    }
    if (errno != ENOENT) {
      *error = "cannot open " + path + ": " + std::strerror(errno);
      return CardClaim::Failed;
    }
    // Missing: make it. Exclusive creation, so that of two boards starting
    // together one makes it and the other finds it in use.
    std::string target;
    if (!NewImagePath(path, &target, error)) {
      return CardClaim::Failed;
    }
    if (makeFolder) {
      if (!MakeDirs(Folder(target), error)) {
        return CardClaim::Failed;
      }
    } else {
      struct stat st {};
      const std::string folder = Folder(target);
      if (stat(folder.c_str(), &st) != 0) {
        *error = "cannot make " + target + ": the folder " + folder + " does not exist";
        return CardClaim::Failed;
      }
    }
    const int made = open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (made < 0) {
      if (errno == EEXIST) {
        continue; // made by someone else meanwhile: open that one
      }
      *error = "cannot create " + target + ": " + std::strerror(errno);
      return CardClaim::Failed;
    }
    if (Lock(made, target, error) != CardClaim::Ok) {
      close(made);
      return CardClaim::InUse;
    }
    char err[200] = "";
    if (cardimg_format(target.c_str(), NewCardBytes(highCapacity), 0, 0, err, sizeof err) == 0) {
      *error = "cannot format " + target + ": " + err;
      (void)unlink(target.c_str()); // the file this call made, nothing else
      close(made);
      return CardClaim::Failed;
    }
    lock->fd = made;
    lock->created = true;
    return CardClaim::Ok;
  }
}

bool AdoptCardLock(int fd, const std::string &path) {
  struct stat a {
  }, b{};
  return fd >= 0 && fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

std::string CardInUseMessage(const std::string &program, const std::string &path) {
  return program + ": card image " + path + " is in use by another board\n";
}

} // namespace simboard
