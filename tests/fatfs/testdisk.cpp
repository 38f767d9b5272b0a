/*
 * Plays the hardware and the operating system for the FAT library: it answers the disk, clock and
 * lock calls the library makes. A disk call for drive 0 goes to the device set with attach(),
 * whose read() and write() count the call, apply the injected faults and the range check, and then
 * leave the copying to raw_read() or raw_write() of the concrete medium. The attached device, lock
 * counters and clock are global, so a test attaches its device before mounting and clears the
 * counters with reset_hooks().
 */
#include "testdisk.h"

#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fattest {

// Borrowed, not owned: the device has to outlive its use here or be replaced through attach().
// While it is null, the disk functions answer as for a missing drive.
static BlockDevice *g_dev;
LockStats locks;
// Packs to 0x42210842: year 33 from 1980, month 1, day 1, hour 1, minute 2, and 4 seconds stored
// as 2 units of two seconds.
DWORD fattime = pack_time(2013, 1, 1, 1, 2, 4);
int fattime_calls;

void attach(BlockDevice *dev) { g_dev = dev; }
BlockDevice *attached() { return g_dev; }

// Also clears the failure switches and the list of live objects. The time value and the attached
// device stay as they are.
void reset_hooks() {
  locks = LockStats{};
  fattime_calls = 0;
}

// Calls are counted and logged before any check, so refused ones show up too, while sectors count
// only on success. One bad sector fails the whole request before anything is copied.
DRESULT BlockDevice::read(BYTE *buf, DWORD sector, UINT count) {
  read_calls++;
  if (log_calls)
    log.push_back("R " + std::to_string(sector) + " " + std::to_string(count));
  if (!present)
    return RES_NOTRDY;
  // Subtracting instead of adding sector and count avoids overflow, and the test before it keeps
  // the difference from wrapping. With 100 sectors, 2 from sector 98 pass and 3 are refused.
  if (count == 0 || sector >= nsect_ || count > nsect_ - sector) {
    out_of_range++;
    return RES_PARERR;
  }
  for (UINT i = 0; i < count; i++)
    if (fail_read.count(sector + i))
      return RES_ERROR;
  raw_read(buf, sector, count);
  read_sectors += count;
  return RES_OK;
}

DRESULT BlockDevice::write(const BYTE *buf, DWORD sector, UINT count) {
  write_calls++;
  if (log_calls)
    log.push_back("W " + std::to_string(sector) + " " + std::to_string(count));
  if (!present)
    return RES_NOTRDY;
  if (write_protect)
    return RES_WRPRT;
  if (count == 0 || sector >= nsect_ || count > nsect_ - sector) {
    out_of_range++;
    return RES_PARERR;
  }
  // With writes_left at 2 and a request of 4, sectors 0 and 1 use up the allowance, the third
  // finds it at 0, and just two sectors are stored and counted before RES_ERROR. A negative value
  // is never lowered and means no limit.
  for (UINT i = 0; i < count; i++) {
    // A power cut stops the transfer part-way: sectors before it land.
    if (writes_left == 0 || fail_write.count(sector + i)) {
      if (i)
        raw_write(buf, sector, i);
      write_sectors += i;
      return RES_ERROR;
    }
    if (writes_left > 0)
      writes_left--;
  }
  raw_write(buf, sector, count);
  write_sectors += count;
  return RES_OK;
}

RamDevice RamDevice::from_file(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw std::runtime_error("cannot stat " + path);
  // Rounds down to whole sectors: a file of 1300 bytes gives 2.
  RamDevice d(DWORD(st.st_size / 512));
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0)
    throw std::runtime_error("cannot open " + path);
  size_t done = 0;
  while (done < d.data.size()) {
    ssize_t n = ::pread(fd, d.data.data() + done, d.data.size() - done, off_t(done));
    if (n <= 0)
      break;
    done += size_t(n);
  }
  ::close(fd);
  return d;
}

void RamDevice::save(const std::string &path) const {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot create " + path);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, off_t(done));
    if (n <= 0)
      break;
    done += size_t(n);
  }
  ::close(fd);
}

void RamDevice::raw_read(BYTE *buf, DWORD sector, UINT count) {
  std::memcpy(buf, data.data() + size_t(sector) * 512, size_t(count) * 512);
}
void RamDevice::raw_write(const BYTE *buf, DWORD sector, UINT count) {
  std::memcpy(data.data() + size_t(sector) * 512, buf, size_t(count) * 512);
}

void OverlayDevice::raw_read(BYTE *buf, DWORD sector, UINT count) {
  // Goes sector by sector, as neighbours may come from different places, one from the overlay and
  // the next from the base.
  for (UINT i = 0; i < count; i++) {
    const auto it = overlay.find(sector + i);
    std::memcpy(buf + i * 512,
                it != overlay.end() ? it->second.data() : &base_[size_t(sector + i) * 512], 512);
  }
}
void OverlayDevice::raw_write(const BYTE *buf, DWORD sector, UINT count) {
  for (UINT i = 0; i < count; i++)
    std::memcpy(overlay[sector + i].data(), buf + i * 512, 512);
}

