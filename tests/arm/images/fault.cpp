/* Fault-capture image. A debugger picks the scenario by writing
   arm_fault_case before the image runs, or a test patches its initial value in
   a copy of the image file; the faulting code exists only in this test image. */
#include <stdint.h>

#include "AS1.h"
#include "Cpu.h"
#include "Mps2.h"
#include "Semihost.h"

#if defined(ARM_TEST_WITH_KERNEL)
#include "FreeRTOS.h"
#include "task.h"
#endif

enum FaultCase : uint32_t {
  kNone = 0,
  kBeforeScheduler = 1, /* invalid read in main, before any task */
  kInInterrupt = 2,     /* undefined instruction in an interrupt handler */
  kUnhandledVector = 3, /* an interrupt on a vector with a default handler */
  kInTask = 4,          /* invalid read in a task */
};

extern "C" {
/* Initialised data (not zero-filled), so its value is in the image file. */
__attribute__((section(".data"))) volatile uint32_t arm_fault_case = kNone;
/* An address with nothing behind it on this board. */
volatile uint32_t *volatile arm_fault_address = reinterpret_cast<uint32_t *>(0x70000000U);
volatile uint32_t arm_fault_sink;
}

namespace {

void Send(const char *s) {
  for (; *s != '\0'; ++s) {
    while (AS1_SendChar(static_cast<uint8_t>(*s)) == ERR_TXFULL) {
    }
  }
}

void Drain() {
  while (AS1_GetCharsInTxBuf() != 0) {
  }
  Cpu_SpinCycles(10000);
}

} // namespace

extern "C" __attribute__((noinline)) void arm_fault_read_invalid(void) {
  arm_fault_sink = *arm_fault_address;
}

/* The SD host controller's vector, taken over by this image. */
extern "C" void SDHC1_Interrupt(void) { __asm volatile("udf #0"); }

#if defined(ARM_TEST_WITH_KERNEL)
extern "C" void FRTOS1_vApplicationTickHook(void) {}
extern "C" void FRTOS1_vApplicationStackOverflowHook(TaskHandle_t, char *) {
  for (;;) {
  }
}
extern "C" void FRTOS1_vApplicationMallocFailedHook(void) {
  for (;;) {
  }
}
extern "C" void FRTOS1_vOnAssertFailed(const char *, int) {
  portDISABLE_INTERRUPTS();
  for (;;) {
  }
}

extern "C" __attribute__((noinline)) void arm_fault_task(void *) {
  vTaskDelay(2);
  arm_fault_read_invalid();
  for (;;) {
  }
}
#endif

int main(void) {
  __disable_irq();
  AS1_Init();
  __enable_irq();
  Send("fault image\r\n");
  Drain();

  switch (arm_fault_case) {
  case kBeforeScheduler:
    arm_fault_read_invalid();
    break;
  case kInInterrupt:
    mps2::NvicSetPriority(mps2::IRQ_SDHC, 8);
    mps2::NvicEnable(mps2::IRQ_SDHC);
    mps2::NvicPend(mps2::IRQ_SDHC);
    break;
  case kUnhandledVector:
    mps2::NvicSetPriority(8, 8); /* Timer 0's line, default handler */
    mps2::NvicEnable(8);
    mps2::NvicPend(8);
    break;
#if defined(ARM_TEST_WITH_KERNEL)
  case kInTask:
    xTaskCreate(arm_fault_task, "Fault", 200, nullptr, 1, nullptr);
    vTaskStartScheduler();
    break;
#endif
  default:
    break;
  }
  Send("no fault\r\n");
  Drain();
  semihost::Exit(0);
}
