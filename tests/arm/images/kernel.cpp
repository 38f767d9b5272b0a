/* The kernel on the real core. One scenario per run, named on the emulator's
   semihosting command line; the image prints "PASS <scenario>" or
   "FAIL <scenario>: <why>" on the console and exits with 0 or 1. */
#include <stdint.h>
#include <string.h>

#include "AS1.h"
#include "Cpu.h"
#include "FreeRTOS.h"
#include "Mps2.h"
#include "Semihost.h"
#include "task.h"

namespace {

/* ---- console ---- */

void Send(const char *s) {
  for (; *s != '\0'; ++s) {
    while (AS1_SendChar(static_cast<uint8_t>(*s)) == ERR_TXFULL) {
    }
  }
}

void SendNum(uint32_t v) {
  char buf[11];
  int i = 10;
  buf[i] = '\0';
  do {
    buf[--i] = static_cast<char>('0' + v % 10U);
    v /= 10U;
  } while (v != 0U);
  Send(&buf[i]);
}

const char *scenario = "";

[[noreturn]] void Finish(bool ok, const char *why = "") {
  Send(ok ? "PASS " : "FAIL ");
  Send(scenario);
  if (!ok) {
    Send(": ");
    Send(why);
  }
  Send("\r\n");
  while (AS1_GetCharsInTxBuf() != 0U) {
  }
  Cpu_SpinCycles(10000);
  semihost::Exit(ok ? 0 : 1);
}

void Report(const char *name, uint32_t value) {
  Send(name);
  Send("=");
  SendNum(value);
  Send("\r\n");
}

/* Free-running timer 0 counts the 25 MHz board clock (CPU_BUS_CLK_HZ) in emulated time. */
uint32_t BoardCycles() { return 0xFFFFFFFFU - mps2::Reg(mps2::TIMER0_BASE + mps2::TIMER_VALUE); }

void Spin(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    __asm volatile("");
  }
}

/* ---- preemption: a task made ready by the tick takes the processor from a
   lower-priority task that never yields ---- */

volatile bool highRan;
volatile uint32_t lowLoops;

void PreemptHigh(void *) {
  vTaskDelay(3);
  highRan = true; /* the low task is still spinning: only preemption gets here */
  const uint32_t seen = lowLoops;
  vTaskDelay(2);
  Finish(lowLoops > seen, "low task did not resume after the high task slept");
}

void PreemptLow(void *) {
  for (;;) {
    lowLoops = lowLoops + 1U;
  }
}

/* ---- time slicing: two equal-priority spinning tasks alternate tick by
   tick ---- */

volatile uint32_t lastRunner;
volatile uint32_t runnerChanges;
volatile uint32_t sliceLoops[2];

void Slicer(void *param) {
  const uint32_t me = reinterpret_cast<uint32_t>(param);
  for (;;) {
    if (lastRunner != me) {
      lastRunner = me;
      runnerChanges = runnerChanges + 1U;
    }
    sliceLoops[me - 1U] = sliceLoops[me - 1U] + 1U;
  }
}

void SliceJudge(void *) {
  constexpr uint32_t kTicks = 50;
  runnerChanges = 0;
  vTaskDelay(kTicks);
  const uint32_t changes = runnerChanges;
  Report("changes", changes);
  /* one change per tick, give or take the judge's own wake-ups */
  Finish(changes >= kTicks - 5U && changes <= kTicks + 5U && sliceLoops[0] > 0U &&
             sliceLoops[1] > 0U,
         "equal-priority tasks did not share the processor tick by tick");
}

/* ---- ticks in emulated time: 100 ticks are one second of board time ---- */

} // namespace

/* A kernel port may carry a weak tick set-up of its own that programs
   SysTick from the configured core clock (120 MHz), while this board's
   SysTick counts its 25 MHz clock: such a tick runs 4.8 times slow. This is
   one; the board's strong definition must win the link, in this image too,
   which calls nothing else of the tick timer. The ticks scenario sees which
   one won, and the build's check of the image refuses the weak one. */
extern "C" __attribute__((weak)) void vPortSetupTimerInterrupt(void) {
  volatile uint32_t *const syst = reinterpret_cast<volatile uint32_t *>(0xE000E010U);
  syst[0] = 0U;                                           /* CSR: stopped */
  syst[2] = 0U;                                           /* CVR */
  syst[1] = configCPU_CLOCK_HZ / configTICK_RATE_HZ - 1U; /* RVR */
  syst[0] = (1U << 2) | (1U << 1) | (1U << 0);            /* core clock, interrupt, on */
}

