// The SD card model against the SD bus protocol: bring-up sequence, responses
// and state changes, illegal commands, addressing, data phases, registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "SdCard.h"

using namespace simsd;

namespace {

std::string Hex(const uint8_t *p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

uint32_t StateOf(const Response &r) { return (r.value & status::StateMask) >> status::StateShift; }

constexpr uint32_t kHcsWindow = 0x40FF8000u;

// Runs the usual bring-up up to the transfer state; returns the RCA.
uint16_t BringUp(SdCard &card, bool hcs = true) {
  card.Command(0, 0);
  card.Command(8, 0x1AA);
  for (int i = 0; i < 100 && card.State() == CardState::Idle; ++i) {
    card.Command(55, 0);
    card.Command(41, hcs ? kHcsWindow : 0x00FF8000u);
  }
  EXPECT_EQ(card.State(), CardState::Ready);
  card.Command(2, 0);
  Response r6 = card.Command(3, 0);
  const uint16_t rca = static_cast<uint16_t>(r6.value >> 16);
  Response sel = card.Command(7, static_cast<uint32_t>(rca) << 16);
  EXPECT_EQ(sel.type, RespType::R1b);
  EXPECT_EQ(card.State(), CardState::Tran);
  return rca;
}

} // namespace

TEST(SdCrc, ReferenceEncodings) {
  struct Case {
    std::array<uint8_t, 5> bytes;
    uint8_t crcByte;
  } cases[] = {
      {{0x40, 0, 0, 0, 0}, 0x95},          // CMD0
      {{0x48, 0, 0, 0x01, 0xAA}, 0x87},    // CMD8(0x1AA)
      {{0x77, 0, 0, 0, 0}, 0x65},          // CMD55
      {{0x69, 0x40, 0xFF, 0x80, 0}, 0x17}, // ACMD41
      {{0x51, 0, 0, 0, 0}, 0x55},          // CMD17(0)
      {{0x37, 0, 0, 0x01, 0x20}, 0x83},    // R1 of CMD55
      {{0x08, 0, 0, 0x01, 0xAA}, 0x13},    // R7
  };
  for (const auto &c : cases) {
    EXPECT_EQ((Crc7(c.bytes.data(), 5) << 1) | 1, c.crcByte) << Hex(c.bytes.data(), 5);
  }
  std::vector<uint8_t> ff(512, 0xFF), zero(512, 0);
  EXPECT_EQ(Crc16(ff.data(), ff.size()), 0x7FA1);
  EXPECT_EQ(Crc16(zero.data(), zero.size()), 0x0000);
}

// Register images of known cards, from their sizes.
TEST(SdCardRegisters, CidAndCsdImages) {
  char dir[] = "/tmp/sdcardXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  struct Case {
    bool hc;
    uint64_t bytes;
    uint16_t ccc;
    const char *csd;
    uint16_t blLen;
  } cases[] = {
      {false, 62390272ull, 0x5F5, "002600325F5983B7FEF9CFFF924040D3", 512},
      {false, 1015808000ull, 0x5F5, "002600325F5983C8BEFBCFFF924040D7", 512},
      {false, 2032664576ull, 0x5F5, "002600325F5A83C93EFBCFFF928040CB", 1024},
      {true, 7948206080ull, 0x5B5, "400E00325B5900003B377F800A400067", 512},
      {true, 31914459136ull, 0x5B5, "400E00325B590000EDC77F800A4000C3", 512},
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string path = std::string(dir) + "/card" + std::to_string(n++) + ".img";
    std::string err;
    auto store = FileStore::Create(path, c.bytes, &err);
    ASSERT_TRUE(store) << err;
    CardConfig cfg;
    cfg.highCapacity = c.hc;
    SdCard card(*store, cfg);
    EXPECT_EQ(Hex(card.Csd().data(), 16), c.csd) << c.bytes;
    EXPECT_EQ(card.CapacityBytes(), c.bytes);
    EXPECT_EQ(card.ReadBlockLength(), c.blLen);
    EXPECT_EQ(card.CommandClasses(), c.ccc);
    EXPECT_EQ(Hex(card.Cid().data(), 16), "7E5A5A53494D5344101234567801864F");
    unlink(path.c_str());
  }
  rmdir(dir);
}

