/* The seam between the virtual K60F's core (the emulated Cortex-M4F, its
   exception model and the memory map) and the models of the K60F's
   peripherals. One model per peripheral block, written from the reference
   manual's register description. */
#pragma once

#include <cstdint>
#include <string>

namespace vk60f {

/* What the core side gives the peripheral models. */
class Board {
public:
  virtual ~Board() = default;
  /* Core clock cycles since reset (one instruction, one cycle). */
  virtual uint64_t Now() const = 0;
  /* The clocks the clock model (MCG, OSC, SIM dividers) has reached, in Hz. */
  virtual uint32_t CoreHz() const = 0;
  virtual uint32_t BusHz() const = 0;
  /* Drives the level of interrupt line IRQ (vector number - 16). A line held
     high pends the interrupt again after its handler returns. */
  virtual void SetIrq(unsigned irq, bool level) = 0;
  /* Stops the board: a condition the part would fault or reset on and the
     virtual board cannot go on from (a watchdog reset, a locked part). */
  virtual void Stop(const std::string &why) = 0;
  /* A one-line note on standard error (a wrong divisor, a reset cause). */
  virtual void Note(const std::string &what) = 0;
};

/* A peripheral block at a fixed base address. */
class Device {
public:
  virtual ~Device() = default;
  virtual const char *Name() const = 0;
  virtual uint32_t Base() const = 0;
  virtual uint32_t Size() const = 0;
  /* An access of SIZE bytes (1, 2 or 4) at OFFSET from the base. false: there
     is no such register or the part refuses the access (reserved address,
     wrong width, a gated clock); the core then stops with the address, the
     access and the PC, as the bus fault would. */
  virtual bool Read(uint32_t offset, unsigned size, uint32_t &value) = 0;
  virtual bool Write(uint32_t offset, unsigned size, uint32_t value) = 0;
  /* Time has reached NOW (core cycles): act on what fell due. Returns the
     cycle of the next timed event of this model, UINT64_MAX for none; the
     core runs no slice past it. */
  virtual uint64_t Advance(uint64_t now) {
    (void)now;
    return UINT64_MAX;
  }
  /* The system reset (power-on, SYSRESETREQ, watchdog): back to reset values. */
  virtual void Reset() {}
};

} // namespace vk60f