namespace {

void TickTimer(void *) {
  vTaskDelay(1); /* start on a tick boundary */
  const TickType_t t0 = xTaskGetTickCount();
  const uint32_t c0 = BoardCycles();
  vTaskDelay(100);
  const uint32_t cycles = BoardCycles() - c0;
  const TickType_t ticks = xTaskGetTickCount() - t0;
  Report("ticks", ticks);
  Report("board_cycles", cycles);
  const uint32_t expected = 100U * (CPU_BUS_CLK_HZ / 100U);
  const uint32_t slack = CPU_BUS_CLK_HZ / 1000U; /* 1 ms */
  Finish(ticks == 100U && cycles + slack >= expected && cycles <= expected + slack,
         "100 ticks were not one second of board time");
}

/* ---- FPU registers survive switches: each task fills s0..s31 and FPSCR
   with its own pattern, spins across many switches without touching them,
   and checks them ---- */

volatile uint32_t fpuRounds[3];
volatile bool fpuBad;

__attribute__((noinline)) bool FpuRound(uint32_t seed, uint32_t spins) {
  uint32_t in[33];
  uint32_t out[33];
  for (uint32_t i = 0; i < 32; ++i)
    in[i] = seed * 0x01010101U + i * 0x00020001U;
  in[32] = (seed & 3U) << 22; /* FPSCR rounding mode */
  __asm volatile("vldmia %[in], {s0-s31}      \n"
                 "ldr r0, [%[in], #128]       \n"
                 "vmsr fpscr, r0              \n"
                 "mov r0, %[n]                \n"
                 "1: subs r0, r0, #1          \n"
                 "bne 1b                      \n"
                 "vstmia %[out], {s0-s31}     \n"
                 "vmrs r0, fpscr              \n"
                 "str r0, [%[out], #128]      \n"
                 :
                 : [in] "r"(in), [out] "r"(out), [n] "r"(spins)
                 : "r0", "memory", "cc", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9",
                   "s10", "s11", "s12", "s13", "s14", "s15", "s16", "s17", "s18", "s19", "s20",
                   "s21", "s22", "s23", "s24", "s25", "s26", "s27", "s28", "s29", "s30", "s31");
  out[32] &= 3U << 22;
  return memcmp(in, out, sizeof in) == 0;
}

void FpuTask(void *param) {
  const uint32_t me = reinterpret_cast<uint32_t>(param);
  for (;;) {
    if (!FpuRound(me, 200000U))
      fpuBad = true;
    fpuRounds[me] = fpuRounds[me] + 1U;
  }
}

/* Uses no FP registers: its switches take the basic frame. */
void IntegerTask(void *) {
  for (;;) {
    fpuRounds[0] = fpuRounds[0] + 1U;
    Spin(1000);
  }
}

void FpuJudge(void *) {
  vTaskDelay(200);
  Report("rounds1", fpuRounds[1]);
  Report("rounds2", fpuRounds[2]);
  Finish(!fpuBad && fpuRounds[1] >= 3U && fpuRounds[2] >= 3U && fpuRounds[0] > 0U,
         fpuBad ? "FP registers changed across a switch" : "FP tasks did not run");
}

/* ---- stack overflow: a task whose stack pointer is below its stack at a
   switch-out gets the hook ---- */

__attribute__((noinline)) void DeepFrame() {
  /* Moves the stack pointer past the stack's low end; only the top of the
     frame, still inside the stack, is written before the switch. */
  volatile uint8_t big[1200];
  big[sizeof big - 1] = 1;
  vTaskDelay(1);
  big[sizeof big - 2] = 2;
}

void Overflower(void *) {
  vTaskDelay(1);
  DeepFrame();
  Finish(false, "overflow not detected");
}

/* ---- cost of a switch: two equal-priority tasks hand the processor to
   each other with taskYIELD; the judge counts the hand-overs in a fixed span
   of board time, first with integer-only tasks, then with tasks that hold FP
   state (extended frames, s16-s31 saved and restored) ---- */

volatile uint32_t yields;
volatile bool yieldWithFpu;

void Yielder(void *) {
  float f = 1.0f;
  for (;;) {
    if (yieldWithFpu) {
      /* keeps live FP state across the yield */
      __asm volatile("vadd.f32 %0, %0, %0" : "+t"(f));
    }
    yields = yields + 1U;
    taskYIELD();
  }
}

void YieldPhase(const char *name) {
  vTaskDelay(1);
  const uint32_t n0 = yields;
  const uint32_t c0 = BoardCycles();
  vTaskDelay(20);
  const uint32_t c1 = BoardCycles();
  const uint32_t n1 = yields;
  Send(name);
  Send(" yields=");
  SendNum(n1 - n0);
  Send(" board_cycles=");
  SendNum(c1 - c0);
  Send("\r\n");
}

void SwitchJudge(void *) {
  YieldPhase("integer");
  yieldWithFpu = true;
  YieldPhase("fpu");
  Finish(yields > 0U, "no switches");
}

/* ---- the kernel's interrupt mask: critical sections nest and hold off
   interrupts of levels 5..15 (BASEPRI 0x50) but never those of 0..4; a held
   interrupt runs as soon as the outermost section is left ---- */

enum class IsrMode : uint8_t { Count, CriticalInIsr, FromIsrAboveSyscall, NotifyGive };
volatile IsrMode isrMode = IsrMode::Count;
volatile uint32_t isrRuns;
TaskHandle_t notified;

void CountIsr() {
  switch (isrMode) {
  case IsrMode::Count:
    isrRuns = isrRuns + 1U;
    break;
  case IsrMode::CriticalInIsr:
    taskENTER_CRITICAL(); /* task-level API in an interrupt: asserts */
    taskEXIT_CRITICAL();
    break;
  case IsrMode::FromIsrAboveSyscall:
    (void)xTaskGetTickCountFromISR(); /* above the system-call level: asserts */
    break;
  case IsrMode::NotifyGive: {
    BaseType_t woken = pdFALSE;
    vTaskNotifyGiveFromISR(notified, &woken);
    portYIELD_FROM_ISR(woken);
    break;
  }
  }
}

/* Pends line irq at level and reports whether its handler ran at once. */
bool RanAtOnce(unsigned irq, unsigned level) {
  mps2::NvicSetPriority(irq, level);
  mps2::NvicEnable(irq);
  const uint32_t before = isrRuns;
  mps2::NvicPend(irq);
  __DSB();
  __ISB();
  return isrRuns != before;
}

void CriticalChecker(void *) {
  constexpr unsigned kLine = mps2::IRQ_SDHC; /* the test takes over its vector */
  const char *bad = nullptr;
  if (__get_BASEPRI() != 0U)
    bad = "a task starts with interrupts masked";
  taskENTER_CRITICAL();
  taskENTER_CRITICAL();
  if (!bad && __get_BASEPRI() != configMAX_SYSCALL_INTERRUPT_PRIORITY)
    bad = "BASEPRI not 0x50 inside";
  if (!bad && RanAtOnce(kLine, 8))
    bad = "a level-8 interrupt ran inside a critical section";
  taskEXIT_CRITICAL();
  /* still nested once */
  if (!bad && isrRuns != 0U)
    bad = "the inner exit unmasked";
  taskEXIT_CRITICAL();
  if (!bad && isrRuns != 1U)
    bad = "the held interrupt did not run when the section ended";
  taskENTER_CRITICAL();
  if (!bad && !RanAtOnce(kLine, 3))
    bad = "a level-3 interrupt was held off";
  taskEXIT_CRITICAL();
  if (!bad && __get_BASEPRI() != 0U)
    bad = "BASEPRI not cleared after the outermost exit";
  mps2::NvicDisable(kLine);
  Finish(bad == nullptr, bad ? bad : "");
}

/* ---- cost of a wake from an interrupt: the handler gives a notification
   to a higher-priority task blocked in ulTaskNotifyTake, which runs, takes
   it and blocks again; the interrupted task counts the round trips in a span
   of board time ---- */

volatile uint32_t wakes;

void NotifiedTask(void *) {
  for (;;) {
    (void)ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
    wakes = wakes + 1U;
  }
}

void NotifyJudge(void *) {
  constexpr unsigned kLine = mps2::IRQ_SDHC;
  constexpr uint32_t kRounds = 20000;
  isrMode = IsrMode::NotifyGive;
  mps2::NvicSetPriority(kLine, 8);
  mps2::NvicEnable(kLine);
  vTaskDelay(1); /* a whole tick ahead */
  const uint32_t c0 = BoardCycles();
  for (uint32_t i = 0; i < kRounds; ++i) {
    mps2::NvicPend(kLine); /* taken at once: the task runs unmasked */
  }
  const uint32_t c1 = BoardCycles();
  mps2::NvicDisable(kLine);
  Send("notify rounds=");
  SendNum(kRounds);
  Send(" board_cycles=");
  SendNum(c1 - c0);
  Send("\r\n");
  Finish(wakes == kRounds, "a give from the interrupt did not wake the task");
}

/* A kernel assertion is the expected end of these two scenarios. */
bool expectAssert;

void AssertProvoker(void *param) {
  const auto mode = static_cast<IsrMode>(reinterpret_cast<uint32_t>(param));
  constexpr unsigned kLine = mps2::IRQ_SDHC;
  expectAssert = true;
  isrMode = mode;
  mps2::NvicSetPriority(kLine, mode == IsrMode::FromIsrAboveSyscall ? 2U : 8U);
  mps2::NvicEnable(kLine);
  mps2::NvicPend(kLine);
  vTaskDelay(2);
  Finish(false, "no assertion");
}

/* ---- scenarios ---- */

struct Scenario {
  const char *name;
  void (*setup)();
};

const Scenario kScenarios[] = {
    {"preempt",
     [] {
       xTaskCreate(PreemptLow, "Low", 200, nullptr, 1, nullptr);
       xTaskCreate(PreemptHigh, "High", 200, nullptr, 2, nullptr);
     }},
    {"slice",
     [] {
       xTaskCreate(Slicer, "A", 200, reinterpret_cast<void *>(1), 1, nullptr);
       xTaskCreate(Slicer, "B", 200, reinterpret_cast<void *>(2), 1, nullptr);
       xTaskCreate(SliceJudge, "Judge", 200, nullptr, 2, nullptr);
     }},
    {"ticks", [] { xTaskCreate(TickTimer, "Timer", 200, nullptr, 1, nullptr); }},
    {"fpu",
     [] {
       xTaskCreate(FpuTask, "F1", 300, reinterpret_cast<void *>(1), 1, nullptr);
       xTaskCreate(FpuTask, "F2", 300, reinterpret_cast<void *>(2), 1, nullptr);
       xTaskCreate(IntegerTask, "Int", 200, nullptr, 1, nullptr);
       xTaskCreate(FpuJudge, "Judge", 200, nullptr, 2, nullptr);
     }},
    {"switch",
     [] {
       xTaskCreate(Yielder, "Y1", 200, nullptr, 1, nullptr);
       xTaskCreate(Yielder, "Y2", 200, nullptr, 1, nullptr);
       xTaskCreate(SwitchJudge, "Judge", 200, nullptr, 2, nullptr);
     }},
    {"notify",
     [] {
       xTaskCreate(NotifiedTask, "Ntf", 200, nullptr, 2, &notified);
       xTaskCreate(NotifyJudge, "Judge", 200, nullptr, 1, nullptr);
     }},
    {"critical", [] { xTaskCreate(CriticalChecker, "Crit", 200, nullptr, 1, nullptr); }},
    {"assert-critical-in-isr",
     [] {
       xTaskCreate(AssertProvoker, "Prov", 200, reinterpret_cast<void *>(IsrMode::CriticalInIsr), 1,
                   nullptr);
     }},
    {"assert-fromisr-priority",
     [] {
       xTaskCreate(AssertProvoker, "Prov", 200,
                   reinterpret_cast<void *>(IsrMode::FromIsrAboveSyscall), 1, nullptr);
     }},
    {"overflow",
     [] {
       /* The frame saved below the stack lands in this block, not in a task
          record the kernel still needs. */
       (void)pvPortMalloc(1024);
       xTaskCreate(Overflower, "Ovf", 200, nullptr, 1, nullptr);
     }},
};

} // namespace

