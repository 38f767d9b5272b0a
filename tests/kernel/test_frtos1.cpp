// The RTOS component's start-up step and its prefixed names.
#include <gtest/gtest.h>

#include "FRTOS1.h"
#include "SimCpu.h"

extern "C" {
void FRTOS1_vApplicationTickHook(void) {}
void FRTOS1_vApplicationStackOverflowHook(TaskHandle_t, char *) {}
void FRTOS1_vApplicationMallocFailedHook(void) {}
}

// The tick is started and PRIMASK cleared first, so that both checks after PEX_RTOS_INIT see a
// change and not a state that was already there.
TEST(Frtos1, InitMasksInterruptsAndStopsTheTick) {
  SimCpu_SetPRIMASK(0);
  vPortInitTickTimer();
  vPortStartTickTimer();
  ASSERT_EQ(SimCpu_SysTickRunning(), 1);
  PEX_RTOS_INIT();
  EXPECT_EQ(SimCpu_GetPRIMASK(), 1u);
  EXPECT_EQ(SimCpu_SysTickRunning(), 0);
  // Unmasks again, since the init step leaves PRIMASK at 1.
  SimCpu_SetPRIMASK(0);
}

// Comparing addresses proves that no wrapper sits between a prefixed name and the kernel function.
TEST(Frtos1, PrefixedNamesAreTheKernelsFunctions) {
  EXPECT_EQ(&FRTOS1_vTaskDelay, &vTaskDelay);
  EXPECT_EQ(&FRTOS1_xTaskCreate, &xTaskCreate);
  EXPECT_EQ(&FRTOS1_vTaskStartScheduler, &vTaskStartScheduler);
  EXPECT_EQ(&FRTOS1_xPortGetFreeHeapSize, &xPortGetFreeHeapSize);
  EXPECT_EQ(&FRTOS1_uxTaskGetNumberOfTasks, &uxTaskGetNumberOfTasks);
  EXPECT_EQ(&FRTOS1_vTaskGetInfo, &vTaskGetInfo);
}
