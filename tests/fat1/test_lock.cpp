// The volume lock on the real kernel: a second task that uses the FAT
// library while another holds the volume waits for it, and gives up with
// FR_TIMEOUT after 1000 ticks.
#include <string>

#include "FAT1.h"
#include "fat1_card.h"
#include "kernel_fixture.h"
#include "support/fake_card.h"

namespace {

std::string out;
void OutFn(uint8_t c) { out.push_back(static_cast<char>(c)); }
const CLS1_StdIOType io = {nullptr, OutFn, OutFn, nullptr};

FATFS fs;
TaskHandle_t s_user;
TickType_t s_waited;
unsigned s_holdTicks;
uint8_t s_result;

// Holds the volume as a long library call would, lets time pass, lets go.
void Holder(void *) {
  ASSERT_EQ(ff_req_grant(fs.sobj), 1);
  vTaskResume(s_user); // the user blocks on the lock
  Ticks(s_holdTicks);
  ff_rel_grant(fs.sobj);
  vTaskDelay(2); // the user finishes its call
  EndRun();
}

void User(void *) {
  vTaskSuspend(nullptr);
  const TickType_t start = xTaskGetTickCount();
  bool handled = false;
  s_result = FAT1_ParseCommand(reinterpret_cast<const uint8_t *>("FAT1 cd"), &handled, &io);
  s_waited = xTaskGetTickCount() - start;
  vTaskSuspend(nullptr);
}

class Fat1Lock : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    expectNoLeak_ = false; // the volume's mutex lives on until the next test's heap reset
    ASSERT_TRUE(test_card::Open(card.Path()));
    bool mounted = false;
    ASSERT_EQ(FAT1_CheckCardPresence(&mounted, nullptr, &fs, nullptr), ERR_OK);
    out.clear();
  }
  void TearDown() override {
    (void)f_mount(nullptr, "", 0);
    test_card::Close();
    KernelTest::TearDown();
  }
  void RunWith(unsigned holdTicks) {
    s_holdTicks = holdTicks;
    s_user = Create(User, "User", 2);
    Create(Holder, "Hold", 1);
    Run();
  }
  e2e::CardImage card{16};
};

TEST_F(Fat1Lock, SecondUserWaitsForTheFirstCall) {
  RunWith(300);
  EXPECT_EQ(out, "/\r\n");
  EXPECT_EQ(s_result, ERR_OK);
  EXPECT_GE(s_waited, 300u);
}

TEST_F(Fat1Lock, SecondUserGivesUpAfterThousandTicks) {
  RunWith(1100);
  EXPECT_EQ(out, "ERROR: getcwd failed: (15) Could not get a grant to access the volume within "
                 "defined period\r\n");
  EXPECT_EQ(s_result, ERR_FAILED);
  EXPECT_GE(s_waited, 1000u);
  EXPECT_LT(s_waited, 1100u);
}

} // namespace
