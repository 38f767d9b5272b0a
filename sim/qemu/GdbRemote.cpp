#include "GdbRemote.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace qemu {

GdbRemote::~GdbRemote() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool GdbRemote::WriteAll(const std::string &s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = write(fd_, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool GdbRemote::Byte(uint8_t *b) {
  while (buffer_.empty()) {
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    buffer_.assign(chunk, static_cast<size_t>(n));
  }
  *b = static_cast<uint8_t>(buffer_[0]);
  buffer_.erase(0, 1);
  return true;
}

bool GdbRemote::Send(const std::string &payload) {
  unsigned sum = 0;
  for (const char c : payload) {
    sum += static_cast<uint8_t>(c);
  }
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFFU);
  const std::string packet = "$" + payload + tail;
  if (!WriteAll(packet)) {
    return false;
  }
  for (;;) { // the stub acknowledges; a damaged packet is sent again
    uint8_t b = 0;
    if (!Byte(&b)) {
      return false;
    }
    if (b == '+') {
      return true;
    }
    if (b == '-' && !WriteAll(packet)) {
      return false;
    }
  }
}

bool GdbRemote::Receive(std::string *payload) {
  uint8_t b = 0;
  do {
    if (!Byte(&b)) {
      return false;
    }
  } while (b != '$');
  payload->clear();
  for (;;) {
    if (!Byte(&b)) {
      return false;
    }
    if (b == '#') {
      break;
    }
    payload->push_back(static_cast<char>(b));
  }
  uint8_t sum[2];
  if (!Byte(&sum[0]) || !Byte(&sum[1])) {
    return false;
  }
  return WriteAll("+");
}

bool GdbRemote::Command(const std::string &payload, std::string *reply) {
  return Send(payload) && Receive(reply);
}

bool GdbRemote::SetBreakpoint(uint32_t address) {
  char p[32];
  std::snprintf(p, sizeof p, "Z0,%x,2", address);
  std::string reply;
  return Command(p, &reply) && reply == "OK";
}

namespace {

/* Little-endian words from hexadecimal text. */
uint32_t HexWord(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int byte = 3; byte >= 0; --byte) {
    v = v << 8 | static_cast<uint32_t>(std::strtoul(s.substr(at + 2 * byte, 2).c_str(), nullptr, 16));
  }
  return v;
}

} // namespace

bool GdbRemote::ReadCoreRegisters(uint32_t regs[16]) {
  std::string reply;
  if (!Command("g", &reply) || reply.size() < 16 * 8) {
    return false;
  }
  for (unsigned i = 0; i < 16; ++i) {
    regs[i] = HexWord(reply, 8 * i);
  }
  return true;
}

bool GdbRemote::ReadMemory(uint32_t address, uint32_t size, std::vector<uint8_t> *bytes) {
  char p[32];
  std::snprintf(p, sizeof p, "m%x,%x", address, size);
  std::string reply;
  if (!Command(p, &reply) || reply.size() != 2 * static_cast<size_t>(size)) {
    return false;
  }
  bytes->resize(size);
  for (uint32_t i = 0; i < size; ++i) {
    (*bytes)[i] = static_cast<uint8_t>(std::strtoul(reply.substr(2 * i, 2).c_str(), nullptr, 16));
  }
  return true;
}

bool GdbRemote::ReadWord(uint32_t address, uint32_t *value) {
  std::vector<uint8_t> b;
  if (!ReadMemory(address, 4, &b)) {
    return false;
  }
  *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}

} // namespace qemu
