/* Host port of the kernel, on the simulated Cortex-M4 core (SimCpu.h).

   How task code, interrupts and the tick are kept from racing:
   - Tasks. Each task is a processor context of the simulated core: a host
     thread that runs the task function on the stack the kernel allocated from
     its heap. The core lets exactly one context run board code at a time (a
     baton handed from thread to thread), so task code never runs in parallel
     with other task code.
   - Interrupts. Device threads only set pending bits and signal the running
     context; the handlers run in that context's thread, on its own host
     signal stack (the board's main stack), and only while PRIMASK and BASEPRI
     allow. Kernel critical sections raise BASEPRI to 0x50 exactly as on the
     board, so a handler at levels 5..15 never runs inside one; whatever was
     held back runs when the outermost section lowers the mask.
   - Tick. The SysTick line (level 15) is pended by the core's timer every
     10 ms of host time, or from simulated time in tests; its handler runs
     xTaskIncrementTick with BASEPRI raised like any other handler, and a
     missed tick collapses into the one pending request.
   - Switches. portYIELD pends PendSV (level 15). Its handler stores the
     interrupted stack pointer in pxTopOfStack, calls vTaskSwitchContext with
     BASEPRI raised and names the new task's context to the core, which hands
     the processor over when the handler returns. A yield asked for inside a
     critical section therefore happens when the outermost section ends. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

#include "FreeRTOS.h"
#include "task.h"
#include "SimCpu.h"

extern "C" {
/* The running task's record; the port only reads its first member. */
extern void *volatile pxCurrentTCB;
#if (configINCLUDE_FREERTOS_TASK_C_ADDITIONS_H == 1)
extern const uint8_t FreeRTOSDebugConfig[];
#endif
}

#ifndef configTASK_RETURN_ADDRESS
#define configTASK_RETURN_ADDRESS 0
#endif

