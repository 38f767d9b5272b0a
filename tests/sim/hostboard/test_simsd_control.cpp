// The simulator's "sd ..." control commands: what they accept, what they
// refuse, and that an armed fault reaches the card.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <unistd.h>
#include <vector>

#include "SimSd.h"

TEST(SimSdControl, CommandsAndReplies) {
  std::string reply;
  EXPECT_FALSE(simsd::Control("sd timeout 17", &reply)); // no card loaded yet
  EXPECT_NE(reply.find("no card"), std::string::npos);
  simsd::LoadStore(std::make_unique<simsd::MemoryStore>(4u << 20), simsd::CardConfig{});

  struct Case {
    const char *line;
    bool ok;
    const char *replyHas;
  } cases[] = {
      {"sd timing off", true, "timing off"},
      {"sd timing on", true, "timing on"},
      {"sd timing maybe", false, "unknown"},
      {"sd counters", true, "blocks read"},
      {"sd timeout 17", true, "armed: timeout 17"},
      {"sd timeout", false, "<command index 0..63>"},
      {"sd timeout 64", false, "<command index 0..63>"},
      {"sd timeout x", false, "<command index 0..63>"},
      {"sd crc", true, "armed: crc"},
      {"sd crc 12", true, "armed: crc 12"},
      // Numbers: decimal only, the whole token, within range.
      {"sd crc 010", true, "armed: crc 10"},
      {"sd crc 4294967295", true, "armed: crc 4294967295"},
      {"sd crc 4294967296", false, "[sector 0..4294967295]"},
      {"sd crc 99999999999999999999", false, "[sector 0..4294967295]"},
      {"sd crc -1", false, "[sector 0..4294967295]"},
      {"sd crc +1", false, "[sector 0..4294967295]"},
      {"sd write-error 0x10", false, "[sector 0..4294967295]"},
      {"sd timeout 017", true, "armed: timeout 17"},
      {"sd out-of-range 5", true, "armed"},
      {"sd out-of-range 5 6", false, "[sector"},
      {"sd remove-during-transfer", true, "pulled during a transfer"},
      {"sd remove-during-transfer 2", true, "pulled during a transfer after 2 more"},
      {"sd remove-during-transfer 2147483647", true, "after 2147483647 more"},
      {"sd remove-during-transfer 4294967295", false, "[transfers to let pass, 0..2147483647]"},
      {"sd remove-during-transfer 4294967296", false, "[transfers to let pass"},
      {"sd clear", true, "cleared"},
      {"sd", false, "unknown"},
      {"sd format", false, "unknown"},
      {"card insert", false, "not an sd command"},
  };
  for (const auto &c : cases) {
    reply.clear();
    EXPECT_EQ(simsd::Control(c.line, &reply), c.ok) << c.line;
    EXPECT_NE(reply.find(c.replyHas), std::string::npos) << c.line << " -> " << reply;
  }
  // A NUL inside a number ends nothing: the token is refused whole.
  reply.clear();
  EXPECT_FALSE(simsd::Control(std::string("sd timeout 17\0junk", 18), &reply));
  EXPECT_NE(reply.find("<command index 0..63>"), std::string::npos) << reply;

  // An armed timeout makes the card ignore that command once.
  simsd::ClearFaults();
  ASSERT_TRUE(simsd::Control("sd timeout 8", &reply));
  simsd::SdCard *card = simsd::Card();
  EXPECT_EQ(card->Command(8, 0x1AA).type, simsd::RespType::None);
  EXPECT_EQ(card->Command(8, 0x1AA).type, simsd::RespType::R7);
  simsd::UnloadCard();
  EXPECT_FALSE(simsd::InsertCard());
}

// Every image is its own card: files made one after the other (neighbouring
// inodes) still get different serial numbers.
TEST(SimSdImages, EachImageIsAnotherCard) {
  char dir[] = "/tmp/simsdimgXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::vector<std::array<uint8_t, 16>> cids;
  for (int i = 0; i < 6; ++i) {
    const std::string path = std::string(dir) + "/c" + std::to_string(i) + ".img";
    std::string err;
    ASSERT_TRUE(simsd::FileStore::Create(path, 4u << 20, &err)) << err;
    ASSERT_TRUE(simsd::LoadImage(path, simsd::CardKind::Auto, simsd::CardConfig{}, &err)) << err;
    cids.push_back(simsd::Card()->Cid());
    // The same image again is the same card.
    ASSERT_TRUE(simsd::LoadImage(path, simsd::CardKind::Auto, simsd::CardConfig{}, &err)) << err;
    EXPECT_EQ(simsd::Card()->Cid(), cids.back());
    simsd::UnloadCard();
    unlink(path.c_str());
  }
  for (size_t i = 0; i < cids.size(); ++i)
    for (size_t j = i + 1; j < cids.size(); ++j)
      EXPECT_NE(cids[i], cids[j]) << i << " " << j;
  rmdir(dir);
}

TEST(SimSdImages, ImageSizeAndKind) {
  char dir[] = "/tmp/simsdimgXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  struct Case {
    uint64_t size;
    simsd::CardKind kind;
    bool ok;
    bool hc;
  } cases[] = {
      {4u << 20, simsd::CardKind::Auto, true, false},
      {4u << 20, simsd::CardKind::Sdhc, true, true},
      {3ull << 30, simsd::CardKind::Auto, true, true},
      {1024, simsd::CardKind::Sdsc, false, false},       // too small for any card
      {256u << 10, simsd::CardKind::Sdhc, false, true},  // below one size unit
      {5ull << 30, simsd::CardKind::Sdsc, false, false}, // too large for byte addresses
  };
  int n = 0;
  for (const auto &c : cases) {
    const std::string path = std::string(dir) + "/k" + std::to_string(n++) + ".img";
    std::string err;
    ASSERT_TRUE(simsd::FileStore::Create(path, c.size, &err)) << err;
    EXPECT_EQ(simsd::LoadImage(path, c.kind, simsd::CardConfig{}, &err), c.ok) << c.size;
    if (c.ok) {
      EXPECT_EQ(simsd::Card()->HighCapacity(), c.hc);
    } else {
      EXPECT_NE(err.find(path), std::string::npos) << err;
    }
    simsd::UnloadCard();
    unlink(path.c_str());
  }
  rmdir(dir);
}
