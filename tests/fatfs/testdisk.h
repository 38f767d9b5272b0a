// Test disk layer for the FAT library: block devices that count sector
// transfers and fail on request, a counting lock and a fixed clock.
#pragma once

#include "ff.h"
#include "diskio.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fattest {

// A 512-byte-sector medium with counters and fault injection.
class BlockDevice {
public:
  virtual ~BlockDevice() = default;
  DWORD sectors() const { return nsect_; }

  // Fault injection
  std::set<DWORD> fail_read;  // these sectors fail to read
  std::set<DWORD> fail_write; // these sectors fail to write
  long writes_left = -1;      // >= 0: that many more sector writes succeed, then all fail
  bool write_protect = false;
  bool present = true; // false: not ready
  bool fail_sync = false;
  DWORD block_size = 1; // GET_BLOCK_SIZE answer

  // Counters
  uint64_t read_sectors = 0, write_sectors = 0, read_calls = 0, write_calls = 0;
  uint64_t sync_calls = 0, init_calls = 0, status_calls = 0;
  uint64_t out_of_range = 0; // requests outside the medium (never expected)
  bool initialized = false;
  bool log_calls = false;
  std::vector<std::string> log; // "R 123 1", "W 45 2", "S", "T", ... when log_calls

  void reset_counters() {
    read_sectors = write_sectors = read_calls = write_calls = sync_calls = init_calls =
        status_calls = 0;
    log.clear();
  }

  DRESULT read(BYTE *buf, DWORD sector, UINT count);
  DRESULT write(const BYTE *buf, DWORD sector, UINT count);

protected:
  explicit BlockDevice(DWORD nsect) : nsect_(nsect) {}
  virtual void raw_read(BYTE *buf, DWORD sector, UINT count) = 0;
  virtual void raw_write(const BYTE *buf, DWORD sector, UINT count) = 0;
  DWORD nsect_;
};

// Medium held in memory.
class RamDevice : public BlockDevice {
public:
  explicit RamDevice(DWORD nsect) : BlockDevice(nsect), data(size_t(nsect) * 512, 0) {}
  static RamDevice from_file(const std::string &path); // copy of an image file
  void save(const std::string &path) const;            // write the medium to a file
  std::vector<uint8_t> data;
  uint8_t *sector(DWORD s) { return data.data() + size_t(s) * 512; }

protected:
  void raw_read(BYTE *buf, DWORD sector, UINT count) override;
  void raw_write(const BYTE *buf, DWORD sector, UINT count) override;
};

// Copy-on-write medium over a shared base image: writes go to an overlay that
// reset() drops, so one image serves many runs.
class OverlayDevice : public BlockDevice {
public:
  explicit OverlayDevice(const std::vector<uint8_t> &base)
      : BlockDevice(DWORD(base.size() / 512)), base_(base) {}
  void reset() { overlay.clear(); }
  std::map<DWORD, std::array<uint8_t, 512>> overlay; // sectors written since reset()

protected:
  void raw_read(BYTE *buf, DWORD sector, UINT count) override;
  void raw_write(const BYTE *buf, DWORD sector, UINT count) override;

private:
  const std::vector<uint8_t> &base_;
};

// Medium in an image file, transferred with positional reads and writes.
class FileDevice : public BlockDevice {
public:
  explicit FileDevice(const std::string &path);
  ~FileDevice() override;
  FileDevice(const FileDevice &) = delete;
  FileDevice &operator=(const FileDevice &) = delete;

protected:
  void raw_read(BYTE *buf, DWORD sector, UINT count) override;
  void raw_write(const BYTE *buf, DWORD sector, UINT count) override;

private:
  int fd_;
};

// The device behind drive 0 (nullptr: no drive).
void attach(BlockDevice *dev);
BlockDevice *attached();

// Lock hooks: counters and failure switches.
struct LockStats {
  int created = 0, deleted = 0, requested = 0, released = 0;
  int held = 0; // grants not yet released
  bool fail_create = false, fail_delete = false, fail_request = false;
  int fail_request_in = -1; // >= 0: that many more requests succeed, the next one fails
  std::vector<void *> live; // sync objects created and not deleted
};
extern LockStats locks;

// Clock hook: fixed time stamp and call counter.
extern DWORD fattime;
extern int fattime_calls;
constexpr DWORD pack_time(int y, int mo, int d, int h, int mi, int s) {
  return DWORD(y - 1980) << 25 | DWORD(mo) << 21 | DWORD(d) << 16 | DWORD(h) << 11 |
         DWORD(mi) << 5 | DWORD(s / 2);
}

void reset_hooks();

} // namespace fattest
