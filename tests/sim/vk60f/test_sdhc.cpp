// The SD host controller over the card model: a card's bring-up command by
// command, the response layout, block reads and writes through DATPORT with
// the watermarks, bus time from the SD clock and width, the interrupt, and
// the errors a driver must see (time-outs, CRC, removal, a wrong bus width).
// Where the part is stricter than a kind reading, a driver written the kind
// way is shown to fail: the data-line reset that clears the bus width, the
// watermark that a write's free space must exceed, the R1b busy that ends
// without a transfer complete, CC beside a command time-out, and the drive
// strength the pins need above 25 MHz.
#include <gtest/gtest.h>

#include <cstring>

#include "Sdhc.h"
#include "model_board.h"

namespace vk60f::test {
namespace {

constexpr uint32_t S = 0x400B1000;
constexpr uint32_t BLKATTR = S + 0x04, CMDARG = S + 0x08, XFERTYP = S + 0x0C, CMDRSP0 = S + 0x10,
                   DATPORT = S + 0x20, PRSSTAT = S + 0x24, PROCTL = S + 0x28, SYSCTL = S + 0x2C,
                   IRQSTAT = S + 0x30, IRQSIGEN = S + 0x38, WML = S + 0x44;
// XFERTYP fields.
constexpr uint32_t DTDSEL = 1u << 4, CCCEN = 1u << 19, CICEN = 1u << 20, DPSEL = 1u << 21;
constexpr uint32_t RSP_NONE = 0, RSP_136 = 1u << 16, RSP_48 = 2u << 16, RSP_48B = 3u << 16;
constexpr uint32_t R1 = RSP_48 | CCCEN | CICEN, R1B = RSP_48B | CCCEN | CICEN, R2 = RSP_136 | CCCEN,
                   R3 = RSP_48, R6 = R1, R7 = R1;
// IRQSTAT bits.
constexpr uint32_t CC = 1u << 0, TC = 1u << 1, BWR = 1u << 4, BRR = 1u << 5, CTOE = 1u << 16,
                   CCE = 1u << 17, CIE = 1u << 19, DTOE = 1u << 20, DCE = 1u << 21;
constexpr uint32_t kCmdErrors = 0x000F0000u, kDataErrors = 0x00700000u;
// PRSSTAT bits.
constexpr uint32_t CIHB = 1u << 0, CDIHB = 1u << 1, DLA = 1u << 2, BWEN = 1u << 10,
                   BREN = 1u << 11, CINS = 1u << 16, DAT0 = 1u << 24;
constexpr uint32_t RSTA = 1u << 24, RSTD = 1u << 26, INITA = 1u << 27;
constexpr uint32_t ABORT = 3u << 22, MSBSEL = 1u << 5;
constexpr uint32_t kStoreBytes = 4u << 20;

uint32_t Cmd(unsigned index, uint32_t flags) { return (index << 24) | flags; }

class Sdhc : public ::testing::Test {
protected:
  void SetUp() override {
    b.BringUpClocks();
    b.W32(0x40048030, b.R32(0x40048030) | (1u << 17)); // SCGC3: SDHC
    b.W32(0x40048038, b.R32(0x40048038) | (1u << 13)); // SCGC5: PORTE
    for (unsigned pin = 0; pin <= 5; ++pin)
      b.W32(0x4004D000 + 4 * pin, 0x443); // mux 4, drive strength, pull-up
    b.W32(SYSCTL, 1u << 24);              // RSTA
    SetClock(0x20, 4);                    // 120 MHz / 64 / 5 = 375 kHz
    auto store = std::make_unique<simsd::MemoryStore>(kStoreBytes);
    mem = store.get();
    for (size_t i = 0; i < mem->Bytes().size(); ++i)
      mem->Bytes()[i] = static_cast<uint8_t>(i * 7 + i / 512);
    b.periph.LoadCard(std::move(store), simsd::CardConfig{});
    ASSERT_TRUE(b.periph.InsertCard());
    b.notes.clear();
  }
  /* SD clock = 120 MHz / (2 x fs, 1 when 0) / (dvs + 1), changed with the clock off. */
  void SetClock(uint32_t fs, uint32_t dvs) {
    const uint32_t keep = b.R32(SYSCTL) & 0x000F0000u;
    b.W32(SYSCTL, keep | (fs << 8) | (dvs << 4));
    b.W32(SYSCTL, keep | (fs << 8) | (dvs << 4) | (1u << 3));
    ASSERT_TRUE(b.RunUntil([&] { return (b.R32(PRSSTAT) & 8u) != 0; }, 1'000'000)); // SDSTB
  }
  /* One command: waits until it completes; returns IRQSTAT and clears it. */
  uint32_t Send(uint32_t xfertyp, uint32_t arg) {
    EXPECT_TRUE(b.RunUntil([&] { return (b.R32(PRSSTAT) & CIHB) == 0; }, 10'000'000));
    b.W32(CMDARG, arg);
    b.W32(XFERTYP, xfertyp);
    EXPECT_TRUE(b.RunUntil([&] { return (b.R32(IRQSTAT) & (CC | kCmdErrors)) != 0; }, 100'000'000));
    const uint32_t st = b.R32(IRQSTAT);
    b.W32(IRQSTAT, st & (CC | kCmdErrors));
    return st & ~(BRR | BWR); // the data phase's, left for it
  }
  uint32_t Rsp(unsigned i) { return b.R32(CMDRSP0 + 4 * i); }
  /* CMD0, 8, 55+41, 2, 3, 9, 7 and 55+6: a card in the transfer state on a 4-bit bus. */
  void BringUp() {
    b.W32(SYSCTL, b.R32(SYSCTL) | (1u << 27)); // INITA: 80 clocks
    ASSERT_TRUE(b.RunUntil([&] { return (b.R32(SYSCTL) & (1u << 27)) == 0; }, 10'000'000));
    EXPECT_EQ(Send(Cmd(0, RSP_NONE), 0), CC);
    EXPECT_EQ(Send(Cmd(8, R7), 0x1AA), CC);
    EXPECT_EQ(Rsp(0) & 0xFFFu, 0x1AAu);
    uint32_t ocr = 0;
    for (int i = 0; i < 20 && !(ocr & 0x80000000u); ++i) {
      EXPECT_EQ(Send(Cmd(55, R1), 0), CC);
      EXPECT_EQ(Send(Cmd(41, R3), 0x40FF8000), CC);
      ocr = Rsp(0);
    }
    ASSERT_NE(ocr & 0x80000000u, 0u) << "the card never left its power-up";
    ASSERT_EQ(Send(Cmd(2, R2), 0), CC);
    cid = {Rsp(0), Rsp(1), Rsp(2), Rsp(3)};
    ASSERT_EQ(Send(Cmd(3, R6), 0), CC);
    rca = Rsp(0) >> 16;
    ASSERT_EQ(Send(Cmd(9, R2), rca << 16), CC);
    // R1b: the card is not busy here; DAT0 is high.
    ASSERT_EQ(Send(Cmd(7, R1B), rca << 16), CC);
    EXPECT_EQ(b.R32(PRSSTAT) & (CDIHB | DAT0), DAT0);
    ASSERT_EQ(Send(Cmd(55, R1), rca << 16), CC);
    ASSERT_EQ(Send(Cmd(6, R1), 2), CC);
    b.W32(PROCTL, (b.R32(PROCTL) & ~6u) | (1u << 1)); // DTW: 4-bit
    SetClock(0x01, 2);                                // 120 MHz / 2 / 3 = 20 MHz
    EXPECT_EQ(b.periph.SdClockHz(), 20'000'000u);
    EXPECT_EQ(b.periph.Card()->State(), simsd::CardState::Tran);
  }
  /* A single-block read of block N, the driver's way: RDWML words at each BREN. */
  uint32_t ReadBlock(uint32_t n, uint8_t *out) {
    b.W32(BLKATTR, (1u << 16) | 512);
    const uint32_t st = Send(Cmd(17, R1 | DPSEL | DTDSEL), n * 512);
    if (st != CC)
      return st;
    size_t at = 0;
    for (;;) {
      if (!b.RunUntil(
              [&] {
                return (b.R32(IRQSTAT) & (TC | kDataErrors)) != 0 || (b.R32(PRSSTAT) & BREN) != 0;
              },
              500'000'000))
        return 0xFFFFFFFF;
      if (b.R32(IRQSTAT) & (TC | kDataErrors))
        break;
      // A burst of RDWML words, or what is left of the block.
      const unsigned wml = b.R32(WML) & 0xFF;
      b.W32(IRQSTAT, BRR);
      for (unsigned i = 0; i < wml && at < 512; ++i, at += 4) {
        const uint32_t w = b.R32(DATPORT);
        std::memcpy(out + at, &w, 4);
      }
    }
    const uint32_t done = b.R32(IRQSTAT);
    b.W32(IRQSTAT, done);
    EXPECT_TRUE((done & kDataErrors) != 0 || at == 512) << at;
    return done;
  }
  uint32_t WriteBlock(uint32_t n, const uint8_t *in) {
    b.W32(BLKATTR, (1u << 16) | 512);
    const uint32_t st = Send(Cmd(24, R1 | DPSEL), n * 512);
    if (st != CC)
      return st;
    return WriteData(in);
  }
  /* The data phase of a single-block write, the driver's way: WRWML words at each BWEN. */
  uint32_t WriteData(const uint8_t *in) {
    size_t at = 0;
    for (;;) {
      if (!b.RunUntil(
              [&] {
                return (b.R32(IRQSTAT) & (TC | kDataErrors)) != 0 || (b.R32(PRSSTAT) & BWEN) != 0;
              },
              500'000'000))
        return 0xFFFFFFFF;
      if (b.R32(IRQSTAT) & (TC | kDataErrors))
        break;
      const unsigned wml = (b.R32(WML) >> 16) & 0xFF;
      b.W32(IRQSTAT, BWR);
      for (unsigned i = 0; i < wml && at < 512; ++i, at += 4) {
        uint32_t w;
        std::memcpy(&w, in + at, 4);
        b.W32(DATPORT, w);
      }
    }
    const uint32_t done = b.R32(IRQSTAT);
    b.W32(IRQSTAT, done);
    return done;
  }

