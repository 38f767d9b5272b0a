// The FATM1 driver against the SDHC1 controller and card models: bring-up,
// addressing, multi-sector transfers, control requests, failures and card
// changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "FATM1.h"
#include "SimSd.h"
#include "TMOUT1.h"
#include "fake_board.h"

using simsd::CardConfig;
using simsd::MemoryStore;

namespace {

class FatM1Test : public ::testing::Test {
protected:
  void SetUp() override { fakeboard::FreshBoard(); }
  void TearDown() override { simsd::UnloadCard(); }

  MemoryStore *Load(uint64_t size, CardConfig cfg = {}) {
    auto s = std::make_unique<MemoryStore>(size);
    MemoryStore *raw = s.get();
    simsd::LoadStore(std::move(s), cfg);
    simsd::InsertCard();
    return raw;
  }
  // Bring-up as the FAT library does it. A card other than the previous
  // test's makes the drive ask for one more bring-up, which the library then
  // runs.
  static void BringUp() {
    ASSERT_EQ(FATM1_Init(NULL), ERR_OK);
    ASSERT_EQ(FATM1_disk_initialize(0), 0);
    if (FATM1_disk_status(0) == STA_NOINIT) {
      ASSERT_EQ(FATM1_disk_initialize(0), 0);
    }
    ASSERT_EQ(FATM1_disk_status(0), 0);
  }
  static std::vector<uint8_t> Pattern(uint8_t seed, size_t n = 512) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
      v[i] = static_cast<uint8_t>(seed + i * 13);
    return v;
  }
  static uint8_t Lld(uint8_t sub, DRESULT *res = nullptr) {
    uint8_t b[4] = {sub, 0xA1, 0xB2, 0xC3};
    DRESULT r = FATM1_disk_ioctl(0, MMC_GET_LLD_INFO, b);
    if (res)
      *res = r;
    EXPECT_EQ(b[0], sub);
    EXPECT_EQ(b[1], 0xA1); // left alone
    EXPECT_EQ(b[3], 0xC3);
    return b[2];
  }
};

uint32_t SectorCount() {
  uint32_t n = 0;
  EXPECT_EQ(FATM1_disk_ioctl(0, GET_SECTOR_COUNT, &n), RES_OK);
  return n;
}

} // namespace

// Bring-up ends selected, at the widest width, at the fast clock only for a
// card that offers high speed; the description reaches the control requests.
TEST_F(FatM1Test, BringUpOfCardKinds) {
  struct Case {
    const char *what;
    CardConfig cfg;
    uint64_t size;
    uint8_t width;
    uint32_t clockHz;
    uint8_t widths, operations, highCapacity, highSpeed;
  } cases[] = {
      {"typical standard capacity",
       {.highCapacity = false, .highSpeed = false},
       16u << 20,
       4,
       SDHC1_BUS_CLOCK_HZ_1,
       0x03,
       0x7D,
       0,
       0},
      {"high capacity, high speed",
       {.highCapacity = true, .highSpeed = true},
       16u << 20,
       4,
       SDHC1_BUS_CLOCK_HZ_2,
       0x03,
       0x6D,
       1,
       1},
      {"version 1 card",
       {.version2 = false, .highSpeed = false},
       8u << 20,
       4,
       SDHC1_BUS_CLOCK_HZ_1,
       0x03,
       0x7D,
       0,
       0},
      {"1-bit card",
       {.fourBitBus = false, .highSpeed = false},
       8u << 20,
       1,
       SDHC1_BUS_CLOCK_HZ_1,
       0x01,
       0x7D,
       0,
       0},
      {"slow to power up",
       {.highCapacity = true, .highSpeed = false, .initBusyPolls = 200},
       8u << 20,
       4,
       SDHC1_BUS_CLOCK_HZ_1,
       0x03,
       0x6D,
       1,
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.size, c.cfg);
    BringUp();
    EXPECT_EQ(simsd::BusWidth(), c.width);
    EXPECT_EQ(simsd::BusClockHz(), c.clockHz);
    EXPECT_EQ(simsd::Card()->State(), simsd::CardState::Tran);
    EXPECT_EQ(simsd::Card()->FourBitBus(), c.width == 4);
    EXPECT_EQ(simsd::Card()->HighSpeedActive(), c.highSpeed == 1);
    uint8_t type[2] = {0xFF, 0x55};
    EXPECT_EQ(FATM1_disk_ioctl(0, MMC_GET_TYPE, type), RES_OK);
    EXPECT_EQ(type[0], CT_SD1); // standard and high capacity alike
    EXPECT_EQ(SectorCount(), c.size / 512);
    EXPECT_EQ(Lld(MMC_GET_LLD_CMD_DATA_WIDTHS), c.widths);
    EXPECT_EQ(Lld(MMC_GET_LLD_CMD_OPERATIONS), c.operations);
    EXPECT_EQ(Lld(MMC_GET_LLD_CMD_HIGH_CAPACITY), c.highCapacity);
    EXPECT_EQ(Lld(MMC_GET_LLD_CMD_HIGH_SPEED), c.highSpeed);
    EXPECT_EQ(Lld(MMC_GET_LLD_CMD_LOW_VOLTAGE), 0);
    // and it moves data
    auto data = Pattern(static_cast<uint8_t>(c.size >> 20));
    ASSERT_EQ(FATM1_disk_write(0, data.data(), 5, 1), RES_OK);
    std::vector<uint8_t> back(512);
    ASSERT_EQ(FATM1_disk_read(0, back.data(), 5, 1), RES_OK);
    EXPECT_EQ(back, data);
    simsd::UnloadCard();
  }
}

