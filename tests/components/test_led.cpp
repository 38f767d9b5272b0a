// LED1..LED4 are active low: on drives the pin low, off drives it high, and
// the first LED change after start-up (the pin starts low) switches it off.
#include <gtest/gtest.h>

#include "BitIoLdd1.h"
#include "BitIoLdd2.h"
#include "BitIoLdd3.h"
#include "BitIoLdd4.h"
#include "LED1.h"
#include "LED2.h"
#include "LED3.h"
#include "LED4.h"

namespace {
bool pinHigh[5];
int changes[5];
void Put(int n, bool high) {
  if (pinHigh[n] != high)
    changes[n]++;
  pinHigh[n] = high;
}
} // namespace

// Test bit drivers: a level per pin and a change count.
#define TEST_BIT_DRIVER(n)                                                                         \
  extern "C" LDD_TDeviceData *BitIoLdd##n##_Init(LDD_TUserData *) {                                \
    pinHigh[n] = false;                                                                            \
    changes[n] = 0;                                                                                \
    return nullptr;                                                                                \
  }                                                                                                \
  extern "C" bool BitIoLdd##n##_GetVal(LDD_TDeviceData *) { return pinHigh[n]; }                   \
  extern "C" void BitIoLdd##n##_PutVal(LDD_TDeviceData *, bool v) { Put(n, v); }                   \
  extern "C" void BitIoLdd##n##_ClrVal(LDD_TDeviceData *) { Put(n, false); }                       \
  extern "C" void BitIoLdd##n##_SetVal(LDD_TDeviceData *) { Put(n, true); }                        \
  extern "C" void BitIoLdd##n##_NegVal(LDD_TDeviceData *) { Put(n, !pinHigh[n]); }
TEST_BIT_DRIVER(1)
TEST_BIT_DRIVER(2)
TEST_BIT_DRIVER(3)
TEST_BIT_DRIVER(4)

namespace {

struct Led {
  int n;
  LDD_TDeviceData *(*pinInit)(LDD_TUserData *);
  void (*init)(void);
  void (*on)(void);
  void (*off)(void);
  void (*neg)(void);
  bool (*get)(void);
  void (*put)(bool);
};

const Led kLeds[] = {
    {1, BitIoLdd1_Init, LED1_Init, LED1_On, LED1_Off, LED1_Neg, LED1_Get, LED1_Put},
    {2, BitIoLdd2_Init, LED2_Init, LED2_On, LED2_Off, LED2_Neg, LED2_Get, LED2_Put},
    {3, BitIoLdd3_Init, LED3_Init, LED3_On, LED3_Off, LED3_Neg, LED3_Get, LED3_Put},
    {4, BitIoLdd4_Init, LED4_Init, LED4_On, LED4_Off, LED4_Neg, LED4_Get, LED4_Put},
};

TEST(Led, ActiveLowOnItsOwnPin) {
  for (const Led &l : kLeds) {
    SCOPED_TRACE(l.n);
    for (const Led &other : kLeds)
      other.pinInit(nullptr);
    l.init();
    EXPECT_TRUE(pinHigh[l.n]) << "init switches the LED off";
    EXPECT_FALSE(l.get());
    l.neg(); // what start-up does: all LEDs lit
    EXPECT_FALSE(pinHigh[l.n]);
    EXPECT_TRUE(l.get());
    l.off();
    EXPECT_TRUE(pinHigh[l.n]);
    l.on();
    EXPECT_FALSE(pinHigh[l.n]);
    l.put(FALSE);
    EXPECT_TRUE(pinHigh[l.n]);
    l.put(TRUE);
    EXPECT_TRUE(l.get());
    EXPECT_EQ(changes[l.n], 6);
    for (const Led &other : kLeds) {
      if (other.n != l.n) {
        EXPECT_EQ(changes[other.n], 0) << "LED" << other.n << " touched";
      }
    }
  }
}

} // namespace