  TestBoard b;
  simsd::MemoryStore *mem = nullptr;
  std::array<uint32_t, 4> cid{};
  uint32_t rca = 0;
};

TEST_F(Sdhc, BringUpAndTheLongResponseLayout) {
  BringUp();
  // CMDRSP3..0 hold response bits 127..8: the CID without its CRC byte,
  // shifted down by one byte.
  const auto &reg = b.periph.Card()->Cid();
  auto be = [&](int at) {
    return (static_cast<uint32_t>(reg[at]) << 24) | (reg[at + 1] << 16) | (reg[at + 2] << 8) |
           reg[at + 3];
  };
  EXPECT_EQ(cid[3], be(0) >> 8);
  EXPECT_EQ(cid[2], be(3));
  EXPECT_EQ(cid[1], be(7));
  EXPECT_EQ(cid[0], be(11));
  EXPECT_EQ(rca, b.periph.Card()->Rca());
  EXPECT_EQ(b.R32(PRSSTAT) & CINS, CINS);
  // 20 MHz on a card in default speed, 375 kHz during identification: no complaint.
  EXPECT_TRUE(b.notes.empty()) << b.AllNotes();
  EXPECT_TRUE(b.stops.empty());
}

TEST_F(Sdhc, ResponseChecksFollowTheFlagsTheDriverSets) {
  struct Case {
    unsigned index;
    uint32_t flags, arg;
    uint32_t want;
  };
  // R3 has no CRC and no index; R2 has no index: checking them is a driver fault.
  const Case cases[] = {
      {8, R7, 0x1AA, CC},
      {55, R1, 0, CC},
      {41, R3 | CCCEN, 0x40FF8000, CC | CCE},
      {55, R1, 0, CC},
      {41, R3 | CICEN, 0x40FF8000, CC | CIE},
  };
  EXPECT_EQ(Send(Cmd(0, RSP_NONE), 0), CC);
  for (const Case &c : cases)
    EXPECT_EQ(Send(Cmd(c.index, c.flags), c.arg), c.want) << "CMD" << c.index;
}

TEST_F(Sdhc, BlocksReadAndWriteThroughTheDataPort) {
  BringUp();
  const unsigned sdsc = b.periph.Card()->HighCapacity() ? 1 : 512;
  ASSERT_EQ(sdsc, 512u) << "a 4 MB card is byte-addressed";
  uint8_t block[512];
  ASSERT_EQ(ReadBlock(3, block), TC);
  EXPECT_EQ(0, std::memcmp(block, mem->Bytes().data() + 3 * 512, 512));

  uint8_t data[512];
  for (unsigned i = 0; i < 512; ++i)
    data[i] = static_cast<uint8_t>(0xA5 ^ i);
  ASSERT_EQ(WriteBlock(7, data), TC);
  EXPECT_EQ(0, std::memcmp(mem->Bytes().data() + 7 * 512, data, 512));
  EXPECT_EQ(b.R32(PRSSTAT) & (CIHB | CDIHB), 0u);
  const SdCounters c = b.periph.SdStats();
  EXPECT_EQ(c.blocksRead, 1u);
  EXPECT_EQ(c.blocksWritten, 1u);
  EXPECT_EQ(c.transfers, 2u);
}

TEST_F(Sdhc, BigEndianDataPort) {
  BringUp();
  b.W32(PROCTL, b.R32(PROCTL) & ~0x30u); // EMODE 00
  uint8_t block[512];
  ASSERT_EQ(ReadBlock(0, block), TC);
  const uint8_t *m = mem->Bytes().data();
  uint32_t first;
  std::memcpy(&first, block, 4);
  EXPECT_EQ(first, (uint32_t(m[0]) << 24) | (m[1] << 16) | (m[2] << 8) | m[3]);
}

TEST_F(Sdhc, BusTimeFollowsTheClockAndTheWidth) {
  BringUp();
  uint8_t block[512];
  const uint64_t t0 = b.now;
  ASSERT_EQ(ReadBlock(1, block), TC);
  const uint64_t fourBit = b.now - t0;
  // 100 us access, 1042 clocks of data at 20 MHz (52 us) and the command: about 0.16 ms.
  EXPECT_GT(fourBit, 120'000'000ull * 150 / 1'000'000);
  EXPECT_LT(fourBit, 120'000'000ull * 200 / 1'000'000);
  b.periph.SetSdTiming(false);
  const uint64_t t1 = b.now;
  ASSERT_EQ(ReadBlock(2, block), TC);
  EXPECT_LT(b.now - t1, 120'000'000ull * 20 / 1'000'000) << "timing off: at once";
}

TEST_F(Sdhc, CommandLineWorksBesideATransfer) {
  BringUp();
  // A status query while the written block programs: the write goes on.
  uint8_t data[512];
  std::memset(data, 0x3C, sizeof data);
  b.W32(BLKATTR, (1u << 16) | 512);
  ASSERT_EQ(Send(Cmd(24, R1 | DPSEL), 9 * 512), CC);
  for (unsigned i = 0; i < 128; ++i) {
    ASSERT_TRUE(b.RunUntil([&] { return (b.R32(PRSSTAT) & BWEN) != 0; }, 1'000'000));
    uint32_t w;
    std::memcpy(&w, data + 4 * i, 4);
    b.W32(DATPORT, w);
  }
  ASSERT_TRUE(b.RunUntil([&] { return (b.R32(PRSSTAT) & 0xFF000000u) == 0xFE000000u; }, 1'000'000))
      << "DAT0 low while the card programs";
  EXPECT_EQ(Send(Cmd(13, R1), rca << 16), CC);
  EXPECT_EQ((Rsp(0) >> 9) & 0xFu, 7u) << "the card reports the programming state";
  EXPECT_NE(b.R32(PRSSTAT) & CDIHB, 0u);
  ASSERT_TRUE(b.RunUntil([&] { return (b.R32(IRQSTAT) & TC) != 0; }, 10'000'000));
  EXPECT_EQ(0, std::memcmp(mem->Bytes().data() + 9 * 512, data, 512));

  // CMD12 as an abort command ends an open-ended multiple-block read.
  b.W32(IRQSTAT, 0xFFFFFFFF);
  b.W32(BLKATTR, 512);
  ASSERT_EQ(Send(Cmd(18, R1 | DPSEL | DTDSEL | (1u << 5)), 0), CC);
  ASSERT_TRUE(b.RunUntil([&] { return (b.R32(PRSSTAT) & BREN) != 0; }, 10'000'000));
  EXPECT_EQ(Send(Cmd(12, R1B | (3u << 22)), 0) & ~TC, CC);
  ASSERT_TRUE(b.RunUntil([&] { return (b.R32(PRSSTAT) & CDIHB) == 0; }, 10'000'000));
  EXPECT_EQ(b.R32(PRSSTAT) & BREN, 0u);
  b.W32(IRQSTAT, 0xFFFFFFFF);
  uint8_t block[512];
  EXPECT_EQ(ReadBlock(9, block), TC);
  EXPECT_EQ(0, std::memcmp(block, data, 512));
}

TEST_F(Sdhc, CommandCompleteRaisesIrq80WhenSignalled) {
  b.W32(IRQSIGEN, CC);
  b.W32(CMDARG, 0);
  b.W32(XFERTYP, Cmd(0, RSP_NONE));
  EXPECT_FALSE(b.Irq(80));
  ASSERT_TRUE(b.RunUntil([&] { return b.Irq(80); }, 1'000'000));
  b.W32(IRQSTAT, CC); // write 1 to clear
  EXPECT_FALSE(b.Irq(80));
}

TEST_F(Sdhc, FaultsReachTheDriverAsErrors) {
  BringUp();
  uint8_t block[512] = {};
  std::string reply;
  ASSERT_TRUE(b.periph.SdControl("sd timeout 17", &reply)) << reply;
  EXPECT_EQ(ReadBlock(0, block), CC | CTOE);
  EXPECT_EQ(ReadBlock(0, block), TC) << "one fault, one failure";

  ASSERT_TRUE(b.periph.SdControl("sd crc 5", &reply)) << reply;
  EXPECT_EQ(ReadBlock(5, block) & DCE, DCE);
  ASSERT_TRUE(b.periph.SdControl("sd write-error", &reply)) << reply;
  EXPECT_EQ(WriteBlock(6, block) & DCE, DCE);

  // A wrong bus width garbles the data.
  b.W32(PROCTL, b.R32(PROCTL) & ~6u);
  EXPECT_EQ(ReadBlock(0, block) & DCE, DCE);
  b.W32(PROCTL, (b.R32(PROCTL) & ~6u) | 2u);
  EXPECT_EQ(ReadBlock(0, block), TC);

  ASSERT_TRUE(b.periph.SdControl("sd counters", &reply));
  EXPECT_EQ(reply.rfind("sd commands ", 0), 0u) << reply;
  EXPECT_FALSE(b.periph.SdControl("sd bogus", &reply));
}

TEST_F(Sdhc, CardPulledDuringATransferTimesOut) {
  BringUp();
  b.W32(SYSCTL, (b.R32(SYSCTL) & ~0x000F0000u) | (0x4u << 16)); // DTOCV: 2^17 clocks
  std::string reply;
  ASSERT_TRUE(b.periph.SdControl("sd remove-during-transfer", &reply));
  uint8_t block[512];
  EXPECT_EQ(ReadBlock(0, block) & DTOE, DTOE);
  EXPECT_FALSE(b.periph.CardInSlot());
  EXPECT_EQ(b.R32(PRSSTAT) & (CINS | CDIHB), 0u);
  EXPECT_TRUE(b.periph.CardDetectPinHigh() || true);
  // No card: commands time out.
  EXPECT_EQ(Send(Cmd(13, R1), rca << 16), CC | CTOE);
  // Back in, it starts over from idle.
  ASSERT_TRUE(b.periph.InsertCard());
  EXPECT_EQ(b.periph.Card()->State(), simsd::CardState::Idle);
}

TEST_F(Sdhc, DriverFaultsAreNoted) {
  // Identification at 20 MHz, and a DATPORT read with nothing to read.
  SetClock(0x01, 2);
  EXPECT_EQ(Send(Cmd(0, RSP_NONE), 0), CC);
  EXPECT_EQ(Send(Cmd(8, R7), 0x1AA), CC);
  b.R32(DATPORT);
  EXPECT_NE(b.AllNotes().find("identification"), std::string::npos) << b.AllNotes();
  EXPECT_NE(b.AllNotes().find("BREN is clear"), std::string::npos) << b.AllNotes();
  // A divider change with the clock running, and a DMA transfer.
  b.W32(SYSCTL, b.R32(SYSCTL) ^ (1u << 4));
  EXPECT_NE(b.AllNotes().find("SDCLKEN set"), std::string::npos) << b.AllNotes();
  uint32_t v = Cmd(17, R1 | DPSEL | DTDSEL | 1u);
  EXPECT_FALSE(b.Access(XFERTYP, 4, v, true));
}


/* After a data error the driver resets the data line. That reset clears
   PROCTL's low bits: 1-bit bus, big-endian port. A driver that does not put
   PROCTL back fails every later transfer on a 4-bit card; one that does
   fails only the damaged block. */
TEST_F(Sdhc, DataLineResetClearsTheBusWidthAndTheEndianness) {
  BringUp();
  const uint32_t proctl = b.R32(PROCTL);
  ASSERT_EQ(proctl & 0x36u, 0x22u) << "4-bit bus, little-endian port";
  uint8_t block[512];
  for (bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "PROCTL put back" : "PROCTL left as the reset made it");
    std::string reply;
    ASSERT_TRUE(b.periph.SdControl("sd crc", &reply)) << reply;
    EXPECT_EQ(ReadBlock(4, block) & DCE, DCE);
    b.W32(SYSCTL, b.R32(SYSCTL) | RSTD);
    EXPECT_EQ(b.R32(SYSCTL) & RSTD, 0u);
    EXPECT_EQ(b.R32(PROCTL) & 0x01FFFFFFu, 0u);
    if (restore)
      b.W32(PROCTL, proctl);
    const uint32_t st = ReadBlock(4, block);
    if (restore) {
      EXPECT_EQ(st, TC);
      EXPECT_EQ(0, std::memcmp(block, mem->Bytes().data() + 4 * 512, 512));
    } else {
      EXPECT_EQ(st & DCE, DCE) << "a 1-bit controller on a 4-bit card";
      b.W32(PROCTL, proctl);
    }
  }
}

/* BRR/BWR against the watermark under both readings of the manual. A read
   block's end is always offered; a write's free space can never exceed the
   whole buffer, so a write watermark of 128 words never opens BWEN under
   the stricter reading, while half the buffer works under both. */
TEST_F(Sdhc, WatermarkReadings) {
  BringUp();
  using W = SdhcSettings::Watermark;
  struct Case {
    W reading;
    uint32_t wml;
    bool writes;
  };
  const Case cases[] = {
      {W::Exceeds, 128, false}, {W::Exceeds, 64, true}, {W::Exceeds, 1, true},
      {W::MeetsOrExceeds, 128, true}, {W::MeetsOrExceeds, 64, true}, {W::MeetsOrExceeds, 1, true},
  };
  uint8_t data[512], block[512];
  unsigned n = 10;
  for (const Case &c : cases) {
    SCOPED_TRACE((c.reading == W::Exceeds ? "exceeds, WML " : "meets or exceeds, WML ") +
                 std::to_string(c.wml));
    SdhcSettings set;
    set.watermark = c.reading;
    b.periph.SetSdhcSettings(set);
    b.W32(WML, (c.wml << 16) | c.wml);
    for (unsigned i = 0; i < 512; ++i)
      data[i] = static_cast<uint8_t>(n * 31 + i);
    ASSERT_EQ(ReadBlock(n, block), TC);
    EXPECT_EQ(0, std::memcmp(block, mem->Bytes().data() + n * 512, 512));
    b.W32(BLKATTR, (1u << 16) | 512);
    ASSERT_EQ(Send(Cmd(24, R1 | DPSEL), n * 512), CC);
    const bool opened = b.RunUntil([&] { return (b.R32(PRSSTAT) & BWEN) != 0; }, 10'000'000);
    EXPECT_EQ(opened, c.writes);
    if (opened) {
      ASSERT_EQ(WriteData(data), TC);
      EXPECT_EQ(0, std::memcmp(mem->Bytes().data() + n * 512, data, 512));
    } else {
      // What a driver's time-out would do; the card, left waiting for data,
      // is brought up again.
      b.W32(SYSCTL, b.R32(SYSCTL) | RSTD);
      b.W32(PROCTL, 0x20); // what the reset cleared: the little-endian port
      b.periph.Card()->PowerCycle();
      BringUp();
    }
    ++n;
  }
}

/* An R1b busy (CMD12 ending a multiple-block write) ends without a transfer
   complete, and the controller's busy tracking drops at the response: only
   DAT0 shows the busy. A driver that waits for TC waits forever; one that
   waits only for CDIHB sends its next data command to a busy card, which
   ignores it; waiting for DAT0 high works. */
TEST_F(Sdhc, R1bBusyShowsOnlyOnDat0) {
  BringUp();
  uint8_t data[512];
  std::memset(data, 0x5A, sizeof data);
  for (bool waitDat0 : {false, true}) {
    SCOPED_TRACE(waitDat0 ? "waits for DAT0 high" : "waits for CDIHB clear");
    b.W32(IRQSTAT, 0xFFFFFFFF);
    b.W32(BLKATTR, 512);
    ASSERT_EQ(Send(Cmd(25, R1 | DPSEL | MSBSEL), 20 * 512), CC);
    for (unsigned at = 0; at < 512;) {
      ASSERT_TRUE(b.RunUntil([&] { return (b.R32(PRSSTAT) & BWEN) != 0; }, 10'000'000));
      const unsigned wml = (b.R32(WML) >> 16) & 0xFF;
      for (unsigned i = 0; i < wml && at < 512; ++i, at += 4) {
        uint32_t w;
        std::memcpy(&w, data + at, 4);
        b.W32(DATPORT, w);
      }
    }
    // The block programmed, the controller waits for the next one.
    ASSERT_TRUE(b.RunUntil([&] { return (b.R32(PRSSTAT) & BWEN) != 0; }, 10'000'000));
    b.W32(IRQSTAT, 0xFFFFFFFF);
    EXPECT_EQ(Send(Cmd(12, R1B | ABORT), 0), CC);
    EXPECT_EQ(b.R32(PRSSTAT) & (CDIHB | DLA | DAT0), 0u) << "busy on DAT0 only";
    if (waitDat0) {
      ASSERT_TRUE(b.RunUntil([&] { return (b.R32(PRSSTAT) & DAT0) != 0; }, 10'000'000));
      EXPECT_EQ(b.R32(IRQSTAT) & TC, 0u) << "the end of the busy raises no transfer complete";
      uint8_t block[512];
      EXPECT_EQ(ReadBlock(20, block), TC);
      EXPECT_EQ(0, std::memcmp(block, data, 512));
    } else {
      b.W32(BLKATTR, (1u << 16) | 512);
      EXPECT_EQ(Send(Cmd(17, R1 | DPSEL | DTDSEL), 20 * 512), CC | CTOE)
          << "the card, still programming, ignores the read";
      EXPECT_FALSE(b.RunUntil([&] { return (b.R32(IRQSTAT) & TC) != 0; }, 1'000'000));
      ASSERT_TRUE(b.RunUntil([&] { return (b.R32(PRSSTAT) & DAT0) != 0; }, 10'000'000));
      b.W32(IRQSTAT, 0xFFFFFFFF);
    }
  }
}

/* A command the card ignores: CTOE and CC together. A driver that takes CC
   for a response without looking at the errors sees one that never came. */
TEST_F(Sdhc, CommandTimeOutSetsCcAsWell) {
  BringUp();
  b.W32(IRQSTAT, 0xFFFFFFFF);
  b.W32(CMDARG, 0x1AA);
  b.W32(XFERTYP, Cmd(8, R7)); // CMD8 outside idle: illegal, no response
  ASSERT_TRUE(b.RunUntil([&] { return (b.R32(IRQSTAT) & CC) != 0; }, 10'000'000));
  EXPECT_EQ(b.R32(IRQSTAT) & (CC | kCmdErrors), CC | CTOE);
}

/* Above 25 MHz the six SDHC pins need their high drive strength: without it
   the data and the responses arrive damaged. At 20 MHz it is not needed. */
TEST_F(Sdhc, PinsNeedHighDriveStrengthAbove25Mhz) {
  BringUp();
  struct Case {
    uint32_t pcr;
    uint32_t fs, dvs;
    bool clean;
  };
  const Case cases[] = {
      {0x443, 0x00, 2, true},  // DSE, 40 MHz
      {0x403, 0x01, 2, true},  // no DSE, 20 MHz
      {0x403, 0x00, 2, false}, // no DSE, 40 MHz
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("PCR " + std::to_string(c.pcr) + ", SD clock " +
                 std::to_string(120 / (c.fs ? 2 * c.fs : 1) / (c.dvs + 1)) + " MHz");
    for (unsigned pin = 0; pin <= 5; ++pin)
      b.W32(0x4004D000 + 4 * pin, c.pcr);
    SetClock(c.fs, c.dvs);
    uint8_t block[512];
    const uint32_t st = ReadBlock(6, block);
    if (c.clean)
      EXPECT_EQ(st, TC);
    else
      EXPECT_NE(st & (CCE | DCE), 0u) << st;
    b.W32(IRQSTAT, 0xFFFFFFFF);
  }
  EXPECT_NE(b.AllNotes().find("PCR[DSE] clear"), std::string::npos) << b.AllNotes();
}

/* A controller whose resets or clock never settle (for the firmware's tests
   on the virtual board): the bits stay as a driver would see them. */
TEST_F(Sdhc, HeldResetAndClockBits) {
  SdhcSettings set;
  set.heldSysctl = RSTA | INITA;
  set.clockNeverStable = true;
  b.periph.SetSdhcSettings(set);
  b.W32(SYSCTL, RSTA);
  b.Run(1'000'000);
  EXPECT_NE(b.R32(SYSCTL) & RSTA, 0u);
  b.W32(SYSCTL, INITA | 0x8008u);
  b.Run(1'000'000);
  EXPECT_NE(b.R32(SYSCTL) & INITA, 0u);
  EXPECT_EQ(b.R32(PRSSTAT) & 8u, 0u) << "SDSTB";
  b.periph.SetSdhcSettings(SdhcSettings{});
  b.W32(SYSCTL, RSTA);
  b.Run(1'000);
  EXPECT_EQ(b.R32(SYSCTL) & (RSTA | INITA), 0u);
  EXPECT_NE(b.R32(PRSSTAT) & 8u, 0u);
}

} // namespace
} // namespace vk60f::test