TEST_F(FatM1Test, ControlRequestTable) {
  Load(8u << 20, {.lowVoltage = true});
  BringUp();
  struct Case {
    uint8_t ctrl;
    std::vector<uint8_t> in;
    DRESULT res;
    std::vector<uint8_t> out; // expected leading bytes
  } cases[] = {
      {CTRL_SYNC, {}, RES_OK, {}},
      {CTRL_POWER, {0, 9}, RES_OK, {0, 9}},
      {CTRL_POWER, {1, 9}, RES_OK, {1, 9}},
      {CTRL_POWER, {2, 9}, RES_OK, {2, 1}},
      {CTRL_POWER, {3, 9}, RES_PARERR, {3, 9}},
      {GET_SECTOR_COUNT, {}, RES_OK, {0x00, 0x40, 0x00, 0x00}}, // 16384, little-endian
      {GET_SECTOR_SIZE, {}, RES_OK, {0x00, 0x02}},
      {GET_BLOCK_SIZE, {}, RES_PARERR, {0, 0, 0, 0}},
      {MMC_GET_TYPE, {}, RES_OK, {CT_SD1}},
      {MMC_GET_CSD, {}, RES_PARERR, {0}},
      {MMC_GET_CID, {}, RES_PARERR, {0}},
      {MMC_GET_OCR, {}, RES_PARERR, {0}},
      {MMC_GET_SDSTAT, {}, RES_PARERR, {0}},
      {MMC_GET_SDC_VERSION, {}, RES_PARERR, {0}},
      {MMC_GET_READ_BL_LEN, {}, RES_OK, {0x00, 0x02}},
      {MMC_GET_DRIVER_VERSION, {}, RES_OK, {1}},
      {MMC_GET_LLD_INFO, {0, 7, 9}, RES_OK, {0, 7, 0}},
      {MMC_GET_LLD_INFO, {2, 7, 9}, RES_OK, {2, 7, 1}},
      {MMC_GET_LLD_INFO, {5, 7, 9}, RES_PARERR, {5, 7, 9}},
      {MMC_GET_LLD_INFO, {0xFF, 7, 9}, RES_PARERR, {0xFF, 7, 9}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("ctrl " + std::to_string(c.ctrl) +
                 (c.in.empty() ? "" : " sub " + std::to_string(c.in[0])));
    uint8_t buf[16];
    memset(buf, 0xEE, sizeof buf);
    std::copy(c.in.begin(), c.in.end(), buf);
    EXPECT_EQ(FATM1_disk_ioctl(0, c.ctrl, buf), c.res);
    for (size_t i = 0; i < c.out.size(); ++i)
      EXPECT_EQ(buf[i], c.out[i]) << "byte " << i;
  }
  for (uint8_t other : {4, 6, 7, 8, 9, 19, 20, 21, 22, 55, 56, 57, 200}) {
    uint8_t buf[8] = {0xEE, 0xEE};
    EXPECT_EQ(FATM1_disk_ioctl(0, other, buf), RES_PARERR) << int(other);
    EXPECT_EQ(buf[0], 0xEE);
  }
  EXPECT_EQ(FATM1_disk_ioctl(0, CTRL_SYNC, nullptr), RES_OK);
  EXPECT_EQ(FATM1_disk_ioctl(0, GET_SECTOR_COUNT, nullptr), RES_PARERR);
}

TEST_F(FatM1Test, SectorAddressesByCapacity) {
  { // standard capacity: sector 3 is byte address 1536
    MemoryStore *store = Load(8u << 20);
    BringUp();
    auto data = Pattern(3);
    ASSERT_EQ(FATM1_disk_write(0, data.data(), 3, 1), RES_OK);
    EXPECT_EQ(0, memcmp(&store->Bytes()[1536], data.data(), 512));
    // A sector whose byte address would not fit 32 bits never wraps onto a low one.
    const auto before = simsd::GetCounters().transfers;
    std::vector<uint8_t> buf(512, 0);
    EXPECT_EQ(FATM1_disk_read(0, buf.data(), 8388608u + 3, 1), RES_ERROR);
    EXPECT_EQ(FATM1_disk_write(0, buf.data(), 8388608u + 3, 1), RES_ERROR);
    EXPECT_EQ(simsd::GetCounters().transfers, before);
    EXPECT_EQ(0, memcmp(&store->Bytes()[1536], data.data(), 512));
    simsd::UnloadCard();
  }
  { // high capacity: sector 8388608, the first after 4 GiB, is block 8388608
    char dir[] = "/tmp/fatm1XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/hc.img";
    std::string err;
    ASSERT_TRUE(simsd::FileStore::Create(path, 5ull << 30, &err)) << err;
    ASSERT_TRUE(simsd::LoadImage(path, simsd::CardKind::Auto, CardConfig{}, &err)) << err;
    simsd::InsertCard();
    BringUp();
    EXPECT_TRUE(simsd::Card()->HighCapacity());
    auto data = Pattern(0x80);
    ASSERT_EQ(FATM1_disk_write(0, data.data(), 8388608u, 1), RES_OK);
    simsd::UnloadCard();
    auto img = simsd::FileStore::Open(path, &err);
    std::vector<uint8_t> back(512);
    ASSERT_TRUE(img->Read(4ull << 30, back.data(), 512));
    EXPECT_EQ(back, data);
    unlink(path.c_str());
    rmdir(dir);
  }
}

// A card whose read blocks are 1024 bytes still counts 512-byte sectors.
TEST_F(FatM1Test, SectorCountOfTwoGigabyteCard) {
  char dir[] = "/tmp/fatm1XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/2g.img";
  std::string err;
  ASSERT_TRUE(simsd::FileStore::Create(path, 2032664576ull, &err)) << err;
  ASSERT_TRUE(simsd::LoadImage(path, simsd::CardKind::Auto, CardConfig{}, &err)) << err;
  simsd::InsertCard();
  BringUp();
  EXPECT_FALSE(simsd::Card()->HighCapacity());
  uint16_t blLen = 0;
  EXPECT_EQ(FATM1_disk_ioctl(0, MMC_GET_READ_BL_LEN, &blLen), RES_OK);
  EXPECT_EQ(blLen, 1024);
  const uint32_t sectors = SectorCount();
  EXPECT_EQ(sectors, 3970048u);
  auto data = Pattern(0x42);
  std::vector<uint8_t> back(512);
  EXPECT_EQ(FATM1_disk_write(0, data.data(), sectors - 1, 1), RES_OK);
  EXPECT_EQ(FATM1_disk_read(0, back.data(), sectors - 1, 1), RES_OK);
  EXPECT_EQ(back, data);
  EXPECT_EQ(FATM1_disk_read(0, back.data(), sectors, 1), RES_ERROR); // beyond the card
  simsd::UnloadCard();
  unlink(path.c_str());
  rmdir(dir);
}

TEST_F(FatM1Test, MultiSectorStopsAtFirstFailure) {
  MemoryStore *store = Load(8u << 20, {.highCapacity = true});
  for (int s = 10; s < 13; ++s) {
    auto p = Pattern(static_cast<uint8_t>(s));
    memcpy(&store->Bytes()[s * 512], p.data(), 512);
  }
  BringUp();
  std::vector<uint8_t> buf(3 * 512);
  ASSERT_EQ(FATM1_disk_read(0, buf.data(), 10, 3), RES_OK);
  EXPECT_EQ(0, memcmp(buf.data(), &store->Bytes()[10 * 512], 3 * 512));

  simsd::InjectFault({simsd::Fault::DataCrc, -1, 11, 0, 1});
  std::fill(buf.begin(), buf.end(), 0xEE);
  const auto before = simsd::GetCounters();
  EXPECT_EQ(FATM1_disk_read(0, buf.data(), 10, 3), RES_ERROR);
  EXPECT_EQ(0, memcmp(buf.data(), &store->Bytes()[10 * 512], 512));
  EXPECT_EQ(simsd::GetCounters().transfers - before.transfers, 2u); // the third is not requested
  EXPECT_EQ(buf[2 * 512], 0xEE);
  EXPECT_EQ(FATM1_disk_status(0), 0); // a damaged block is not a lost card

  // Writes alike: sectors before the failure are on the card, none after.
  simsd::InjectFault({simsd::Fault::WriteError, -1, 21, 0, 1});
  auto data = Pattern(0x99, 3 * 512);
  EXPECT_EQ(FATM1_disk_write(0, data.data(), 20, 3), RES_ERROR);
  EXPECT_EQ(0, memcmp(&store->Bytes()[20 * 512], data.data(), 512));
  EXPECT_EQ(store->Bytes()[21 * 512], 0);
  EXPECT_EQ(store->Bytes()[22 * 512], 0);
  // One fault, one failure: the card's error status leaves with the failed
  // write and does not fail the next, unrelated transfer.
  EXPECT_EQ(FATM1_disk_read(0, buf.data(), 10, 1), RES_OK);
  EXPECT_EQ(FATM1_disk_write(0, data.data(), 21, 2), RES_OK);
  EXPECT_EQ(0, memcmp(&store->Bytes()[21 * 512], data.data(), 2 * 512));
}

TEST_F(FatM1Test, EmptySlot) {
  Load(8u << 20);
  simsd::RemoveCard();
  EXPECT_FALSE(FATM1_CardPresent());
  ASSERT_EQ(FATM1_Init(NULL), ERR_OK);
  const auto before = simsd::GetCounters().commands;
  EXPECT_EQ(FATM1_disk_initialize(0), 0);
  EXPECT_EQ(simsd::GetCounters().commands - before, 1u); // only the reset command
  uint8_t buf[512];
  const auto transfers = simsd::GetCounters().transfers;
  EXPECT_EQ(FATM1_disk_read(0, buf, 0, 1), RES_ERROR);
  EXPECT_EQ(FATM1_disk_write(0, buf, 0, 1), RES_ERROR);
  EXPECT_EQ(simsd::GetCounters().transfers, transfers); // nothing addressed without a card
  simsd::InsertCard();
  EXPECT_TRUE(FATM1_CardPresent());
}

TEST_F(FatM1Test, InjectedFailuresGiveErrors) {
  MemoryStore *store = Load(8u << 20, {.highCapacity = true});
  BringUp();
  std::vector<uint8_t> buf(512, 0x11);
  simsd::InjectFault({simsd::Fault::OutOfRange, -1, 7, 0, 1});
  EXPECT_EQ(FATM1_disk_write(0, buf.data(), 7, 1), RES_ERROR);
  EXPECT_EQ(store->Bytes()[7 * 512], 0);
  EXPECT_EQ(FATM1_disk_status(0), 0);
  EXPECT_EQ(FATM1_disk_read(0, buf.data(), 16384, 1), RES_ERROR); // past the end
  EXPECT_EQ(FATM1_disk_status(0), 0);
  simsd::InjectFault({simsd::Fault::DataCrc, -1, 8, 0, 1}); // damaged on the way to the card
  EXPECT_EQ(FATM1_disk_write(0, buf.data(), 8, 1), RES_ERROR);
  EXPECT_EQ(store->Bytes()[8 * 512], 0);
  EXPECT_EQ(FATM1_disk_write(0, buf.data(), 8, 1), RES_OK);
  EXPECT_EQ(store->Bytes()[8 * 512], 0x11);

  // A command the card once does not answer: the driver brings the card up
  // again, finds the same card and tries once more.
  simsd::InjectFault({simsd::Fault::NoResponse, 17, -1, 0, 1});
  EXPECT_EQ(FATM1_disk_read(0, buf.data(), 8, 1), RES_OK);
  EXPECT_EQ(buf[0], 0x11);
  EXPECT_EQ(FATM1_disk_status(0), 0);
  // A card that never answers: the card counts as lost until the next bring-up.
  simsd::InjectFault({simsd::Fault::NoResponse, 17, -1, 0, 0});
  EXPECT_EQ(FATM1_disk_read(0, buf.data(), 8, 1), RES_ERROR);
  EXPECT_EQ(FATM1_disk_status(0), STA_NOINIT);
  EXPECT_EQ(FATM1_disk_read(0, buf.data(), 8, 1), RES_NOTRDY);
  simsd::ClearFaults();
  EXPECT_EQ(FATM1_disk_initialize(0), 0);
  EXPECT_EQ(FATM1_disk_status(0), 0);
  EXPECT_EQ(FATM1_disk_read(0, buf.data(), 8, 1), RES_OK);
}

// With bus timing on: a card pulled while its block moves fails within the
// wait's bound, even when the controller would report much later, and the
// next bring-up works again.
TEST_F(FatM1Test, CardRemovedMidTransfer) {
  simsd::SetTiming(true);
  for (uint32_t dataTimeoutUs : {250000u, 3000000u}) {
    SCOPED_TRACE(dataTimeoutUs);
    simsd::TimingParams tp;
    tp.dataTimeoutUs = dataTimeoutUs;
    simsd::SetTimingParams(tp);
    MemoryStore *store = Load(8u << 20, {.highCapacity = true});
    store->Bytes()[4 * 512] = 0x5C;
    BringUp();
    std::vector<uint8_t> buf(512);
    ASSERT_EQ(FATM1_disk_read(0, buf.data(), 4, 1), RES_OK);
    for (bool write : {false, true}) {
      simsd::RemoveDuringTransfer(0);
      const uint64_t t0 = fakeboard::ElapsedMs();
      std::fill(buf.begin(), buf.end(), 0x77);
      DRESULT r =
          write ? FATM1_disk_write(0, buf.data(), 4, 1) : FATM1_disk_read(0, buf.data(), 4, 1);
      EXPECT_EQ(r, RES_ERROR);
      EXPECT_LE(fakeboard::ElapsedMs() - t0, 1030u);
      EXPECT_FALSE(FATM1_CardPresent());
      EXPECT_EQ(store->Bytes()[4 * 512], 0x5C); // nothing written
      // Time passes; whatever the controller had left must not land anywhere.
      std::fill(buf.begin(), buf.end(), 0x66);
      simsd::AdvanceTime(5000000);
      fakeboard::TakeInterrupts();
      EXPECT_EQ(buf[0], 0x66);
      EXPECT_EQ(FATM1_disk_read(0, buf.data(), 4, 1), RES_NOTRDY);
      simsd::InsertCard();
      EXPECT_EQ(FATM1_disk_initialize(0), 0);
      ASSERT_EQ(FATM1_disk_read(0, buf.data(), 4, 1), RES_OK);
      EXPECT_EQ(buf[0], 0x5C);
    }
    simsd::UnloadCard();
  }
}

// A completion that comes after its wait gave up is not taken for the
// completion of later work.
TEST_F(FatM1Test, LateCompletionDoesNotCountForLaterWork) {
  simsd::SetTiming(true);
  // The card never finishes powering up: the controller tries 6500 times,
  // for seconds, while the bring-up's wait gives up after about one.
  Load(8u << 20, {.highCapacity = true, .initNeverReady = true});
  ASSERT_EQ(FATM1_Init(NULL), ERR_OK);
  const uint64_t t0 = fakeboard::ElapsedMs();
  EXPECT_EQ(FATM1_disk_initialize(0), STA_NOINIT);
  EXPECT_LT(fakeboard::ElapsedMs() - t0, 1200u);
  std::vector<uint8_t> buf(512, 0x33);
  const auto before = simsd::GetCounters().transfers;
  EXPECT_EQ(FATM1_disk_read(0, buf.data(), 0, 1), RES_NOTRDY);
  // Let the detection end and its completion arrive: the drive stays not
  // initialised.
  simsd::AdvanceTime(10000000);
  fakeboard::TakeInterrupts();
  EXPECT_EQ(FATM1_disk_status(0), STA_NOINIT);
  EXPECT_EQ(FATM1_disk_read(0, buf.data(), 0, 1), RES_NOTRDY);
  EXPECT_EQ(simsd::GetCounters().transfers, before);
  EXPECT_EQ(buf[0], 0x33);
  // A card that powers up in its place: the next bring-up waits for its own
  // completions and the card serves its sectors.
  simsd::RemoveCard();
  MemoryStore *store = Load(8u << 20, {.highCapacity = true});
  store->Bytes()[0] = 0x5A;
  BringUp();
  EXPECT_EQ(FATM1_disk_read(0, buf.data(), 0, 1), RES_OK);
  EXPECT_EQ(buf[0], 0x5A);
}

// Removed and inserted again between two passes of the shell, with the
// volume still mounted: the card has lost power and state.
TEST_F(FatM1Test, CardSwappedWhileMounted) {
  MemoryStore *a = Load(8u << 20, {.serial = 0xA});
  BringUp();
  auto data = Pattern(0xA0);
  ASSERT_EQ(FATM1_disk_write(0, data.data(), 10, 1), RES_OK);

  // Another card takes its place.
  simsd::RemoveCard();
  auto bStore = std::make_unique<MemoryStore>(8u << 20);
  MemoryStore *b = bStore.get();
  simsd::LoadStore(std::move(bStore), CardConfig{.serial = 0xB});
  simsd::InsertCard();
  (void)a;
  // The library's next write finds the card silent: nothing is written, and
  // the drive asks to be brought up, once.
  EXPECT_EQ(FATM1_disk_status(0), 0);
  EXPECT_EQ(FATM1_disk_write(0, data.data(), 11, 1), RES_ERROR);
  EXPECT_EQ(b->Bytes()[11 * 512], 0);
  EXPECT_EQ(FATM1_disk_status(0), STA_NOINIT);
  EXPECT_EQ(FATM1_disk_write(0, data.data(), 11, 1), RES_NOTRDY);
  EXPECT_EQ(FATM1_disk_initialize(0), 0);
  EXPECT_EQ(FATM1_disk_status(0), 0);
  EXPECT_EQ(FATM1_disk_write(0, data.data(), 11, 1), RES_OK);
  EXPECT_EQ(0, memcmp(&b->Bytes()[11 * 512], data.data(), 512));
}

// The same card taken out and put back between two passes: it lost power
// and state, the driver brings it up again and the request goes through.
TEST_F(FatM1Test, SameCardBackBetweenPasses) {
  MemoryStore *store = Load(8u << 20, {.serial = 0xC});
  BringUp();
  auto data = Pattern(0xC0);
  for (bool write : {true, false}) {
    simsd::RemoveCard();
    simsd::InsertCard();
    std::vector<uint8_t> back(512);
    EXPECT_EQ(write ? FATM1_disk_write(0, data.data(), 12, 1)
                    : FATM1_disk_read(0, back.data(), 12, 1),
              RES_OK);
    if (!write) {
      EXPECT_EQ(back, data);
    }
    EXPECT_EQ(FATM1_disk_status(0), 0);
  }
  EXPECT_EQ(0, memcmp(&store->Bytes()[12 * 512], data.data(), 512));
}

// A disk report brings a swapped card up before the library touches it: the
// library must still be told to mount anew; the same card again needs nothing.
TEST_F(FatM1Test, SwapSeenByAReportBringUp) {
  Load(8u << 20, {.serial = 0xA});
  BringUp();
  simsd::RemoveCard();
  simsd::InsertCard(); // the same card back
  EXPECT_EQ(FATM1_disk_initialize(0), 0);
  EXPECT_EQ(FATM1_disk_status(0), 0);

  simsd::RemoveCard();
  simsd::LoadStore(std::make_unique<MemoryStore>(8u << 20), CardConfig{.serial = 0xB});
  simsd::InsertCard();
  EXPECT_EQ(FATM1_disk_initialize(0), 0); // the report's bring-up
  EXPECT_EQ(FATM1_disk_initialize(0), 0); // and another one
  EXPECT_EQ(FATM1_disk_status(0), STA_NOINIT);
  EXPECT_EQ(FATM1_disk_status(0), STA_NOINIT); // until the library mounts anew
  EXPECT_EQ(FATM1_disk_initialize(0), 0);
  EXPECT_EQ(FATM1_disk_status(0), 0);
}

TEST_F(FatM1Test, CardDetectPin) {
  Load(8u << 20);
  EXPECT_TRUE(FATM1_CardPresent());
  EXPECT_FALSE(SimSd_CardDetectLevel());
  simsd::RemoveCard();
  EXPECT_FALSE(FATM1_CardPresent());
  EXPECT_TRUE(SimSd_CardDetectLevel());
  EXPECT_FALSE(FATM1_isWriteProtected());
}
