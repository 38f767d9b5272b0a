/* The K60F's clock blocks: SIM (system options, clock gates, the system
   clock dividers), MCG (the FLL, PLL0 and the clock mux, with status bits
   that follow each mode change a moment later) and OSC0 (EXTAL0, driven on
   the tower board by a 50 MHz oscillator). Together they give the core, bus,
   FlexBus and flash clocks the firmware has reached. */
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Block.h"

namespace vk60f {

class Clocks;

class SimLow final : public Block {
public:
  SimLow(Board &board, const Placement &place);
  bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) override;
  bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) override;
  void Reset() override;

private:
  uint32_t sopt1_ = 0, sopt1cfg_ = 0;
};

class Sim final : public Block {
public:
  Sim(Board &board, const Placement &place, Clocks &clocks);
  bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) override;
  bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) override;
  void Reset() override;

  bool GateOpen(Gate g) const;
  uint32_t Clkdiv1() const { return clkdiv1_; }
  uint32_t Sopt2() const { return sopt2_; }

private:
  uint32_t *Reg(uint32_t word);
  Clocks &clocks_;
  uint32_t sopt2_ = 0, sopt4_ = 0, sopt5_ = 0, sopt6_ = 0, sopt7_ = 0;
  uint32_t scgc_[7] = {};
  uint32_t clkdiv1_ = 0, clkdiv2_ = 0, clkdiv4_ = 0;
  uint32_t fcfg1_ = 0;
};

class Mcg final : public Block {
public:
  Mcg(Board &board, const Placement &place, Clocks &clocks);
  bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) override;
  bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) override;
  uint64_t Advance(uint64_t now) override;
  void Reset() override;

  /* MCGOUTCLK from the mux as it has switched (CLKST), in Hz. */
  uint32_t OutHz() const;
  /* The status register as of NOW. */
  uint8_t Status(uint64_t now);

private:
  /* A status field that follows its control bits after a delay. */
  struct Follow {
    uint8_t value = 0;
    bool pending = false;
    uint8_t target = 0;
    uint64_t due = 0;
  };
  void Apply(uint64_t now);
  void Retarget(uint64_t now);
  void Aim(Follow &f, uint8_t target, uint64_t due);
  uint32_t ExternalHz() const; /* OSCSELCLK */
  uint32_t FllRefHz(bool internal) const;
  uint32_t FllOutHz() const;
  uint32_t Pll0RefHz() const;
  uint32_t Pll0OutHz() const;
  bool Pll0Enabled() const;
  bool Pll0Valid(std::string *why) const;

  Clocks &clocks_;
  uint8_t c1_, c2_, c3_, c4_, c5_, c6_, sc_, atcvh_, atcvl_, c7_, c8_, c10_, c11_, c12_;
  bool lols0_ = false;
  Follow irefst_, clkst_, pllst_, lock0_, oscinit0_;
  uint8_t lockedDividers_ = 0; /* C5/C6 divider bits the running lock belongs to */
  bool wasLocked_ = false;
};

class Osc final : public Block {
public:
  Osc(Board &board, const Placement &place);
  bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) override;
  bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) override;
  void Reset() override { cr_ = 0; }
  uint8_t Cr() const { return cr_; }

private:
  uint8_t cr_ = 0;
};

class Clocks final : public GateSource {
public:
  /* EXTAL0: the tower board's 50 MHz oscillator. */
  static constexpr uint32_t kExtal0Hz = 50'000'000;
  /* OSC_CR's ERCLKEN: OSCERCLK on. */
  static constexpr uint8_t kOscCrErclken = 1u << 7;
  /* Slow and fast internal reference clocks (trimmed). */
  static constexpr uint32_t kSlowIrcHz = 32'768;
  static constexpr uint32_t kFastIrcHz = 4'000'000;
  /* The MK60FN1M0VLQ12's limits (the 120 MHz part). */
  static constexpr uint32_t kCoreMaxHz = 120'000'000, kBusMaxHz = 60'000'000,
                            kFlexBusMaxHz = 50'000'000, kFlashMaxHz = 25'000'000;

  Clocks(Board &board, const PartMap &map);
  std::vector<Device *> Devices() { return {&simLow_, &sim_, &mcg_, &osc_}; }
  void Reset();

  uint32_t CoreHz() const { return Divide(sim_.Clkdiv1() >> 28); }
  uint32_t BusHz() const { return Divide(sim_.Clkdiv1() >> 24); }
  uint32_t FlexBusHz() const { return Divide(sim_.Clkdiv1() >> 20); }
  uint32_t FlashHz() const { return Divide(sim_.Clkdiv1() >> 16); }
  bool GateOpen(Gate g) const override { return sim_.GateOpen(g); }
  std::string GateName(Gate g) const override;
  uint32_t SimSopt2() const { return sim_.Sopt2(); }
  /* OSCERCLK: EXTAL0's clock while OSC_CR ERCLKEN is set. */
  uint32_t OscerHz() const { return (osc_.Cr() & kOscCrErclken) ? kExtal0Hz : 0; }

  Sim &SimBlock() { return sim_; }
  Mcg &McgBlock() { return mcg_; }
  Osc &OscBlock() { return osc_; }

  /* Called when a clock may have changed: a note for each limit the clocks
     break (once per distinct complaint). */
  void CheckLimits();
  /* A note, unless the same one was made before. */
  void NoteOnce(const std::string &what);

private:
  uint32_t Divide(uint32_t field) const { return mcg_.OutHz() / ((field & 0xF) + 1); }

  Board &board_;
  SimLow simLow_;
  Sim sim_;
  Mcg mcg_;
  Osc osc_;
  std::set<std::string> noted_;
};

} // namespace vk60f
