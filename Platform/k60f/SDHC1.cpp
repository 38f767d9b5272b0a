/* SDHC1 on the K60F's SD host controller (SDHC at 0x400B1000, pins PTE0..PTE5,
   interrupt line 80 at level 8). The shared protocol (SdProtocol.h) decides
   the commands; this back end puts each one on the controller's registers and
   carries the protocol on from the controller interrupt: a command completes
   with CC (or a command error), its data phase with TC (or a data error),
   blocks move word by word through the data port on BRR and BWR straight
   between the port and the caller's buffer. A wait on the controller that
   runs out ends the work with an error: LDD_SDHC_ERR_TIMEOUT while the card
   holds the data line, LDD_SDHC_ERR_INTERNAL_FAILURE for the controller's
   own resets, clock and lines. The operations themselves (handle, argument
   checks, busy and last error, events) are the shared ones (Sdhc1Core.h). */
#include "SDHC1.h"

#include "Cpu.h"
#include "K60f.h"
#include "SdProtocol.h"
#include "Sdhc1Core.h"

namespace {

using namespace k60f;

constexpr uintptr_t kSdhc = 0x400B1000;
constexpr uintptr_t BLKATTR = 0x04, CMDARG = 0x08, XFERTYP = 0x0C, CMDRSP0 = 0x10, DATPORT = 0x20,
                    PRSSTAT = 0x24, PROCTL = 0x28, SYSCTL = 0x2C, IRQSTAT = 0x30, IRQSTATEN = 0x34,
                    IRQSIGEN = 0x38, WML = 0x44;

/* XFERTYP */
constexpr uint32_t XFERTYP_DTDSEL = 1U << 4; /* data from the card */
constexpr uint32_t XFERTYP_RSPTYP_NONE = 0U << 16, XFERTYP_RSPTYP_136 = 1U << 16,
                   XFERTYP_RSPTYP_48 = 2U << 16, XFERTYP_RSPTYP_48_BUSY = 3U << 16;
constexpr uint32_t XFERTYP_CCCEN = 1U << 19, XFERTYP_CICEN = 1U << 20, XFERTYP_DPSEL = 1U << 21;
constexpr unsigned XFERTYP_CMDINX_SHIFT = 24;
/* PRSSTAT; DLSL bit 0 (bit 24) is the DAT0 line's level */
constexpr uint32_t PRSSTAT_CIHB = 1U << 0, PRSSTAT_CDIHB = 1U << 1, PRSSTAT_SDSTB = 1U << 3,
                   PRSSTAT_DAT0 = 1U << 24;
/* PROCTL: little-endian data port (EMODE 10), data width */
constexpr uint32_t PROCTL_EMODE_LE = 2U << 4;
constexpr uint32_t PROCTL_DTW_1 = 0U << 1, PROCTL_DTW_4 = 1U << 1;
/* SYSCTL */
constexpr uint32_t SYSCTL_IPGEN = 1U << 0, SYSCTL_HCKEN = 1U << 1, SYSCTL_PEREN = 1U << 2,
                   SYSCTL_SDCLKEN = 1U << 3;
constexpr unsigned SYSCTL_DVS_SHIFT = 4, SYSCTL_SDCLKFS_SHIFT = 8, SYSCTL_DTOCV_SHIFT = 16;
constexpr uint32_t SYSCTL_RSTA = 1U << 24, SYSCTL_RSTC = 1U << 25, SYSCTL_RSTD = 1U << 26,
                   SYSCTL_INITA = 1U << 27;
/* IRQSTAT / IRQSTATEN / IRQSIGEN */
constexpr uint32_t IRQ_CC = 1U << 0, IRQ_TC = 1U << 1, IRQ_BWR = 1U << 4, IRQ_BRR = 1U << 5,
                   IRQ_CTOE = 1U << 16, IRQ_CCE = 1U << 17, IRQ_CEBE = 1U << 18, IRQ_CIE = 1U << 19,
                   IRQ_DTOE = 1U << 20, IRQ_DCE = 1U << 21, IRQ_DEBE = 1U << 22;
constexpr uint32_t kCommandIrqs = IRQ_CC | IRQ_CTOE | IRQ_CCE | IRQ_CEBE | IRQ_CIE;
constexpr uint32_t kCommandErrors = IRQ_CTOE | IRQ_CCE | IRQ_CEBE | IRQ_CIE;
constexpr uint32_t kDataErrors = IRQ_DTOE | IRQ_DCE | IRQ_DEBE;
constexpr uint32_t kDataIrqs = IRQ_TC | IRQ_BWR | IRQ_BRR | kDataErrors;

constexpr unsigned kIrqLevel = 8;

/* Pins PTE0..PTE5 = D1, D0, DCLK, CMD, D3, D2 on alternative 4, at high
   drive strength for the 40 MHz clock; the command and data lines with the
   pull-up the bus needs between transfers. */
constexpr uint32_t PCR_MUX_ALT4 = 4U << 8;
constexpr unsigned kClockPin = 2;

/* The controller's data buffer: 128 words. */
constexpr uint32_t kBufferWords = 128;

/* The controller's base clock: the core clock (SIM_SOPT2 SDHCSRC left at its
   reset value 00, core/system clock). SD clock = base / prescale / (DVS + 1),
   prescale = 2 x SDCLKFS, or 1 when SDCLKFS is 0. DTOCV: data timeout of
   SD clock x 2^(13 + DTOCV), about 0.7 s at each clock. */
struct BusClock {
  uint8_t sdclkfs;
  uint8_t dvs;
  uint8_t dtocv;
};
constexpr BusClock kClocks[SDHC1_BUS_CLOCK_COUNT] = {
    {0x10, 9, 5},  /* 120 MHz / 32 / 10 = 375 kHz: card identification */
    {0x01, 2, 11}, /* 120 MHz / (2 x 3) = 20 MHz: the normal (default-speed) data clock
                      (the list's entry named for 10.49 MHz; below the 25 MHz of default speed) */
    {0x00, 2, 12}, /* 120 MHz / 1 / 3 = 40 MHz: high-speed timing */
};
static_assert(CPU_CORE_CLK_HZ / (32U * 10U) <= 400000U, "identification at 400 kHz or below");
static_assert(CPU_CORE_CLK_HZ / 6U <= 25000000U, "default speed at 25 MHz or below");
static_assert(CPU_CORE_CLK_HZ / 3U <= 50000000U, "high speed at 50 MHz or below");

/* Bounds of the controller's own short waits (reset, clock stable, the 80
   initialisation clocks, a command line free), in core cycles: 2 ms. */
constexpr uint32_t kShortWaitCycles = CPU_CORE_CLK_HZ / 500U;
/* Bound of the wait for the data line before a command that needs it: a
   card programming a block may hold it for up to 250 ms. */
constexpr uint32_t kDataLineWaitCycles = CPU_CORE_CLK_HZ / 2U;

inline volatile uint32_t &Sdhc(uintptr_t reg) { return Reg(kSdhc + reg); }

uint32_t Cycles() { return Reg(DWT_CYCCNT); }

/* Waits until (register & mask) == want, at most `cycles` core cycles. */
[[nodiscard]] bool WaitFor(uintptr_t reg, uint32_t mask, uint32_t want, uint32_t cycles) {
  const uint32_t start = Cycles();
  while ((Sdhc(reg) & mask) != want) {
    if (Cycles() - start >= cycles)
      return false;
  }
  return true;
}

enum class Phase : uint8_t { Idle, Command, Data };

struct Device {
  bool on;
  Phase phase;
  sd::Request command; /* the command in flight, or whose data phase runs */
  uint32_t moved;      /* bytes of the data phase moved through the port */
  bool inIsr;
  bool finished; /* work done outside the interrupt: its events wait for it */
  /* A wait on the controller ran out: the work's error, over the protocol's. */
  LDD_SDHC_TError failure;
  uint8_t clock;
  /* PROCTL as the driver set it: a data-line reset clears it. */
  uint32_t proctl;
};

Device dev;
sd::Protocol protocol;

/* False when the clock never became stable (it is left stopped). */
[[nodiscard]] bool SetClock(uint8_t index) {
  const BusClock &c = kClocks[index];
  Sdhc(SYSCTL) &= ~SYSCTL_SDCLKEN; /* change the dividers with the card clock stopped */
  Sdhc(SYSCTL) = (Sdhc(SYSCTL) & ~((0xFU << SYSCTL_DTOCV_SHIFT) | (0xFFU << SYSCTL_SDCLKFS_SHIFT) |
                                   (0xFU << SYSCTL_DVS_SHIFT))) |
                 (static_cast<uint32_t>(c.dtocv) << SYSCTL_DTOCV_SHIFT) |
                 (static_cast<uint32_t>(c.sdclkfs) << SYSCTL_SDCLKFS_SHIFT) |
                 (static_cast<uint32_t>(c.dvs) << SYSCTL_DVS_SHIFT);
  if (!WaitFor(PRSSTAT, PRSSTAT_SDSTB, PRSSTAT_SDSTB, kShortWaitCycles))
    return false;
  Sdhc(SYSCTL) |= SYSCTL_SDCLKEN;
  dev.clock = index;
  return true;
}

/* The whole of PROCTL, endianness and width together: a data-line reset
   leaves neither (so no read-modify-write of what it may have cleared). */
void SetWidth(uint8_t bits) {
  dev.proctl = PROCTL_EMODE_LE | (bits == 4 ? PROCTL_DTW_4 : PROCTL_DTW_1);
  Sdhc(PROCTL) = dev.proctl;
}

/* Resets the command line after a command error (RSTC). */
[[nodiscard]] bool ResetCommandLine() {
  Sdhc(SYSCTL) |= SYSCTL_RSTC;
  return WaitFor(SYSCTL, SYSCTL_RSTC, 0, kShortWaitCycles);
}

/* Resets the data line after a data error (RSTD). On this controller
   version (HOSTVER 0x1201) the reset also clears PROCTL's low bits, the bus
   width and the data port's endianness among them: they are put back. */
[[nodiscard]] bool ResetDataLine() {
  Sdhc(SYSCTL) |= SYSCTL_RSTD;
  const bool done = WaitFor(SYSCTL, SYSCTL_RSTD, 0, kShortWaitCycles);
  Sdhc(PROCTL) = dev.proctl;
  return done;
}

uint32_t ResponseType(sd::Resp r) {
  switch (r) {
  case sd::Resp::None:
    return XFERTYP_RSPTYP_NONE;
  case sd::Resp::R2: /* the controller checks the CRC; no index field */
    return XFERTYP_RSPTYP_136 | XFERTYP_CCCEN;
  case sd::Resp::R3: /* neither index nor CRC */
    return XFERTYP_RSPTYP_48;
  case sd::Resp::R1b:
    return XFERTYP_RSPTYP_48_BUSY | XFERTYP_CCCEN | XFERTYP_CICEN;
  default:
    return XFERTYP_RSPTYP_48 | XFERTYP_CCCEN | XFERTYP_CICEN;
  }
}

/* Puts a command on the controller: LDD_SDHC_ERR_OK when it went out. A
   command that uses the data line waits for it to be free: CDIHB clear and
   DAT0 high, since the controller's own busy tracking misses the end of an
   R1b busy on these masks (erratum e4624), and the end of such a busy raises
   no transfer complete. */
LDD_SDHC_TError Issue(const sd::Request &q) {
  const bool usesDataLine = q.dir != sd::DataDir::None || q.resp == sd::Resp::R1b;
  if (!WaitFor(PRSSTAT, PRSSTAT_CIHB, 0, kShortWaitCycles))
    return LDD_SDHC_ERR_INTERNAL_FAILURE;
  if (usesDataLine && !WaitFor(PRSSTAT, PRSSTAT_CDIHB | PRSSTAT_DAT0, PRSSTAT_DAT0,
                               kDataLineWaitCycles))
    return (Sdhc(PRSSTAT) & PRSSTAT_DAT0) == 0U ? LDD_SDHC_ERR_TIMEOUT /* the card's busy */
                                                 : LDD_SDHC_ERR_INTERNAL_FAILURE;
  Sdhc(IRQSTAT) = kCommandIrqs | kDataIrqs;
  uint32_t xfertyp =
      ResponseType(q.resp) | (static_cast<uint32_t>(q.index) << XFERTYP_CMDINX_SHIFT);
  if (q.dir != sd::DataDir::None) {
    /* One block of q.len bytes. The watermark: half the block, at most half
       the buffer. The manual's pages disagree on whether BRR/BWR need the
       buffer to exceed the watermark or only to meet it; a write's free
       space never exceeds the whole buffer, while half of it is passed
       under either reading (and a read block's end is offered whatever is
       left), and half the block keeps each burst a whole share of it. */
    uint32_t words = q.len / 4U / 2U;
    if (words > kBufferWords / 2U)
      words = kBufferWords / 2U;
    if (words == 0U)
      words = 1U;
    Sdhc(BLKATTR) = (1U << 16) | q.len;
    Sdhc(WML) = (words << 16) | words;
    xfertyp |= XFERTYP_DPSEL | (q.dir == sd::DataDir::Read ? XFERTYP_DTDSEL : 0U);
  }
  dev.command = q;
  dev.moved = 0;
  dev.phase = Phase::Command;
  Sdhc(IRQSIGEN) = kCommandIrqs;
  Sdhc(CMDARG) = q.arg;
  Sdhc(XFERTYP) = xfertyp; /* starts the command */
  return LDD_SDHC_ERR_OK;
}

/* A wait on the controller that ran out stands for the work's outcome: its
   error, no card events. */
void RaiseEvents() {
  const sd::Outcome &o = protocol.Result();
  sdhc1::Result r;
  if (dev.failure != LDD_SDHC_ERR_OK) {
    r.error = dev.failure;
  } else {
    r.error = o.error;
    r.errorAddress = o.errorAddress;
    r.inserted = o.inserted;
    r.removed = o.removed;
  }
  dev.failure = LDD_SDHC_ERR_OK;
  sdhc1::Finish(r);
}

/* The work is done: its events come from the interrupt, as for all work. */
void Finish() {
  dev.phase = Phase::Idle;
  Sdhc(IRQSIGEN) = 0;
  if (dev.inIsr) {
    RaiseEvents();
  } else {
    dev.finished = true;
    Reg(NVIC_ISPR + 4 * (IRQ_SDHC / 32)) = 1U << (IRQ_SDHC % 32);
  }
}

/* Ends the work with error e: a wait on the controller ran out, so the
   protocol's remaining steps are dropped. */
void Abandon(LDD_SDHC_TError e) {
  dev.failure = e;
  Finish();
}

/* Carries the protocol on from request q until it waits for the controller. */
void Run(sd::Request q) {
  for (;;) {
    sd::Reply r;
    bool done = true; /* the controller finished what was asked in time */
    switch (q.kind) {
    case sd::Request::Kind::InitClocks:
      Sdhc(SYSCTL) |= SYSCTL_INITA; /* 80 clocks; the controller clears the bit when done */
      done = WaitFor(SYSCTL, SYSCTL_INITA, 0, kShortWaitCycles);
      break;
    case sd::Request::Kind::Command: {
      const LDD_SDHC_TError e = Issue(q);
      if (e != LDD_SDHC_ERR_OK)
        Abandon(e);
      return;
    }
    case sd::Request::Kind::Data:
      dev.phase = Phase::Data;
      Sdhc(IRQSIGEN) = kDataIrqs; /* pending data flags interrupt at once */
      return;
    case sd::Request::Kind::AbortData:
      done = ResetDataLine();
      Sdhc(IRQSTAT) = kDataIrqs;
      break;
    case sd::Request::Kind::SetClock:
      done = SetClock(q.value);
      break;
    case sd::Request::Kind::SetWidth:
      SetWidth(q.value);
      break;
    case sd::Request::Kind::Done:
      Finish();
      return;
    }
    if (!done) {
      Abandon(LDD_SDHC_ERR_INTERNAL_FAILURE);
      return;
    }
    q = protocol.Next(r);
  }
}

/* The response of the command in flight (CC or a command error seen). */
sd::Reply CommandReply(uint32_t status) {
  sd::Reply r;
  const sd::Resp type = dev.command.resp;
  if ((status & IRQ_CTOE) != 0U || type == sd::Resp::None) {
    r.responded = false;
  } else {
    r.responded = true;
    r.crcError = (status & (IRQ_CCE | IRQ_CEBE | IRQ_CIE)) != 0U;
    r.value = Sdhc(CMDRSP0);
    if (type == sd::Resp::R2) {
      /* CMDRSP3..0 hold register bits 127..8 (the CRC byte is checked and
         dropped): CMDRSP3 bits 23..0 = register bits 127..104, CMDRSP0 =
         bits 39..8. Settled from the manual's response-bit table for the
         136-bit response. */
      const uint32_t w[4] = {Sdhc(CMDRSP0), Sdhc(CMDRSP0 + 4), Sdhc(CMDRSP0 + 8),
                             Sdhc(CMDRSP0 + 12)};
      for (unsigned i = 0; i < 15; ++i) { /* reg[14 - i] = register bits 8i+15..8i+8 */
        const unsigned bit = 8U * i;
        r.reg[14 - i] = static_cast<uint8_t>(w[bit / 32] >> (bit % 32));
      }
      r.reg[15] = 0x01; /* CRC not kept; end bit */
    }
  }
  return r;
}

/* Moves what the data port offers (read) or takes (write). */
void MoveData(uint32_t status) {
  const sd::Request &c = dev.command;
  const uint32_t wml = Sdhc(WML);
  if ((status & IRQ_BRR) != 0U && c.dir == sd::DataDir::Read) {
    uint32_t words = wml & 0xFFU;
    while (words-- > 0U && dev.moved < c.len) {
      const uint32_t v = Sdhc(DATPORT);
      for (unsigned b = 0; b < 4U && dev.moved < c.len; ++b)
        c.buf[dev.moved++] = static_cast<uint8_t>(v >> (8U * b));
    }
  }
  if ((status & IRQ_BWR) != 0U && c.dir == sd::DataDir::Write) {
    uint32_t words = (wml >> 16) & 0xFFU;
    while (words-- > 0U && dev.moved < c.len) {
      uint32_t v = 0;
      for (unsigned b = 0; b < 4U && dev.moved < c.len; ++b)
        v |= static_cast<uint32_t>(c.buf[dev.moved++]) << (8U * b);
      Sdhc(DATPORT) = v;
    }
  }
}

} // namespace