TEST(SdCardRegisters, StandardCapacityFitsTheImage) {
  // Sizes that are not a multiple of what the size register can state are
  // rounded down; block length grows only past 1 GiB.
  struct Case {
    uint64_t bytes;
    uint64_t capacity;
    uint16_t blLen;
  } cases[] = {
      {8ull << 20, 8ull << 20, 512},
      {(8ull << 20) + 4096, 2049ull * 8 * 512, 512},
      {64ull << 20, 64ull << 20, 512},
      {3000 * 512ull, 3000 * 512ull, 512},
  };
  for (const auto &c : cases) {
    MemoryStore store(c.bytes);
    SdCard card(store, CardConfig{});
    EXPECT_EQ(card.CapacityBytes(), c.capacity) << c.bytes;
    EXPECT_LE(card.CapacityBytes(), c.bytes);
    EXPECT_EQ(card.ReadBlockLength(), c.blLen);
  }
}

TEST(SdCardProtocol, HighCapacityBringUpResponsesAndStates) {
  MemoryStore store(4u << 20);
  CardConfig cfg;
  cfg.highCapacity = true;
  cfg.initBusyPolls = 3;
  SdCard card(store, cfg);

  EXPECT_EQ(card.Command(0, 0).type, RespType::None);
  Response r7 = card.Command(8, 0x1AA);
  ASSERT_EQ(r7.type, RespType::R7);
  EXPECT_EQ(r7.value, 0x1AAu);

  int busy = 0;
  for (;;) {
    Response r55 = card.Command(55, 0);
    ASSERT_EQ(r55.type, RespType::R1);
    EXPECT_EQ(r55.value, 0x120u); // idle, ready for data, APP_CMD
    Response r3 = card.Command(41, kHcsWindow);
    ASSERT_EQ(r3.type, RespType::R3);
    if (r3.value & 0x80000000u) {
      EXPECT_EQ(r3.value, 0xC0FF8000u);
      break;
    }
    EXPECT_EQ(r3.value, 0x00FF8000u);
    EXPECT_EQ(card.State(), CardState::Idle);
    ASSERT_LT(++busy, 10);
  }
  EXPECT_EQ(busy, 3);
  EXPECT_EQ(card.State(), CardState::Ready);
  // Once ready, the card no longer takes CMD55.
  EXPECT_EQ(card.Command(55, 0).type, RespType::None);

  Response r2 = card.Command(2, 0);
  ASSERT_EQ(r2.type, RespType::R2);
  EXPECT_EQ(r2.reg, card.Cid());
  Response r6 = card.Command(3, 0);
  ASSERT_EQ(r6.type, RespType::R6);
  const uint16_t rca = static_cast<uint16_t>(r6.value >> 16);
  EXPECT_NE(rca, 0);
  // ident on arrival, and the illegal CMD55 above reported in bit 14 (status bit 22)
  EXPECT_EQ(r6.value & 0xFFFFu, 0x4500u);
  EXPECT_EQ(card.State(), CardState::Stby);

  Response csd = card.Command(9, static_cast<uint32_t>(rca) << 16);
  ASSERT_EQ(csd.type, RespType::R2);
  EXPECT_EQ(csd.reg, card.Csd());
  Response sel = card.Command(7, static_cast<uint32_t>(rca) << 16);
  EXPECT_EQ(sel.type, RespType::R1b);
  EXPECT_EQ(sel.value, 0x700u);
  EXPECT_EQ(card.Command(13, static_cast<uint32_t>(rca) << 16).value, 0x900u);

  // SCR on the 1-bit bus, then 4 bits.
  EXPECT_EQ(card.Command(55, static_cast<uint32_t>(rca) << 16).value, 0x920u);
  Response scr = card.Command(51, 0);
  EXPECT_EQ(scr.value, 0x920u);
  ASSERT_EQ(card.PendingData(), DataDir::ToHost);
  ASSERT_EQ(card.DataLength(), 8u);
  uint8_t scrBytes[8];
  EXPECT_TRUE(card.SendData(scrBytes));
  EXPECT_EQ(Hex(scrBytes, 8), "0235000000000000");
  EXPECT_EQ(card.State(), CardState::Tran);
  card.Command(55, static_cast<uint32_t>(rca) << 16);
  EXPECT_EQ(card.Command(6, 2).value, 0x920u);
  EXPECT_TRUE(card.FourBitBus());

  // Switch function: check, then switch to high speed.
  Response chk = card.Command(6, 0x00FFFFF1);
  EXPECT_EQ(StateOf(chk), 4u);
  uint8_t st[64];
  ASSERT_EQ(card.DataLength(), 64u);
  card.SendData(st);
  EXPECT_EQ(st[13] & 0x02, 0x02);
  EXPECT_EQ(st[16] & 0x0F, 1);
  EXPECT_FALSE(card.HighSpeedActive());
  card.Command(6, 0x80FFFFF1);
  card.SendData(st);
  EXPECT_EQ(st[16] & 0x0F, 1);
  EXPECT_TRUE(card.HighSpeedActive());
  EXPECT_EQ(card.Csd()[3], 0x5A); // TRAN_SPEED 50 MHz

  // CMD0 restores the defaults.
  card.Command(0, 0);
  EXPECT_EQ(card.State(), CardState::Idle);
  EXPECT_EQ(card.Rca(), 0);
  EXPECT_FALSE(card.FourBitBus());
  EXPECT_FALSE(card.HighSpeedActive());
  EXPECT_EQ(card.Csd()[3], 0x32);
}

