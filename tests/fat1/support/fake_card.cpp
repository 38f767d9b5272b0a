#include "fake_card.h"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FATM1.h"

namespace test_card {
bool present = true;
bool writeProtected = false;
int driverCalls = 0;
int initCalls = 0;
namespace {
int fd = -1;
uint64_t Sectors() {
  struct stat st {};
  return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) / 512 : 0;
}
} // namespace
bool Open(const std::string &path) {
  Close();
  fd = open(path.c_str(), O_RDWR);
  present = true;
  writeProtected = false;
  return fd >= 0;
}
void Close() {
  if (fd >= 0)
    close(fd);
  fd = -1;
}
} // namespace test_card

using namespace test_card;

extern "C" {
uint8_t FATM1_Init(LDD_TUserData *) {
  driverCalls++;
  return ERR_OK;
}
bool FATM1_CardPresent(void) {
  driverCalls++;
  return present;
}
bool FATM1_isWriteProtected(void) {
  driverCalls++;
  return writeProtected;
}
DSTATUS FATM1_disk_initialize(uint8_t) {
  driverCalls++;
  initCalls++;
  return 0;
}
DSTATUS FATM1_disk_status(uint8_t) {
  driverCalls++;
  return 0;
}
DRESULT FATM1_disk_read(uint8_t, uint8_t *buff, uint32_t sector, uint8_t count) {
  driverCalls++;
  if (count == 0)
    return RES_PARERR;
  if (!present || fd < 0 || sector >= Sectors() || count > Sectors() - sector)
    return RES_ERROR;
  return pread(fd, buff, count * 512u, static_cast<off_t>(sector) * 512) == count * 512 ? RES_OK
                                                                                        : RES_ERROR;
}
DRESULT FATM1_disk_write(uint8_t, const uint8_t *buff, uint32_t sector, uint8_t count) {
  driverCalls++;
  if (count == 0)
    return RES_PARERR;
  if (!present || fd < 0 || sector >= Sectors() || count > Sectors() - sector)
    return RES_ERROR;
  return pwrite(fd, buff, count * 512u, static_cast<off_t>(sector) * 512) == count * 512
             ? RES_OK
             : RES_ERROR;
}
DRESULT FATM1_disk_ioctl(uint8_t, uint8_t ctrl, void *buff) {
  driverCalls++;
  auto *b = static_cast<uint8_t *>(buff);
  switch (ctrl) {
  case CTRL_SYNC:
    return RES_OK;
  case GET_SECTOR_COUNT: {
    const uint32_t n = static_cast<uint32_t>(Sectors());
    std::memcpy(b, &n, 4);
    return RES_OK;
  }
  case GET_SECTOR_SIZE: {
    const uint16_t n = 512;
    std::memcpy(b, &n, 2);
    return RES_OK;
  }
  case MMC_GET_TYPE:
    b[0] = CT_SD1;
    return RES_OK;
  case MMC_GET_READ_BL_LEN: {
    const uint16_t n = 512;
    std::memcpy(b, &n, 2);
    return RES_OK;
  }
  case MMC_GET_DRIVER_VERSION:
    b[0] = 1;
    return RES_OK;
  case MMC_GET_LLD_INFO:
    switch (b[0]) {
    case MMC_GET_LLD_CMD_HIGH_CAPACITY:
      b[2] = 0;
      return RES_OK;
    case MMC_GET_LLD_CMD_HIGH_SPEED:
      b[2] = 1;
      return RES_OK;
    case MMC_GET_LLD_CMD_LOW_VOLTAGE:
      return RES_PARERR; // a refused capability leaves no trace
    case MMC_GET_LLD_CMD_DATA_WIDTHS:
      b[2] = 0x03;
      return RES_OK;
    case MMC_GET_LLD_CMD_OPERATIONS:
      b[2] = 0x6D;
      return RES_OK;
    default:
      return RES_PARERR;
    }
  default:
    return RES_PARERR;
  }
}
} // extern "C"

// Busy waits take no time here: the console's 1 ms pacing is never reached
// because the tests print into a capture channel.
extern "C" void Cpu_SpinCycles(uint32_t cycles) { (void)cycles; }
