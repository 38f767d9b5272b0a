/* What the peripheral models share: a register block placed by the board's
   table over the core's Board, its declared access widths and clock gate
   checked before the model sees an access, refusals with a reason, time in
   core cycles, and the byte-lane view of 32-bit registers. */
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "Device.h"
#include "Placement.h"

namespace vk60f {

class Block : public Device {
public:
  /* GATES answers for the placement's clock gate (null for an ungated block). */
  Block(Board &board, const Placement &place, const GateSource *gates = nullptr)
      : board_(board), place_(place), gates_(gates) {}
  const char *Name() const override { return place_.name; }
  uint32_t Base() const override { return place_.base; }
  uint32_t Size() const override { return place_.size; }

  /* The declared width and the clock gate, then the model's register. */
  bool Read(uint32_t offset, unsigned size, uint32_t &value) final {
    return Admit(offset, size) && ReadRegister(offset, size, value);
  }
  bool Write(uint32_t offset, unsigned size, uint32_t value) final {
    return Admit(offset, size) && WriteRegister(offset, size, value);
  }

protected:
  /* An access of a declared width to an open block. */
  virtual bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) = 0;
  virtual bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) = 0;

  /* The placement's interrupt line N (0 or 1). */
  unsigned Irq(unsigned n) const { return unsigned(place_.irqs[n]); }

  /* Refuses an access: a note with the reason; the core then stops with the
     address, the access and the PC. */
  bool Refuse(uint32_t offset, const std::string &why) {
    board_.Note(std::string(place_.name) + " +0x" + Hex(offset) + ": " + why);
    return false;
  }
  /* A note, unless the block made the same one before. */
  void NoteOnce(const std::string &what) const {
    if (noted_.insert(what).second)
      board_.Note(what);
  }
  bool RefuseWidth(uint32_t offset, unsigned size) {
    std::string allowed;
    for (unsigned w : {1u, 2u, 4u}) {
      if ((place_.widths & w) != 0)
        allowed += (allowed.empty() ? "" : " or ") + std::to_string(w * 8) + "-bit";
    }
    return Refuse(offset, std::to_string(size * 8) + "-bit access to " + allowed + " registers");
  }

  /* Core cycles that DURATION_NS of time take at today's core clock. */
  uint64_t CyclesForNs(uint64_t ns) const {
    return static_cast<uint64_t>(static_cast<double>(ns) * board_.CoreHz() / 1e9 + 0.5);
  }
  /* Core cycles for N cycles of a clock of HZ. */
  uint64_t CyclesForClocks(uint64_t n, uint64_t hz) const {
    if (hz == 0)
      return UINT64_MAX / 4;
    const double c = static_cast<double>(n) * board_.CoreHz() / static_cast<double>(hz);
    const uint64_t whole = static_cast<uint64_t>(c);
    return c > static_cast<double>(whole) ? whole + 1 : whole;
  }

  static std::string Hex(uint32_t v, int digits = 0) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    do {
      s.insert(s.begin(), kDigits[v & 0xF]);
      v >>= 4;
    } while (v != 0 || static_cast<int>(s.size()) < digits);
    return s;
  }

  Board &board_;

private:
  bool Admit(uint32_t offset, unsigned size) {
    if ((size & place_.widths) == 0 || size > 4)
      return RefuseWidth(offset, size);
    if (place_.gate != Gate::None && gates_ != nullptr && !gates_->GateOpen(place_.gate))
      return Refuse(offset, "clock gate " + gates_->GateName(place_.gate) + " is off");
    return true;
  }

  Placement place_;
  const GateSource *gates_;
  mutable std::set<std::string> noted_;
};

/* A narrower access to a 32-bit register: the register's word offset, the
   bits the access covers and the value placed in them. */
struct Lanes {
  uint32_t word;  /* offset of the 32-bit register */
  uint32_t mask;  /* bits of the register the access covers */
  unsigned shift; /* bit position of the access's lowest byte */
  static Lanes Of(uint32_t offset, unsigned size) {
    const unsigned shift = (offset & 3u) * 8;
    const uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8)) - 1) << shift;
    return Lanes{offset & ~3u, mask, shift};
  }
  /* An access of SIZE bytes must not cross its register. */
  static bool Aligned(uint32_t offset, unsigned size) { return (offset & (size - 1)) == 0; }
};

} // namespace vk60f
