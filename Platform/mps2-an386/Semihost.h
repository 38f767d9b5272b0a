/* Semihosting calls to the host that runs the emulator. Board-private. */
#ifndef MPS2_SEMIHOST_H_
#define MPS2_SEMIHOST_H_

#include <stddef.h>
#include <stdint.h>

namespace semihost {

enum : uint32_t {
  SYS_OPEN = 0x01,
  SYS_CLOSE = 0x02,
  SYS_WRITE0 = 0x04,
  SYS_WRITE = 0x05,
  SYS_READ = 0x06,
  SYS_SEEK = 0x0A,
  SYS_FLEN = 0x0C,
  SYS_GET_CMDLINE = 0x15,
  SYS_EXIT = 0x18,
  SYS_EXIT_EXTENDED = 0x20,
};

/* One call: operation in r0, argument block in r1, result in r0. */
inline int32_t Call(uint32_t op, const void *arg) {
  register uint32_t r0 __asm("r0") = op;
  register const void *r1 __asm("r1") = arg;
  __asm volatile("bkpt #0xAB" : "+r"(r0) : "r"(r1) : "memory");
  return static_cast<int32_t>(r0);
}

/* Open modes of SYS_OPEN. */
constexpr uint32_t kModeReadBinary = 1;      /* "rb" */
constexpr uint32_t kModeReadWriteBinary = 3; /* "r+b" */
constexpr uint32_t kModeWriteBinary = 5;     /* "wb" */

int32_t Open(const char *path, uint32_t mode);
int32_t Close(int32_t fd);
/* Bytes not transferred (0: all). */
int32_t Write(int32_t fd, const void *buf, uint32_t len);
int32_t Read(int32_t fd, void *buf, uint32_t len);
int32_t Seek(int32_t fd, uint32_t pos);
int32_t Length(int32_t fd);
/* Ends the emulator with the exit code (ADP_Stopped_ApplicationExit). */
[[noreturn]] void Exit(int code);
/* Text to the emulator's standard error / debug console. */
void Print(const char *text);
/* The command line given to the emulator (-semihosting-config arg=...),
   terminated; false when there is none or it does not fit. */
bool CommandLine(char *buf, uint32_t size);

} // namespace semihost

#endif /* MPS2_SEMIHOST_H_ */
