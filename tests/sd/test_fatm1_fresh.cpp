// The driver before its first bring-up (a process of its own: the driver's
// state is static).
#include <gtest/gtest.h>

#include "FATM1.h"
#include "SimSd.h"
#include "TMOUT1.h"
#include "fake_board.h"

TEST(FatM1BeforeBringUp, RequestsAreRefusedButPowerIsAnswered) {
  fakeboard::FreshBoard();
  simsd::LoadStore(std::make_unique<simsd::MemoryStore>(4u << 20), simsd::CardConfig{});
  simsd::InsertCard();
  uint8_t buf[1024] = {0xEE};

  EXPECT_EQ(FATM1_disk_status(0), STA_NOINIT);
  EXPECT_EQ(FATM1_disk_read(0, buf, 0, 0), RES_PARERR);
  EXPECT_EQ(FATM1_disk_write(0, buf, 0, 0), RES_PARERR);
  EXPECT_EQ(FATM1_disk_read(0, buf, 0, 1), RES_NOTRDY);
  EXPECT_EQ(FATM1_disk_write(0, buf, 0, 2), RES_NOTRDY);
  uint8_t power[3] = {2, 0, 0x77};
  EXPECT_EQ(FATM1_disk_ioctl(0, CTRL_POWER, power), RES_OK);
  EXPECT_EQ(power[1], 1);
  EXPECT_EQ(power[2], 0x77);
  uint32_t count = 0xDEADBEEF;
  EXPECT_EQ(FATM1_disk_ioctl(0, GET_SECTOR_COUNT, &count), RES_NOTRDY);
  EXPECT_EQ(count, 0xDEADBEEFu);
  EXPECT_EQ(FATM1_disk_ioctl(0, MMC_GET_DRIVER_VERSION, buf), RES_NOTRDY);
  // Nothing reached the card.
  EXPECT_EQ(simsd::GetCounters().commands, 0u);

  // The first initialisation leaves the card with only the reset command.
  EXPECT_FALSE(simsd::CardDetectPullUp());
  EXPECT_EQ(FATM1_Init(NULL), ERR_OK);
  EXPECT_TRUE(simsd::CardDetectPullUp());
  EXPECT_EQ(simsd::GetCounters().commands, 1u);
  EXPECT_EQ(FATM1_disk_status(0), STA_NOINIT);
}
