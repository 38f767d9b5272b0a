/* What the QEMU board's runner reads of the firmware image (host only): the
   addresses and sizes of its symbols, and the bytes of its loaded sections,
   for the fault capture's breakpoint and the variables the runner reads
   through the debug stub. */
#ifndef QEMU_ELFIMAGE_H_
#define QEMU_ELFIMAGE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qemu {

struct Symbol {
  uint32_t address;
  uint32_t size;
};

class ElfImage {
public:
  /* False with *error when the file is no 32-bit little-endian ARM ELF. */
  bool Load(const std::string &path, std::string *error);
  /* Null when the image has no such symbol. */
  const Symbol *Find(const std::string &name) const;
  /* Bytes at an address of a loaded section; empty when not all are there. */
  std::vector<uint8_t> Read(uint32_t address, uint32_t size) const;
  /* The address of the breakpoint (bkpt #0) the fault capture HF1_HandlerC
     stops at, found by walking its Thumb code; 0 when there is none. */
  uint32_t CaptureBreakpoint() const;

private:
  struct Section {
    uint32_t address;
    uint32_t offset;
    uint32_t size;
  };
  std::vector<uint8_t> data_;
  std::vector<Section> loaded_;
  std::map<std::string, Symbol> symbols_;
};

} // namespace qemu

#endif /* QEMU_ELFIMAGE_H_ */
