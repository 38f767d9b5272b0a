/* The small system blocks the start-up code sets: SMC (power mode
   protection), PMC (low-voltage detection), RCM (reset sources and the reset
   pin filter) and the MPU's registers (its access checks are not modelled). */
#pragma once

#include <cstdint>
#include <vector>

#include "Block.h"
#include "Clocks.h"

namespace vk60f {

class Smc final : public Block {
public:
  Smc(Board &board, const Placement &place);
  bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) override;
  bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) override;
  void Reset() override;
  uint8_t Pmprot() const { return pmprot_; }

private:
  uint8_t pmprot_, pmctrl_, vllsctrl_;
  bool pmprotWritten_ = false;
};

class Pmc final : public Block {
public:
  Pmc(Board &board, const Placement &place);
  bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) override;
  bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) override;
  void Reset() override;
  uint8_t Lvdsc1() const { return lvdsc1_; }

private:
  uint8_t lvdsc1_, lvdsc2_, regsc_;
  bool lvdreWritten_ = false;
};

class Rcm final : public Block {
public:
  Rcm(Board &board, const Placement &place);
  bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) override;
  bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) override;
  void Reset() override;
  uint8_t Rpfc() const { return rpfc_; }

private:
  uint8_t rpfc_, rpfw_;
};

class Mpu final : public Block {
public:
  Mpu(Board &board, const Placement &place, const Clocks &clocks);
  bool ReadRegister(uint32_t offset, unsigned size, uint32_t &value) override;
  bool WriteRegister(uint32_t offset, unsigned size, uint32_t value) override;
  void Reset() override;
  bool Valid() const { return (cesr_ & 1u) != 0; }

private:
  uint32_t *Reg(uint32_t offset);
  static constexpr unsigned kRegions = 12;
  uint32_t cesr_;
  uint32_t rgd_[kRegions][4];
  uint32_t rgdaac_[kRegions];
  bool noted_ = false;
};

/* The four together. */
class SystemBlocks {
public:
  SystemBlocks(Board &board, const Clocks &clocks, const PartMap &map)
      : smc(board, map.smc), pmc(board, map.pmc), rcm(board, map.rcm),
        mpu(board, map.mpu, clocks) {}
  std::vector<Device *> Devices() { return {&smc, &pmc, &rcm, &mpu}; }
  void Reset() {
    smc.Reset();
    pmc.Reset();
    rcm.Reset();
    mpu.Reset();
  }
  Smc smc;
  Pmc pmc;
  Rcm rcm;
  Mpu mpu;
};

} // namespace vk60f