namespace sdhc1::board {

uint32_t Enter() { return IrqMask::Enter(); }

void Leave(uint32_t saved) { IrqMask::Leave(saved); }

/* False when the controller's reset never ends or its clock never becomes
   stable: no work is started then, so no event comes. */
bool Open() {
  NvicDisable(IRQ_SDHC);
  dev = Device{};
  Reg(SIM_SCGC3) |= SCGC3_SDHC;
  Reg(SIM_SCGC5) |= SCGC5_PORTE;
  for (unsigned pin = 0; pin < 6; ++pin)
    Reg(PORTE_PCR + 4 * pin) = PCR_MUX_ALT4 | PCR_DSE | (pin == kClockPin ? 0U : PCR_PULLUP);
  Sdhc(SYSCTL) = SYSCTL_RSTA;
  if (!WaitFor(SYSCTL, SYSCTL_RSTA, 0, kShortWaitCycles))
    return false;
  Sdhc(SYSCTL) = SYSCTL_IPGEN | SYSCTL_HCKEN | SYSCTL_PEREN;
  if (!SetClock(SDHC1_BUS_CLOCK_374_4914286kHz))
    return false;
  SetWidth(1);
  Sdhc(IRQSIGEN) = 0;
  Sdhc(IRQSTATEN) = kCommandIrqs | kDataIrqs;
  Sdhc(IRQSTAT) = 0xFFFFFFFFU;
  dev.on = true;
  protocol.Reset();
  NvicSetPriority(IRQ_SDHC, kIrqLevel);
  NvicClearPending(IRQ_SDHC);
  NvicEnable(IRQ_SDHC);
  return true;
}

void Close() {
  NvicDisable(IRQ_SDHC);
  Sdhc(IRQSIGEN) = 0;
  /* Abandons work in flight: no event. The next SDHC1_Init waits for the
     reset to end (and gives no handle for a controller that never leaves it). */
  Sdhc(SYSCTL) = SYSCTL_RSTA;
  NvicClearPending(IRQ_SDHC);
  dev.on = false;
  dev.finished = false;
  dev.phase = Phase::Idle;
}

void Begin(const sd::Job &job) {
  dev.failure = LDD_SDHC_ERR_OK;
  dev.inIsr = false;
  Run(protocol.Start(job));
}

bool SetClock(uint8_t index) { return ::SetClock(index); }

bool CardDetected() { return protocol.Detected(); }

bool HighSpeedTiming() { return protocol.HighSpeedTiming(); }

} // namespace sdhc1::board

