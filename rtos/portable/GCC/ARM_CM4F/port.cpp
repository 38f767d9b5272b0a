/* Cortex-M4F port: task stacks, scheduler start, critical sections, the
   SVCall / PendSV / SysTick handlers. */
#include "FreeRTOS.h"
#include "task.h"

#include <stdint.h>

#if configMAX_SYSCALL_INTERRUPT_PRIORITY == 0
#error configMAX_SYSCALL_INTERRUPT_PRIORITY must not be 0
#endif

namespace {

template <typename T = uint32_t>
inline volatile T &Reg(uintptr_t addr) {
  return *reinterpret_cast<volatile T *>(addr);
}

constexpr uintptr_t kCpuId = 0xE000ED00;
constexpr uintptr_t kIcsr = 0xE000ED04;
constexpr uintptr_t kAircr = 0xE000ED0C;
constexpr uintptr_t kShpr3 = 0xE000ED20;
constexpr uintptr_t kCpacr = 0xE000ED88;
constexpr uintptr_t kFpccr = 0xE000EF34;
constexpr uintptr_t kNvicIpr0 = 0xE000E400;

constexpr uint32_t kPendSvSet = 1U << 28;
constexpr uint32_t kVectActiveMask = 0xFFU;
constexpr uint32_t kPriGroupMask = 0x700U;
constexpr uint32_t kFirstUserInterrupt = 16;
constexpr uint32_t kInitialXpsr = 0x01000000U;      /* Thumb state */
constexpr uint32_t kInitialExcReturn = 0xFFFFFFFDU; /* thread mode, PSP, basic frame */
constexpr uint32_t kStartAddressMask = 0xFFFFFFFEU;

} // namespace

