// Fuzz target for the line reader, the dispatcher and the argument readers:
// random bytes arrive in random chunk sizes on a console channel; the 48-byte
// line buffer is a heap block of exactly that size, so any write past it is
// caught by AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CLS1.h"
#include "UTIL1.h"
#include "support/fake_channel.h"

extern "C" void Cpu_SpinCycles(uint32_t) {}

namespace {

constexpr size_t kBufSize = CLS1_CONFIG_DEFAULT_SHELL_BUFFER_SIZE;

void Check(bool ok) {
  if (!ok)
    std::abort();
}

// Reads arguments out of every command the way the command groups do.
uint8_t ArgumentParser(const uint8_t *cmd, bool *handled, CLS1_ConstStdIOType *io) {
  const size_t len = std::strlen(reinterpret_cast<const char *>(cmd));
  Check(len <= kBufSize - 1);
  uint8_t name[13];
  size_t lenRead = 0, lenWritten = 0;
  const unsigned char *p = cmd;
  while (*p != '\0') {
    const uint8_t res = UTIL1_ReadEscapedName(p, name, sizeof name, &lenRead, &lenWritten, ":");
    Check(std::strlen(reinterpret_cast<char *>(name)) < sizeof name);
    Check(lenRead <= std::strlen(reinterpret_cast<const char *>(p)));
    if (res != ERR_OK || lenRead == 0) {
      p++;
    } else {
      p += lenRead;
    }
    uint32_t v32 = 0;
    uint8_t v8 = 0;
    const unsigned char *q = p;
    if (UTIL1_ScanDecimal32uNumber(&q, &v32) == ERR_OK)
      Check(q > p);
    q = p;
    (void)UTIL1_ScanDecimal8uNumber(&q, &v8);
  }
  uint8_t line[32] = {0};
  UTIL1_strcatPad(line, sizeof line, cmd, ' ', 20);
  UTIL1_strcatNum32uFormatted(line, sizeof line, static_cast<uint32_t>(len), ' ', 10);
  Check(std::strlen(reinterpret_cast<char *>(line)) < sizeof line);
  if (cmd[0] == 'x') {
    *handled = TRUE;
    CLS1_SendStr(line, io->stdOut);
  }
  return cmd[0] == 'e' ? ERR_FAILED : ERR_OK;
}

const CLS1_ParseCommandCallback kTable[] = {CLS1_ParseCommand, ArgumentParser, nullptr};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fake_channel::Reset();
  uint8_t *buf = static_cast<uint8_t *>(std::malloc(kBufSize));
  buf[0] = '\0';
  size_t i = 0;
  while (i < size) {
    // One byte gives the chunk size (0..15), the bytes after it are typed.
    const size_t chunk = data[i++] & 0x0F;
    for (size_t k = 0; k < chunk && i < size; k++) {
      fake_channel::in.push_back(data[i++]);
    }
    const uint8_t res = CLS1_ReadAndParseWithCommandTable(buf, kBufSize, &fake_channel::io, kTable);
    Check(res == ERR_OK || res == ERR_OVERFLOW || res == ERR_FAILED);
    Check(std::memchr(buf, '\0', kBufSize) != nullptr);
  }
  // Let the shell take what is still waiting; every call consumes at least one
  // character while any is waiting, so this ends.
  while (!fake_channel::in.empty()) {
    const size_t before = fake_channel::in.size();
    (void)CLS1_ReadAndParseWithCommandTable(buf, kBufSize, &fake_channel::io, kTable);
    Check(fake_channel::in.size() < before);
  }
  std::free(buf);
  return 0;
}
