/* Block store behind the SD card model (host only): the card's contents as a
   flat byte range. An image file on the simulated board, memory in tests. */
#ifndef SIMSD_BLOCKSTORE_H_
#define SIMSD_BLOCKSTORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simsd {

class BlockStore {
public:
  virtual ~BlockStore() = default;
  /* Size of the store in bytes. */
  virtual uint64_t Size() const = 0;
  /* Reads len bytes at offset; false when the range is outside or I/O fails. */
  virtual bool Read(uint64_t offset, void *buf, size_t len) = 0;
  /* Writes len bytes at offset; false when the range is outside or I/O fails. */
  virtual bool Write(uint64_t offset, const void *buf, size_t len) = 0;

protected:
  bool InRange(uint64_t offset, size_t len) const {
    return offset <= Size() && len <= Size() - offset;
  }
};

/* Contents in memory, zero-filled. */
class MemoryStore final : public BlockStore {
public:
  explicit MemoryStore(uint64_t size) : bytes_(size, 0) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool Read(uint64_t offset, void *buf, size_t len) override;
  bool Write(uint64_t offset, const void *buf, size_t len) override;
  std::vector<uint8_t> &Bytes() { return bytes_; }

private:
  std::vector<uint8_t> bytes_;
};

/* An image file, read and written with positional I/O; sized by the file. */
class FileStore final : public BlockStore {
public:
  /* Opens an existing image (read-write). Null and a message in *error on failure. */
  static std::unique_ptr<FileStore> Open(const std::string &path, std::string *error);
  /* Creates a new image of size bytes, sparse (holes read as zeros); fails
     when the file exists. */
  static std::unique_ptr<FileStore> Create(const std::string &path, uint64_t size,
                                           std::string *error);
  ~FileStore() override;
  FileStore(const FileStore &) = delete;
  FileStore &operator=(const FileStore &) = delete;

  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, void *buf, size_t len) override;
  bool Write(uint64_t offset, const void *buf, size_t len) override;
  const std::string &Path() const { return path_; }
  /* Tells one image file from another (device, inode, creation). */
  uint64_t FileIdentity() const { return identity_; }

private:
  FileStore(int fd, uint64_t size, std::string path, uint64_t identity)
      : fd_(fd), size_(size), path_(std::move(path)), identity_(identity) {}
  int fd_;
  uint64_t size_;
  std::string path_;
  uint64_t identity_;
};

} // namespace simsd

#endif /* SIMSD_BLOCKSTORE_H_ */