/* ---- kernel hooks ---- */

extern "C" void FRTOS1_vApplicationTickHook(void) {}

extern "C" void FRTOS1_vApplicationStackOverflowHook(TaskHandle_t, char *pcTaskName) {
  const bool ok = strcmp(scenario, "overflow") == 0 && strcmp(pcTaskName, "Ovf") == 0;
  /* The scheduler is in the middle of a switch: report through the ring with
     the transmitter's interrupt still allowed (it runs above the kernel's mask
     only if unmasked), so drain by polling the semihosting exit instead. */
  semihost::Print(ok ? "PASS overflow\n" : "FAIL overflow: hook for the wrong task\n");
  semihost::Exit(ok ? 0 : 1);
}

extern "C" void FRTOS1_vApplicationMallocFailedHook(void) { Finish(false, "heap exhausted"); }

extern "C" void FRTOS1_vOnAssertFailed(const char *, int line) {
  (void)line;
  if (expectAssert) {
    semihost::Print("PASS ");
    semihost::Print(scenario);
    semihost::Print("\n");
    semihost::Exit(0);
  }
  semihost::Print("FAIL assertion\n");
  semihost::Exit(2);
}

/* The interrupt line of the mask scenarios. */
extern "C" void SDHC1_Interrupt(void) { CountIsr(); }

int main(void) {
  __disable_irq();
  AS1_Init();
  static char cmdline[64];
  if (semihost::CommandLine(cmdline, sizeof cmdline))
    scenario = cmdline;
  for (const Scenario &s : kScenarios) {
    if (strcmp(scenario, s.name) == 0) {
      s.setup();
      vTaskStartScheduler();
    }
  }
  __enable_irq();
  Finish(false, "unknown scenario");
}
