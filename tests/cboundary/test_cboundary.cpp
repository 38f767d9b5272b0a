// Drives the C translation units: the public headers used from C, and the
// kernel additions compiled as C.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FreeRTOS.h"
#include "task.h"

extern "C" {
int cboundary_kernel_calls(void);
extern unsigned c_asserts;
}

TEST(CBoundary, KernelApiFromC) {
  EXPECT_EQ(cboundary_kernel_calls(), 0);
  EXPECT_EQ(c_asserts, 0u);
}
