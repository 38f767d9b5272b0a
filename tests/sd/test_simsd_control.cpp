// The simulator's "sd ..." control commands: what they accept, what they
// refuse, and that an armed fault reaches the card.
#include <gtest/gtest.h>

#include <string>

#include "SimSd.h"

TEST(SimSdControl, CommandsAndReplies) {
  std::string reply;
  EXPECT_FALSE(simsd::Control("sd timeout 17", &reply));  // no card loaded yet
  EXPECT_NE(reply.find("no card"), std::string::npos);
  simsd::LoadStore(std::make_unique<simsd::MemoryStore>(4u << 20), simsd::CardConfig{});

  struct Case { const char *line; bool ok; const char *replyHas; } cases[] = {
      {"sd timing off", true, "timing off"},
      {"sd timing on", true, "timing on"},
      {"sd timing maybe", false, "unknown"},
      {"sd counters", true, "blocks read"},
      {"sd timeout 17", true, "armed"},
      {"sd timeout", false, "<command index>"},
      {"sd timeout 64", false, "<command index>"},
      {"sd timeout x", false, "<command index>"},
      {"sd crc", true, "armed"},
      {"sd crc 12", true, "armed"},
      {"sd crc -1", false, "[sector]"},
      {"sd write-error 0x10", true, "armed"},
      {"sd out-of-range 5", true, "armed"},
      {"sd out-of-range 5 6", false, "[sector]"},
      {"sd remove-during-transfer", true, "pulled"},
      {"sd remove-during-transfer 2", true, "pulled"},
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

  // An armed timeout makes the card ignore that command once.
  simsd::ClearFaults();
  ASSERT_TRUE(simsd::Control("sd timeout 8", &reply));
  simsd::SdCard *card = simsd::Card();
  EXPECT_EQ(card->Command(8, 0x1AA).type, simsd::RespType::None);
  EXPECT_EQ(card->Command(8, 0x1AA).type, simsd::RespType::R7);
  simsd::UnloadCard();
  EXPECT_FALSE(simsd::InsertCard());
}