extern "C" {

/* The handlers reach pxCurrentTCB (whose first word is the saved stack
   pointer) by name. */

/* The odd start value keeps kernel-level interrupts masked from the first
   kernel call before the scheduler runs until the first task starts. */
static UBaseType_t uxCriticalNesting = 0xAAAAAAAAUL;

#ifdef configASSERT
static uint8_t ucMaxSysCallPriority = 0;
static uint32_t ulMaxPRIGROUPValue = 0;
#endif

static void prvTaskExitError(void) {
  /* A task function must never return. */
  configASSERT(uxCriticalNesting == ~0UL);
  portDISABLE_INTERRUPTS();
  for (;;) {
  }
}

StackType_t *pxPortInitialiseStack(StackType_t *pxTopOfStack, TaskFunction_t pxCode,
                                   void *pvParameters) {
  /* The hardware frame first, as exception entry would have pushed it; the
     top word is left alone so the frame ends 8-byte aligned. */
  pxTopOfStack--;
  *pxTopOfStack = kInitialXpsr;
  pxTopOfStack--;
  *pxTopOfStack = reinterpret_cast<StackType_t>(pxCode) & kStartAddressMask;
  pxTopOfStack--;
#ifdef configTASK_RETURN_ADDRESS
  *pxTopOfStack = (StackType_t)configTASK_RETURN_ADDRESS;
#else
  *pxTopOfStack = reinterpret_cast<StackType_t>(prvTaskExitError);
#endif
  pxTopOfStack -= 5; /* r12, r3, r2, r1 not set; r0 below */
  *pxTopOfStack = reinterpret_cast<StackType_t>(pvParameters);
  /* Then what PendSV saves by software: EXC_RETURN and r11..r4. */
  pxTopOfStack--;
  *pxTopOfStack = kInitialExcReturn;
  pxTopOfStack -= 8;
  return pxTopOfStack;
}

/* Loads the first task's stack pointer and software-saved registers, then
   returns into it through its EXC_RETURN. */
__attribute__((naked)) void vPortSVCHandler(void) {
  __asm volatile("  ldr r3, 1f            \n"
                 "  ldr r1, [r3]          \n" /* pxCurrentTCB */
                 "  ldr r0, [r1]          \n" /* its pxTopOfStack */
                 "  ldmia r0!, {r4-r11, r14} \n"
                 "  msr psp, r0           \n"
                 "  isb                   \n"
                 "  mov r0, #0            \n"
                 "  msr basepri, r0       \n"
                 "  bx r14                \n"
                 "  .align 2              \n"
                 "1: .word pxCurrentTCB   \n");
}

/* Abandons main()'s stack to the interrupts, enables interrupts and enters
   the first task through SVCall. */
__attribute__((naked, noinline)) static void prvPortStartFirstTask(void) {
  __asm volatile("  ldr r0, 1f            \n"
                 "  ldr r0, [r0]          \n" /* VTOR */
                 "  ldr r0, [r0]          \n" /* initial main stack pointer */
                 "  msr msp, r0           \n"
                 "  mov r0, #0            \n"
                 "  msr control, r0       \n" /* privileged, MSP, no FP context */
                 "  cpsie i               \n"
                 "  cpsie f               \n"
                 "  dsb                   \n"
                 "  isb                   \n"
                 "  svc 0                 \n"
                 "  nop                   \n"
                 "  .align 2              \n"
                 "1: .word 0xE000ED08     \n");
}

BaseType_t xPortStartScheduler(void) {
  /* The Cortex-M7 r0p0/r0p1 need a different port. */
  configASSERT(Reg(kCpuId) != 0x410FC270UL);
  configASSERT(Reg(kCpuId) != 0x410FC271UL);

#ifdef configASSERT
  {
    /* Find how many priority bits the interrupt controller implements. */
    volatile uint8_t &firstPrio = Reg<uint8_t>(kNvicIpr0);
    const uint8_t saved = firstPrio;
    firstPrio = 0xFF;
    uint8_t implemented = firstPrio;
    ucMaxSysCallPriority = static_cast<uint8_t>(configMAX_SYSCALL_INTERRUPT_PRIORITY & implemented);
    uint32_t bits = 0;
    while ((implemented & 0x80U) != 0U) {
      ++bits;
      implemented = static_cast<uint8_t>(implemented << 1);
    }
    /* All implemented bits must be pre-emption priority: PRIGROUP at most
       7 - bits (0 once seven or eight bits exist). */
    ulMaxPRIGROUPValue = (bits >= 7U) ? 0U : (7U - bits);
#ifdef configPRIO_BITS
    /* The configuration must describe the controller it runs on. */
    configASSERT(bits == configPRIO_BITS);
#endif
    firstPrio = saved;
  }
#endif

  /* PendSV at the lowest level, like the tick. */
  Reg(kShpr3) |= static_cast<uint32_t>(configKERNEL_INTERRUPT_PRIORITY) << 16;
  uxCriticalNesting = 0;

  /* The tick timer is the board's: its set-up lives beside the port. */
  vPortSetupTimerInterrupt();

  /* Full access to the FPU; automatic and lazy stacking of its state, so a
     task pays for FP registers at a switch only once it has used them. */
  Reg(kCpacr) |= 0xFU << 20;
  Reg(kFpccr) |= (1U << 31) | (1U << 30);

  prvPortStartFirstTask();

  /* Not reached. */
  vTaskSwitchContext();
  prvTaskExitError();
  return 0;
}

void vPortEndScheduler(void) {
  /* The scheduler cannot be stopped on this port. */
  configASSERT(uxCriticalNesting == 1000UL);
}

void vPortEnterCritical(void) {
  portDISABLE_INTERRUPTS();
  uxCriticalNesting++;
  /* Only the FromISR API may be used inside an interrupt handler. */
  if (uxCriticalNesting == 1) {
    configASSERT((Reg(kIcsr) & kVectActiveMask) == 0);
  }
}

void vPortExitCritical(void) {
  configASSERT(uxCriticalNesting != 0);
  uxCriticalNesting--;
  if (uxCriticalNesting == 0) {
    portENABLE_INTERRUPTS();
  }
}

/* Saves the running task's context on its own stack (the FP registers s16-s31
   only if its frame is an extended one), lets the kernel choose the next
   task and restores that one. */
__attribute__((naked)) void xPortPendSVHandler(void) {
  __asm volatile("  mrs r0, psp           \n"
                 "  isb                   \n"
                 "  ldr r3, 1f            \n"
                 "  ldr r2, [r3]          \n"
                 "  tst r14, #0x10        \n"
                 "  it eq                 \n"
                 "  vstmdbeq r0!, {s16-s31} \n"
                 "  stmdb r0!, {r4-r11, r14} \n"
                 "  str r0, [r2]          \n"
                 "  stmdb sp!, {r0, r3}   \n"
                 "  mov r0, %0            \n"
                 "  msr basepri, r0       \n"
                 "  dsb                   \n"
                 "  isb                   \n"
                 "  bl vTaskSwitchContext \n"
                 "  mov r0, #0            \n"
                 "  msr basepri, r0       \n"
                 "  ldmia sp!, {r0, r3}   \n"
                 "  ldr r1, [r3]          \n"
                 "  ldr r0, [r1]          \n"
                 "  ldmia r0!, {r4-r11, r14} \n"
                 "  tst r14, #0x10        \n"
                 "  it eq                 \n"
                 "  vldmiaeq r0!, {s16-s31} \n"
                 "  msr psp, r0           \n"
                 "  isb                   \n"
                 "  bx r14                \n"
                 "  .align 2              \n"
                 "1: .word pxCurrentTCB   \n" ::"i"(configMAX_SYSCALL_INTERRUPT_PRIORITY));
}

void xPortSysTickHandler(void) {
  /* Masked without saving: the tick runs at the lowest level, so nothing it
     interrupts can have had a mask raised. */
  portDISABLE_INTERRUPTS();
  if (xTaskIncrementTick() != pdFALSE) {
    Reg(kIcsr) = kPendSvSet;
  }
  portENABLE_INTERRUPTS();
}

/* The same handlers under the names the component documentation uses. */
void vPortPendSVHandler(void) __attribute__((nothrow, alias("xPortPendSVHandler")));
void vPortTickHandler(void) __attribute__((nothrow, alias("xPortSysTickHandler")));

#ifdef configASSERT
void vPortValidateInterruptPriority(void) {
  uint32_t ulCurrentInterrupt;
  __asm volatile("mrs %0, ipsr" : "=r"(ulCurrentInterrupt)::"memory");
  if (ulCurrentInterrupt >= kFirstUserInterrupt) {
    /* An interrupt that calls a FromISR function must not be above the
       system-call level, or a critical section would not hold it off. */
    const uint8_t prio = Reg<uint8_t>(kNvicIpr0 + (ulCurrentInterrupt - kFirstUserInterrupt));
    configASSERT(prio >= ucMaxSysCallPriority);
  }
  configASSERT((Reg(kAircr) & kPriGroupMask) <= (ulMaxPRIGROUPValue << 8));
}
#endif

} // extern "C"