TEST(SdCardProtocol, VersionOneCardAndCapacityNegotiation) {
  MemoryStore store(4u << 20);
  { // version 1: CMD8 is undefined, so silent, and reported by the next R1
    CardConfig cfg;
    cfg.version2 = false;
    SdCard card(store, cfg);
    EXPECT_EQ(card.Command(8, 0x1AA).type, RespType::None);
    Response r55 = card.Command(55, 0);
    EXPECT_EQ(r55.value, 0x120u | status::IllegalCommand);
    EXPECT_EQ(card.Command(55, 0).value, 0x120u); // reported once
    BringUp(card, false);
    EXPECT_EQ(card.Ocr(), 0x80FF8000u);
  }
  { // a high-capacity card offered no HCS stays busy
    CardConfig cfg;
    cfg.highCapacity = true;
    SdCard card(store, cfg);
    card.Command(8, 0x1AA);
    for (int i = 0; i < 50; ++i) {
      card.Command(55, 0);
      EXPECT_EQ(card.Command(41, 0x00FF8000u).value & 0x80000000u, 0u);
    }
    EXPECT_EQ(card.State(), CardState::Idle);
  }
  { // voltage window 0 is an inquiry; a window the card cannot serve makes it inactive
    SdCard card(store, CardConfig{});
    card.Command(55, 0);
    EXPECT_EQ(card.Command(41, 0).value, 0x00FF8000u);
    card.Command(55, 0);
    EXPECT_EQ(card.Command(41, 0x00000080u).type, RespType::None);
    EXPECT_EQ(card.State(), CardState::Ina);
    EXPECT_EQ(card.Command(0, 0).type, RespType::None);
    EXPECT_EQ(card.State(), CardState::Ina);
    card.PowerCycle();
    EXPECT_EQ(card.State(), CardState::Idle);
  }
}