// The size is known only once the file is open, so the base class starts with 0 sectors.
FileDevice::FileDevice(const std::string &path) : BlockDevice(0) {
  fd_ = ::open(path.c_str(), O_RDWR);
  if (fd_ < 0)
    throw std::runtime_error("cannot open " + path);
  struct stat st {};
  ::fstat(fd_, &st);
  nsect_ = DWORD(st.st_size / 512);
}
FileDevice::~FileDevice() { ::close(fd_); }

void FileDevice::raw_read(BYTE *buf, DWORD sector, UINT count) {
  if (::pread(fd_, buf, size_t(count) * 512, off_t(sector) * 512) != ssize_t(count) * 512)
    std::memset(buf, 0, size_t(count) * 512);
}
void FileDevice::raw_write(const BYTE *buf, DWORD sector, UINT count) {
  if (::pwrite(fd_, buf, size_t(count) * 512, off_t(sector) * 512) != ssize_t(count) * 512)
    throw std::runtime_error("image write failed");
}

} // namespace fattest

using namespace fattest;

extern "C" {

DSTATUS disk_initialize(BYTE pdrv) {
  if (pdrv != 0 || !g_dev)
    return STA_NOINIT;
  g_dev->init_calls++;
  if (g_dev->log_calls)
    g_dev->log.push_back("I");
  if (!g_dev->present) {
    // A card that comes back must be initialized again before disk_status calls it ready.
    g_dev->initialized = false;
    return STA_NOINIT | STA_NODISK;
  }
  g_dev->initialized = true;
  return g_dev->write_protect ? STA_PROTECT : 0;
}

DSTATUS disk_status(BYTE pdrv) {
  if (pdrv != 0 || !g_dev)
    return STA_NOINIT;
  g_dev->status_calls++;
  if (g_dev->log_calls)
    g_dev->log.push_back("T");
  // Built anew on each call, so a switch changed by a test takes effect at once.
  DSTATUS s = 0;
  if (!g_dev->present)
    s |= STA_NOINIT | STA_NODISK;
  else if (!g_dev->initialized)
    s |= STA_NOINIT;
  if (g_dev->write_protect)
    s |= STA_PROTECT;
  return s;
}

DRESULT disk_read(BYTE pdrv, BYTE *buff, DWORD sector, UINT count) {
  if (pdrv != 0 || !g_dev)
    return RES_PARERR;
  return g_dev->read(buff, sector, count);
}

DRESULT disk_write(BYTE pdrv, const BYTE *buff, DWORD sector, UINT count) {
  if (pdrv != 0 || !g_dev)
    return RES_PARERR;
  return g_dev->write(buff, sector, count);
}

DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void *buff) {
  if (pdrv != 0 || !g_dev)
    return RES_PARERR;
  switch (cmd) {
  case CTRL_SYNC:
    g_dev->sync_calls++;
    if (g_dev->log_calls)
      g_dev->log.push_back("S");
    return g_dev->fail_sync ? RES_ERROR : RES_OK;
  case GET_SECTOR_COUNT:
    *static_cast<DWORD *>(buff) = g_dev->sectors();
    return RES_OK;
  case GET_BLOCK_SIZE:
    *static_cast<DWORD *>(buff) = g_dev->block_size;
    return RES_OK;
  default:
    return RES_PARERR;
  }
}

DWORD get_fattime(void) {
  fattime_calls++;
  return fattime;
}

// Only the addresses are used, as handles to tell locks apart. They repeat after 64 creations.
static int lock_tokens[64];
static unsigned next_token;

int ff_cre_syncobj(BYTE vol, _SYNC_t *sobj) {
  (void)vol;
  if (locks.fail_create) {
    *sobj = nullptr;
    return 0;
  }
  locks.created++;
  *sobj = &lock_tokens[next_token++ % 64];
  locks.live.push_back(*sobj);
  return 1;
}

int ff_del_syncobj(_SYNC_t sobj) {
  if (locks.fail_delete)
    return 0;
  locks.deleted++;
  // Erasing invalidates the iterator, so the loop must stop there.
  for (auto it = locks.live.begin(); it != locks.live.end(); ++it)
    if (*it == sobj) {
      locks.live.erase(it);
      break;
    }
  return 1;
}

int ff_req_grant(_SYNC_t sobj) {
  (void)sobj;
  locks.requested++;
  if (locks.fail_request)
    return 0;
  // Fails once and then switches itself off: with 2, two requests are granted, the third fails and
  // later ones succeed. fail_request, in contrast, refuses until it is cleared.
  if (locks.fail_request_in == 0) {
    locks.fail_request_in = -1;
    return 0;
  }
  if (locks.fail_request_in > 0)
    locks.fail_request_in--;
  // Refused requests never get here, so held returns to 0 only if each grant is released exactly
  // once.
  locks.held++;
  return 1;
}

void ff_rel_grant(_SYNC_t sobj) {
  (void)sobj;
  locks.released++;
  locks.held--;
}

} // extern "C"