namespace {

/* Outside a running scheduler every kernel call leaves the mask raised. */
UBaseType_t uxCriticalNesting = 0xaaaaaaaaUL;

constexpr uint32_t kFrameMagic = 0x5349'4d54UL; /* marks a never-run task's frame */
constexpr unsigned kMaxTasks = 128;

struct PortTask {
  TaskFunction_t code;
  void *params;
  SimContext *ctx;
  void *tcb;             /* bound when the kernel adds the task */
  StackType_t *stackLow; /* lowest word of its stack */
};

/* The lowest words of every task stack keep the kernel's fill pattern; code
   that reaches them has overflowed (or nearly), whether or not the stack
   pointer is still below the stack when the task is switched out. */
constexpr unsigned kGuardWords = 16;
constexpr StackType_t kFill = 0xa5a5a5a5UL;

PortTask sTasks[kMaxTasks];
unsigned sTaskCount = 0;

void prvTaskExitError() {
  /* A task function must never return. */
  configASSERT(0);
  portDISABLE_INTERRUPTS();
  for (;;)
    SimCpu_WaitForInterrupt();
}

void prvTaskEntry(void *arg) {
  auto *t = static_cast<PortTask *>(arg);
  t->code(t->params);
  prvTaskExitError();
}

struct CreateRequest {
  StackType_t *top;
  TaskFunction_t code;
  void *params;
  PortTask *result;
};

void prvCreateOnHost(void *p) {
  auto *r = static_cast<CreateRequest *>(p);
  r->result = nullptr;
  if (sTaskCount >= kMaxTasks)
    return;
  PortTask *t = &sTasks[sTaskCount];
  t->code = r->code;
  t->params = r->params;
  t->tcb = nullptr;
  t->stackLow = nullptr;
  t->ctx = SimCpu_CreateContext(r->top, prvTaskEntry, t);
  if (t->ctx == nullptr)
    return;
  ++sTaskCount;
  r->result = t;
}

/* The port's record of a task record; a task not bound yet is found through
   the frame pxPortInitialiseStack left at its top of stack. */
PortTask *prvTaskOf(void *tcb) {
  for (unsigned i = 0; i < sTaskCount; ++i)
    if (sTasks[i].tcb == tcb)
      return &sTasks[i];
  StackType_t *top = *static_cast<StackType_t *volatile *>(tcb) + 17;
  PortTask *t = nullptr;
  configASSERT(top[-6] == kFrameMagic);
  std::memcpy(&t, &top[-5], sizeof t);
  t->tcb = tcb;
  return t;
}

SimContext *prvContextOf(void *tcb) { return prvTaskOf(tcb)->ctx; }

void prvWrite(const char *s) {
  size_t n = std::strlen(s);
  while (n > 0) {
    const ssize_t w = write(STDERR_FILENO, s, n);
    if (w <= 0)
      return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

/* The outgoing task at a switch: a stack pointer below the guard, or a guard
   word changed, stops the program with a message (the board would run on
   with corrupted memory, or halt in the overflow hook, silently). */
void prvCheckStack(void *tcb, uintptr_t sp) {
  const PortTask *t = prvTaskOf(tcb);
  if (t->stackLow == nullptr)
    return;
  bool overflow = sp < reinterpret_cast<uintptr_t>(t->stackLow + kGuardWords);
  for (unsigned i = 0; i < kGuardWords && !overflow; ++i)
    overflow = t->stackLow[i] != kFill;
  if (!overflow)
    return;
  char msg[160];
  std::snprintf(msg, sizeof msg,
                "kernel: stack overflow of task %s (stack pointer 0x%08lx, low end 0x%08lx)\n",
                pcTaskGetName(static_cast<TaskHandle_t>(tcb)), static_cast<unsigned long>(sp),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(t->stackLow)));
  prvWrite(msg);
  std::abort();
}

} // namespace

extern "C" {

StackType_t *pxPortInitialiseStack(StackType_t *pxTopOfStack, TaskFunction_t pxCode,
                                   void *pvParameters) {
  /* The board's initial exception frame, word for word where the board has
     it (so a task that never ran reads the same high-water mark), with the
     port's record of the task in the words the board leaves unwritten. The
     task's code later runs from the top of the stack, as on the board once
     the frame is popped. */
  CreateRequest r{pxTopOfStack, pxCode, pvParameters, nullptr};
  SimCpu_HostCall(prvCreateOnHost, &r);
  configASSERT(r.result != nullptr);
  StackType_t *const top = pxTopOfStack;
  top[-1] = 0x01000000UL;                                                         /* xPSR: Thumb */
  top[-2] = static_cast<StackType_t>(reinterpret_cast<uintptr_t>(pxCode)) & ~1UL; /* PC */
  top[-3] = static_cast<StackType_t>(configTASK_RETURN_ADDRESS);                  /* LR */
  std::memcpy(&top[-5], &r.result, sizeof r.result); /* R3..R12: the record */
  top[-6] = kFrameMagic;
  top[-8] = static_cast<StackType_t>(reinterpret_cast<uintptr_t>(pvParameters)); /* R0 */
  top[-9] = 0xfffffffdUL;                                                        /* EXC_RETURN */
  return top - 17;
}

void vPortSetupTCB(void *pxTCB, StackType_t *pxStackLow) {
  prvTaskOf(pxTCB)->stackLow = pxStackLow;
}

BaseType_t xPortStartScheduler(void) {
#if (configINCLUDE_FREERTOS_TASK_C_ADDITIONS_H == 1)
  /* The debugger's record must stay in the image. */
  (void)*static_cast<const volatile uint8_t *>(FreeRTOSDebugConfig);
#endif
  SimCpu_ClearPending(SIM_IRQ_PENDSV);
  SimCpu_SetIsr(SIM_IRQ_PENDSV, configLIBRARY_LOWEST_INTERRUPT_PRIORITY, vPortPendSVHandler);
  vPortInitTickTimer();
  vPortStartTickTimer();
  uxCriticalNesting = 0;
  /* The first task starts with PRIMASK and BASEPRI cleared, without a
     selection step, as the supervisor call does on the board. */
  SimCpu_RunContexts(prvContextOf(pxCurrentTCB));

  /* Back on the main context: the scheduler was ended. */
  vPortStopTickTimer();
  SimCpu_SetIsr(SIM_IRQ_PENDSV, configLIBRARY_LOWEST_INTERRUPT_PRIORITY, nullptr);
  SimCpu_SetIsr(SIM_IRQ_SYSTICK, configLIBRARY_LOWEST_INTERRUPT_PRIORITY, nullptr);
  SimCpu_ClearPending(SIM_IRQ_PENDSV);
  SimCpu_ClearPending(SIM_IRQ_SYSTICK);
  return pdFALSE;
}

void vPortEndScheduler(void) {
  /* Parks the calling task for good; xPortStartScheduler returns on the main
     context. */
  SimCpu_StopContexts();
}

void vPortHostReset(void) {
  for (unsigned i = 0; i < sTaskCount; ++i) {
    SimCpu_DestroyContext(sTasks[i].ctx);
    sTasks[i] = PortTask{};
  }
  sTaskCount = 0;
  uxCriticalNesting = 0xaaaaaaaaUL;
  SimCpu_SetBASEPRI(0);
  SimCpu_SetPRIMASK(0);
}

UBaseType_t uxPortGetCriticalNesting(void) { return uxCriticalNesting; }

void vPortYield(void) { SimCpu_Pend(SIM_IRQ_PENDSV); }

void vPortRaiseBASEPRI(void) { SimCpu_SetBASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY); }

uint32_t ulPortRaiseBASEPRI(void) {
  const uint32_t old = SimCpu_GetBASEPRI();
  SimCpu_SetBASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
  return old;
}

void vPortSetBASEPRI(uint32_t ulNewMaskValue) { SimCpu_SetBASEPRI(ulNewMaskValue); }

void vPortEnterCritical(void) {
  portDISABLE_INTERRUPTS();
  uxCriticalNesting++;
  /* Only the FromISR forms may be used in an interrupt handler. */
  if (uxCriticalNesting == 1) {
    configASSERT(SimCpu_InHandler() == 0);
  }
}

void vPortExitCritical(void) {
  configASSERT(uxCriticalNesting);
  uxCriticalNesting--;
  if (uxCriticalNesting == 0)
    portENABLE_INTERRUPTS();
}

void vPortIdleWait(void) { SimCpu_WaitForInterrupt(); }

#ifdef configASSERT
void vPortValidateInterruptPriority(void) {
  /* A handler that calls the kernel must be one the kernel can mask. */
  const int level = SimCpu_ActiveLevel();
  configASSERT(level < 0 || level >= configLIBRARY_MAX_SYSCALL_INTERRUPT_PRIORITY);
}
#endif

BaseType_t xPortIsInsideInterrupt(void) { return SimCpu_InHandler() != 0 ? pdTRUE : pdFALSE; }

void vPortInitTickTimer(void) {
  SimCpu_StopSysTick();
  SimCpu_SetIsr(SIM_IRQ_SYSTICK, configLIBRARY_LOWEST_INTERRUPT_PRIORITY, vPortTickHandler);
}

void vPortStartTickTimer(void) { SimCpu_StartSysTick(1000000UL / configTICK_RATE_HZ); }

void vPortStopTickTimer(void) { SimCpu_StopSysTick(); }

void vPortSVCHandler(void) {
  /* The first task is started by the core itself (SimCpu_RunContexts). */
}

void vPortPendSVHandler(void) {
  /* The interrupted task's real stack pointer, for the overflow check and
     the stack reports. */
  const uintptr_t sp = SimCpu_InterruptedStackPointer();
  prvCheckStack(pxCurrentTCB, sp);
  *static_cast<StackType_t *volatile *>(pxCurrentTCB) = reinterpret_cast<StackType_t *>(sp);
  vPortRaiseBASEPRI();
  vTaskSwitchContext();
  vPortSetBASEPRI(0);
  SimCpu_SetNextContext(prvContextOf(pxCurrentTCB));
}

void vPortTickHandler(void) {
  vPortRaiseBASEPRI();
  if (xTaskIncrementTick() != pdFALSE)
    SimCpu_Pend(SIM_IRQ_PENDSV);
  vPortSetBASEPRI(0);
}

} // extern "C"
