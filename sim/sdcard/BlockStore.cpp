/* Block stores of the SD card model. */
#include "BlockStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace simsd {

bool MemoryStore::Read(uint64_t offset, void *buf, size_t len) {
  if (!InRange(offset, len))
    return false;
  std::memcpy(buf, bytes_.data() + offset, len);
  return true;
}

bool MemoryStore::Write(uint64_t offset, const void *buf, size_t len) {
  if (!InRange(offset, len))
    return false;
  std::memcpy(bytes_.data() + offset, buf, len);
  return true;
}

namespace {

std::string SysError(const std::string &what, const std::string &path) {
  return what + " " + path + ": " + std::strerror(errno);
}

/* Device, inode and status-change time: a file made anew in place of a
   deleted one (same inode) still counts as another file. */
uint64_t IdentityOf(const struct stat &st) {
  uint64_t id = (static_cast<uint64_t>(st.st_dev) << 32) ^ static_cast<uint64_t>(st.st_ino);
  id = id * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(st.st_ctim.tv_sec);
  id = id * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(st.st_ctim.tv_nsec);
  return id;
}

} // namespace

std::unique_ptr<FileStore> FileStore::Open(const std::string &path, std::string *error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (error)
      *error = SysError("cannot open card image", path);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error)
      *error = "card image " + path + " is not a regular file";
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileStore>(
      new FileStore(fd, static_cast<uint64_t>(st.st_size), path, IdentityOf(st)));
}

std::unique_ptr<FileStore> FileStore::Create(const std::string &path, uint64_t size,
                                             std::string *error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error)
      *error = SysError("cannot create card image", path);
    return nullptr;
  }
  // Extending with ftruncate leaves a hole: a large image costs no disk space
  // until its blocks are written.
  struct stat st {};
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fstat(fd, &st) != 0) {
    if (error)
      *error = SysError("cannot size card image", path);
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  return std::unique_ptr<FileStore>(new FileStore(fd, size, path, IdentityOf(st)));
}

FileStore::~FileStore() { ::close(fd_); }

bool FileStore::Read(uint64_t offset, void *buf, size_t len) {
  if (!InRange(offset, len))
    return false;
  auto *p = static_cast<uint8_t *>(buf);
  while (len > 0) {
    ssize_t n = ::pread(fd_, p, len, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0) { // file shrank behind our back: the rest reads as zeros
      std::memset(p, 0, len);
      return true;
    }
    p += n;
    offset += static_cast<uint64_t>(n);
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool FileStore::Write(uint64_t offset, const void *buf, size_t len) {
  if (!InRange(offset, len))
    return false;
  const auto *p = static_cast<const uint8_t *>(buf);
  while (len > 0) {
    ssize_t n = ::pwrite(fd_, p, len, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    len -= static_cast<size_t>(n);
  }
  return true;
}

} // namespace simsd
