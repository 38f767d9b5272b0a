// The library's interface compiles and works from a C translation unit.
#include "fixture.h"

extern "C" int fatfs_c_round_trip(void);

using namespace fattest;

TEST_F(FatFixture, UsableFromC) {
  make_own_volume(20000);
  EXPECT_EQ(fatfs_c_round_trip(), 0);
}
