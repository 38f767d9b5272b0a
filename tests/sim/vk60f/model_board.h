/* A board for the model tests: time moves only when the test says, the
   clocks are the models' own, and interrupt levels, stops and notes are
   recorded. Register accesses go through the memory map, as the core's do. */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Peripherals.h"

namespace vk60f::test {

class TestBoard : public Board {
public:
  TestBoard();
  uint64_t Now() const override { return now; }
  uint32_t CoreHz() const override;
  uint32_t BusHz() const override;
  void SetIrq(unsigned irq, bool level) override { irqs[irq] = level; }
  void Stop(const std::string &why) override { stops.push_back(why); }
  void Note(const std::string &what) override { notes.push_back(what); }

  /* An access through the memory map; false when refused or unmapped. */
  bool Access(uint32_t address, unsigned size, uint32_t &value, bool write);
  uint32_t R8(uint32_t a) { return Get(a, 1); }
  uint32_t R16(uint32_t a) { return Get(a, 2); }
  uint32_t R32(uint32_t a) { return Get(a, 4); }
  void W8(uint32_t a, uint32_t v) { Put(a, 1, v); }
  void W16(uint32_t a, uint32_t v) { Put(a, 2, v); }
  void W32(uint32_t a, uint32_t v) { Put(a, 4, v); }
  /* Lets CYCLES core cycles pass, stopping at each model event on the way. */
  void Run(uint64_t cycles);
  /* Runs until PRED holds (checked every STEP cycles), at most LIMIT cycles;
     false when it never did. */
  template <typename Pred>
  bool RunUntil(Pred pred, uint64_t limit, uint64_t step = 10) {
    for (uint64_t spent = 0; spent <= limit; spent += step) {
      if (pred())
        return true;
      Run(step);
    }
    return false;
  }
  /* The start-up's clock sequence: FEI, FBE, PBE, PEE (core 120 MHz, bus 60 MHz). */
  void BringUpClocks();
  bool Irq(unsigned irq) const {
    auto it = irqs.find(irq);
    return it != irqs.end() && it->second;
  }
  std::string AllNotes() const;

  uint64_t now = 0;
  std::map<unsigned, bool> irqs;
  std::vector<std::string> stops, notes;
  Peripherals periph;

private:
  uint32_t Get(uint32_t a, unsigned size);
  void Put(uint32_t a, unsigned size, uint32_t v);
  bool ready_ = false;
};

} // namespace vk60f::test