extern "C" {

void SDHC1_Interrupt(void) {
  if (!dev.on)
    return;
  dev.inIsr = true;
  if (dev.finished) {
    dev.finished = false;
    RaiseEvents();
  }
  for (;;) {
    const uint32_t status = Sdhc(IRQSTAT);
    if (dev.phase == Phase::Command && (status & kCommandIrqs) != 0U) {
      Sdhc(IRQSTAT) = status & kCommandIrqs;
      const sd::Reply r = CommandReply(status);
      if ((status & kCommandErrors) != 0U && !ResetCommandLine()) {
        Abandon(LDD_SDHC_ERR_INTERNAL_FAILURE);
        continue;
      }
      Run(protocol.Next(r));
      continue;
    }
    if (dev.phase == Phase::Data && (status & kDataIrqs) != 0U) {
      Sdhc(IRQSTAT) = status & (IRQ_BRR | IRQ_BWR);
      MoveData(status);
      if ((status & (IRQ_TC | kDataErrors)) == 0U)
        continue;
      Sdhc(IRQSTAT) = status & (IRQ_TC | kDataErrors);
      sd::Reply r;
      if ((status & IRQ_DTOE) != 0U)
        r.data = sd::DataStatus::Timeout;
      else if ((status & (IRQ_DCE | IRQ_DEBE)) != 0U)
        r.data = sd::DataStatus::Crc; /* also a negative CRC status token of a write */
      else if (dev.moved < dev.command.len)
        r.data = sd::DataStatus::Timeout; /* the block ended short */
      if ((status & kDataErrors) != 0U && !ResetDataLine()) {
        Abandon(LDD_SDHC_ERR_INTERNAL_FAILURE);
        continue;
      }
      Run(protocol.Next(r));
      continue;
    }
    break;
  }
  dev.inIsr = false;
}

} // extern "C"
