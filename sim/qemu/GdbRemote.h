/* The few packets of the gdb remote protocol the QEMU board's runner speaks
   to QEMU's debug stub (host only): stop reason, a breakpoint, continue,
   registers and memory. One caller at a time; the stop that follows a
   continue is read with WaitForStop. */
#ifndef QEMU_GDBREMOTE_H_
#define QEMU_GDBREMOTE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace qemu {

class GdbRemote {
public:
  explicit GdbRemote(int fd) : fd_(fd) {}
  ~GdbRemote();
  GdbRemote(const GdbRemote &) = delete;
  GdbRemote &operator=(const GdbRemote &) = delete;

  /* A request and its reply; false when the stub is gone. */
  bool Command(const std::string &payload, std::string *reply);
  /* Sends a packet that has no immediate reply (continue). */
  bool Send(const std::string &payload);
  /* The next packet from the stub (a stop reply after a continue). */
  bool Receive(std::string *payload);

  bool SetBreakpoint(uint32_t address);
  bool Continue() { return Send("c"); }
  /* r0..r15, false when they cannot be read. */
  bool ReadCoreRegisters(uint32_t regs[16]);
  bool ReadMemory(uint32_t address, uint32_t size, std::vector<uint8_t> *bytes);
  bool ReadWord(uint32_t address, uint32_t *value);

private:
  bool Byte(uint8_t *b);
  bool WriteAll(const std::string &s);
  int fd_;
  std::string buffer_;
};

} // namespace qemu

#endif /* QEMU_GDBREMOTE_H_ */
