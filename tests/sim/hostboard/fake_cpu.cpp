/* A small simulated core for the board's unit tests: PRIMASK is a lock on
   the processor held by the thread that masked interrupts; a pended line
   runs its handler at once in the pending thread when the processor is free,
   or when the masking thread unmasks. Enough to run the serial driver's
   interrupt against its task-side operations without the kernel. */
#include <atomic>
#include <mutex>
#include <thread>

#include "SimCpu.h"

namespace {

std::recursive_mutex cpu;
std::atomic<uint32_t> pending{0};
std::atomic<uint32_t> primask{0};
std::atomic<std::thread::id> maskOwner{};
SimIsr isrs[SIM_IRQ_COUNT];
thread_local int inHandler = 0;
std::atomic<int> pendsToLose{0};

void RunPending() {
  for (;;) {
    const uint32_t p = pending.exchange(0);
    if (p == 0) {
      return;
    }
    for (unsigned i = 0; i < SIM_IRQ_COUNT; ++i) {
      if ((p & (1U << i)) != 0 && isrs[i] != nullptr) {
        ++inHandler;
        isrs[i]();
        --inHandler;
      }
    }
  }
}

} // namespace

extern "C" {

void SimCpu_SetIsr(unsigned irq, unsigned, SimIsr isr) { isrs[irq] = isr; }

void FakeCpu_LosePends(int n) { pendsToLose.store(n); }

void SimCpu_Pend(unsigned irq) {
  int lose = pendsToLose.load();
  while (lose > 0 && !pendsToLose.compare_exchange_weak(lose, lose - 1)) {
  }
  if (lose > 0) {
    return; // this request never reaches the core
  }
  pending.fetch_or(1U << irq);
  if (inHandler != 0 || (primask.load() != 0 && maskOwner.load() == std::this_thread::get_id())) {
    return; // runs when this thread's handler or mask ends
  }
  std::lock_guard<std::recursive_mutex> lock(cpu);
  if (primask.load() == 0) {
    RunPending();
  }
}

uint32_t SimCpu_GetPRIMASK(void) {
  return maskOwner.load() == std::this_thread::get_id() ? primask.load() : 0U;
}

void SimCpu_SetPRIMASK(uint32_t v) {
  const bool mine = maskOwner.load() == std::this_thread::get_id() && primask.load() != 0;
  if (v != 0 && !mine) {
    cpu.lock();
    maskOwner.store(std::this_thread::get_id());
    primask.store(1);
  } else if (v == 0 && mine) {
    primask.store(0);
    maskOwner.store(std::thread::id{});
    RunPending();
    cpu.unlock();
  }
}

uint32_t SimCpu_GetBASEPRI(void) { return 0; }
void SimCpu_SetBASEPRI(uint32_t) {}
int SimCpu_InHandler(void) { return inHandler; }
void SimCpu_WaitForInterrupt(void) { std::this_thread::yield(); }
void SimCpu_RunOnHostStack(void (*fn)(void *), void *arg) { fn(arg); }

} // extern "C"
