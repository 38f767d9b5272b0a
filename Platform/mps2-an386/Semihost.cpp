/* Semihosting calls (ARM semihosting, SVC number 0xAB on M-profile). */
#include "Semihost.h"

#include <string.h>

namespace semihost {

int32_t Open(const char *path, uint32_t mode) {
  // The length leaves out the terminating null, as SYS_OPEN expects.
  const uint32_t args[3] = {reinterpret_cast<uint32_t>(path), mode,
                            static_cast<uint32_t>(strlen(path))};
  return Call(SYS_OPEN, args);
}

int32_t Close(int32_t fd) {
  const uint32_t args[1] = {static_cast<uint32_t>(fd)};
  return Call(SYS_CLOSE, args);
}

int32_t Write(int32_t fd, const void *buf, uint32_t len) {
  const uint32_t args[3] = {static_cast<uint32_t>(fd), reinterpret_cast<uint32_t>(buf), len};
  return Call(SYS_WRITE, args);
}

// A read of 512 bytes with 100 left in the file returns 412.
int32_t Read(int32_t fd, void *buf, uint32_t len) {
  const uint32_t args[3] = {static_cast<uint32_t>(fd), reinterpret_cast<uint32_t>(buf), len};
  return Call(SYS_READ, args);
}

// The position counts from the start of the file; 0 means success.
int32_t Seek(int32_t fd, uint32_t pos) {
  const uint32_t args[2] = {static_cast<uint32_t>(fd), pos};
  return Call(SYS_SEEK, args);
}

int32_t Length(int32_t fd) {
  const uint32_t args[1] = {static_cast<uint32_t>(fd)};
  return Call(SYS_FLEN, args);
}

void Exit(int code) {
  /* Extended form: reason and exit code in a block. */
  const uint32_t args[2] = {0x20026U, static_cast<uint32_t>(code)};
  // Call can return if the host resumes the program, so the loop keeps the noreturn promise.
  for (;;)
    Call(SYS_EXIT_EXTENDED, args);
}

// SYS_WRITE0 takes the text's own address, not an argument block, and stops at the null.
void Print(const char *text) { Call(SYS_WRITE0, text); }

bool CommandLine(char *buf, uint32_t size) {
  // Not const, because the host writes the command line's length back into the second word.
  uint32_t args[2] = {reinterpret_cast<uint32_t>(buf), size};
  return Call(SYS_GET_CMDLINE, args) == 0;
}

} // namespace semihost