// A command not allowed in the card's state gets no response and changes
// nothing; the next legal R1 carries ILLEGAL_COMMAND once.
TEST(SdCardProtocol, IllegalCommandsAreSilent) {
  MemoryStore store(4u << 20);
  struct Case {
    const char *what;
    CardState setup;
    uint8_t cmd;
    uint32_t arg;
    bool app;
  } cases[] = {
      {"CMD2 in idle", CardState::Idle, 2, 0, false},
      {"CMD17 in idle", CardState::Idle, 17, 0, false},
      {"CMD24 in idle", CardState::Idle, 24, 0, false},
      {"CMD9 in tran", CardState::Tran, 9, 0, false},
      {"CMD12 in tran", CardState::Tran, 12, 0, false},
      {"CMD8 in tran", CardState::Tran, 8, 0x1AA, false},
      {"CMD3 in tran", CardState::Tran, 3, 0, false},
      {"ACMD41 in tran", CardState::Tran, 41, kHcsWindow, true},
      {"CMD7 own RCA in tran", CardState::Tran, 7, 0, false},
      {"undefined CMD1", CardState::Tran, 1, 0, false},
      {"CMD17 in stby", CardState::Stby, 17, 0, false},
      {"ACMD6 in stby", CardState::Stby, 6, 2, true},
      {"CMD16 in stby", CardState::Stby, 16, 512, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SdCard card(store, CardConfig{});
    uint16_t rca = 0;
    if (c.setup != CardState::Idle)
      rca = BringUp(card);
    if (c.setup == CardState::Stby)
      card.Command(7, 0); // deselect
    ASSERT_EQ(card.State(), c.setup);
    uint32_t arg = c.arg;
    if (c.cmd == 7 || c.cmd == 9)
      arg = static_cast<uint32_t>(rca) << 16;
    if (c.app)
      card.Command(55, static_cast<uint32_t>(rca) << 16);
    EXPECT_EQ(card.Command(c.cmd, arg).type, RespType::None);
    EXPECT_EQ(card.State(), c.setup);
    EXPECT_EQ(card.PendingData(), DataDir::None);
    Response next =
        card.Command(c.setup == CardState::Idle ? 55 : 13, static_cast<uint32_t>(rca) << 16);
    ASSERT_NE(next.type, RespType::None);
    EXPECT_TRUE(next.value & status::IllegalCommand);
    if (c.setup != CardState::Idle) {
      EXPECT_FALSE(card.Command(13, static_cast<uint32_t>(rca) << 16).value &
                   status::IllegalCommand);
    }
  }
}

TEST(SdCardProtocol, AppCmdCoversOneCommandAndOtherRcasAreIgnored) {
  MemoryStore store(4u << 20);
  SdCard card(store, CardConfig{});
  const uint16_t rca = BringUp(card);
  const uint32_t a = static_cast<uint32_t>(rca) << 16;
  card.Command(55, a);
  Response r16 = card.Command(16, 512); // no application meaning: runs as CMD16
  EXPECT_EQ(r16.value & status::AppCmd, 0u);
  EXPECT_EQ(r16.value, 0x900u);
  card.Command(55, a);
  card.Command(55, a);
  EXPECT_EQ(card.Command(51, 0).value & status::AppCmd, status::AppCmd);
  uint8_t scr[8];
  card.SendData(scr);
  // ACMD51 without CMD55 is CMD51: undefined, illegal.
  EXPECT_EQ(card.Command(51, 0).type, RespType::None);
  // Another RCA: not for this card, no error bit.
  const uint32_t other = static_cast<uint32_t>(static_cast<uint16_t>(rca + 1)) << 16;
  EXPECT_EQ(card.Command(13, other).type, RespType::None);
  EXPECT_TRUE(card.Command(13, a).value & status::IllegalCommand); // from the CMD51 only
  EXPECT_EQ(card.Command(13, other).type, RespType::None);
  EXPECT_FALSE(card.Command(13, a).value & status::IllegalCommand);
}

TEST(SdCardData, WriteProgramsThenReadsBack) {
  MemoryStore store(4u << 20);
  SdCard card(store, CardConfig{.highCapacity = true});
  const uint16_t rca = BringUp(card);
  const uint32_t a = static_cast<uint32_t>(rca) << 16;
  std::vector<uint8_t> block(512);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint8_t>(i * 7 + 3);

  Response w = card.Command(24, 5);
  EXPECT_EQ(w.value, 0x900u);
  ASSERT_EQ(card.PendingData(), DataDir::FromHost);
  EXPECT_EQ(card.ReceiveData(block.data()), WriteToken::Accepted);
  EXPECT_EQ(card.State(), CardState::Prg);
  EXPECT_TRUE(card.Busy());
  EXPECT_EQ(card.Command(13, a).value, 0xE00u); // programming, not ready for data
  EXPECT_EQ(store.Bytes()[5 * 512], 0);         // not in the store before programming ends
  card.FinishProgramming();
  EXPECT_EQ(card.State(), CardState::Tran);
  EXPECT_EQ(0, memcmp(&store.Bytes()[5 * 512], block.data(), 512));

  std::vector<uint8_t> back(512);
  Response r = card.Command(17, 5);
  EXPECT_EQ(r.value, 0x900u);
  EXPECT_EQ(card.State(), CardState::Data);
  EXPECT_TRUE(card.SendData(back.data()));
  EXPECT_EQ(back, block);
  EXPECT_EQ(card.State(), CardState::Tran);
  EXPECT_EQ(card.Counters().blocksWritten, 1u);
  EXPECT_EQ(card.Counters().blocksRead, 1u);

  // Deselecting while programming: dis, then stby when done.
  card.Command(24, 6);
  card.ReceiveData(block.data());
  EXPECT_EQ(card.Command(7, 0).type, RespType::None);
  EXPECT_EQ(card.State(), CardState::Dis);
  card.FinishProgramming();
  EXPECT_EQ(card.State(), CardState::Stby);
}

TEST(SdCardData, AddressingAndRangeChecks) {
  // Standard capacity: byte addresses; high capacity: block numbers.
  MemoryStore store(8u << 20); // 16384 sectors
  for (bool hc : {false, true}) {
    SCOPED_TRACE(hc ? "high capacity" : "standard capacity");
    SdCard card(store, CardConfig{.highCapacity = hc});
    BringUp(card);
    const uint32_t sectors = static_cast<uint32_t>(card.CapacityBytes() / 512);
    auto addr = [&](uint64_t s) { return static_cast<uint32_t>(hc ? s : s * 512); };
    store.Bytes()[3 * 512] = 0xA5;
    uint8_t buf[512];
    ASSERT_EQ(card.Command(17, addr(3)).value & 0xFFFF0000u, 0u);
    card.SendData(buf);
    EXPECT_EQ(buf[0], 0xA5);
    struct Range {
      uint64_t sector;
      bool ok;
    } ranges[] = {{sectors - 1, true}, {sectors, false}, {sectors + 1, false}};
    for (const auto &rg : ranges) {
      for (uint8_t cmd : {17, 24}) {
        Response r = card.Command(cmd, addr(rg.sector));
        ASSERT_EQ(r.type, RespType::R1);
        EXPECT_EQ((r.value & status::OutOfRange) == 0, rg.ok) << rg.sector << " cmd " << int(cmd);
        EXPECT_EQ(card.PendingData() != DataDir::None, rg.ok);
        if (rg.ok)
          card.Command(12, 0);
        if (card.State() == CardState::Prg)
          card.FinishProgramming();
        EXPECT_EQ(card.State(), CardState::Tran);
      }
    }
    if (!hc) { // an address that would wrap, and a misaligned write
      Response r = card.Command(17, 0xFFFFFE00u);
      EXPECT_TRUE(r.value & status::OutOfRange);
      r = card.Command(24, 100);
      EXPECT_TRUE(r.value & status::AddressError);
      EXPECT_EQ(card.PendingData(), DataDir::None);
    }
  }
}

TEST(SdCardFaults, InjectedFaults) {
  MemoryStore store(4u << 20);
  SdCard card(store, CardConfig{.highCapacity = true});
  const uint16_t rca = BringUp(card);
  const uint32_t a = static_cast<uint32_t>(rca) << 16;
  uint8_t buf[512] = {1, 2, 3};

  card.AddFault({Fault::NoResponse, 17, -1, 1, 1}); // the second CMD17 is lost
  EXPECT_EQ(card.Command(17, 0).type, RespType::R1);
  card.SendData(buf);
  EXPECT_EQ(card.Command(17, 0).type, RespType::None);
  EXPECT_EQ(card.State(), CardState::Tran);
  EXPECT_EQ(card.Command(17, 0).type, RespType::R1);
  card.SendData(buf);

  card.AddFault({Fault::DataCrc, -1, 2, 0, 1});
  card.Command(17, 1);
  EXPECT_TRUE(card.SendData(buf));
  card.Command(17, 2);
  EXPECT_FALSE(card.SendData(buf));

  card.AddFault({Fault::WriteError, -1, 4, 0, 1});
  card.Command(24, 4);
  EXPECT_EQ(card.ReceiveData(buf), WriteToken::WriteError);
  EXPECT_TRUE(card.Command(13, a).value & status::Error);
  EXPECT_FALSE(card.Command(13, a).value & status::Error);

  card.AddFault({Fault::OutOfRange, -1, 7, 0, 1});
  EXPECT_TRUE(card.Command(24, 7).value & status::OutOfRange);
  card.Command(24, 7);
  EXPECT_EQ(card.ReceiveData(buf), WriteToken::Accepted);
  card.FinishProgramming();

  card.AddFault({Fault::DataCrc, -1, 9, 0, 1}); // a written block damaged on the bus
  card.Command(24, 9);
  EXPECT_EQ(card.ReceiveData(buf), WriteToken::CrcError);
  EXPECT_EQ(card.State(), CardState::Tran);
  EXPECT_EQ(store.Bytes()[9 * 512], 0);
}

TEST(SdCardData, MultipleBlockTransfersEndWithStop) {
  MemoryStore store(4u << 20); // 8192 sectors
  SdCard card(store, CardConfig{.highCapacity = true});
  const uint32_t a = static_cast<uint32_t>(BringUp(card)) << 16;
  uint8_t block[512];
  // Write three blocks, then stop: programming, then transfer state.
  EXPECT_EQ(card.Command(25, 10).value, 0x900u);
  for (uint8_t i = 0; i < 3; ++i) {
    memset(block, 0x10 + i, sizeof block);
    EXPECT_EQ(card.ReceiveData(block), WriteToken::Accepted);
    EXPECT_EQ(card.State(), CardState::Rcv);
  }
  Response stop = card.Command(12, 0);
  EXPECT_EQ(stop.type, RespType::R1b);
  EXPECT_EQ(StateOf(stop), 6u); // rcv on arrival
  EXPECT_EQ(card.State(), CardState::Prg);
  card.FinishProgramming();
  EXPECT_EQ(card.State(), CardState::Tran);
  // Read them back in one go.
  EXPECT_EQ(card.Command(18, 10).value, 0x900u);
  for (uint8_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(card.SendData(block));
    EXPECT_EQ(block[0], 0x10 + i);
  }
  stop = card.Command(12, 0);
  EXPECT_EQ(StateOf(stop), 5u);
  EXPECT_EQ(card.State(), CardState::Tran);
  // CMD12 after a finished single-block read finds the card in tran: illegal.
  card.Command(17, 10);
  card.SendData(block);
  EXPECT_EQ(card.Command(12, 0).type, RespType::None);
  // A multiple read running off the end stops there and says so in the R1 of CMD12.
  card.Command(18, 8191);
  EXPECT_TRUE(card.SendData(block));
  EXPECT_EQ(card.PendingData(), DataDir::None);
  EXPECT_TRUE(card.Command(12, 0).value & status::OutOfRange);
  EXPECT_FALSE(card.Command(13, a).value & status::OutOfRange);
}
