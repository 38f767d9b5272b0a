/* The simulated Cortex-M4 core of the host board.

   Processor. Every piece of board code runs in a context: the main context
   (the thread that first used the core) or a context created for a task, each
   carried by a host thread of its own. A baton (one semaphore per context)
   lets exactly one context run board code; `holder` names it.

   Interrupts. A device model in any host thread calls SimCpu_Pend: it sets the
   line's pending bit and sends SIM_CPU_IRQ_SIGNAL to the holder's thread. The
   signal handler runs on that thread's alternate signal stack (host memory:
   the board's main stack), so interrupt frames never land on a task stack. If
   PRIMASK or BASEPRI mask every pending line, the handler returns and the
   line stays pending; lowering a mask re-checks the pending lines and takes
   what became unmasked (the thread signals itself). A handler runs each
   pending line once, most urgent level first, equal levels by line number.

   Context switches. A handler may name the next context (the kernel port's
   PendSV does). The handler then hands the baton to that context's thread and
   waits for its own baton inside the handler; its frame stays intact on its own
   alternate stack. A thread that gets the baton back re-checks the pending bits
   before it returns to board code, which closes the race with a device that
   signalled the previous holder.

   Host calls. Every POSIX call the core makes is checked: a failure, or a
   call of the core's interface in a state where it makes no sense, stops the
   process at once with a message naming the call and the error, since a
   core that lost a signal, a thread or a semaphore would go on wrongly. */
#include "SimCpu.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <thread>
#include <time.h>
#include <ucontext.h>

#if defined(__SANITIZE_ADDRESS__)
#define SIMCPU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIMCPU_ASAN 1
#endif
#endif

#ifdef SIMCPU_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define FIBER_START(fake, bottom, size)  __sanitizer_start_switch_fiber((fake), (bottom), (size))
#define FIBER_FINISH(fake, bottom, size) __sanitizer_finish_switch_fiber((fake), (bottom), (size))
static constexpr size_t kAltStackBytes = 512 * 1024;
static constexpr size_t kThreadStackBytes = 512 * 1024;
static constexpr size_t kHostStackBytes = 512 * 1024;
#else
#define FIBER_START(fake, bottom, size)  ((void)(fake), (void)(bottom), (void)(size))
#define FIBER_FINISH(fake, bottom, size) ((void)(fake), (void)(bottom), (void)(size))
static constexpr size_t kAltStackBytes = 128 * 1024;
static constexpr size_t kThreadStackBytes = 128 * 1024;
static constexpr size_t kHostStackBytes = 128 * 1024;
#endif

/* Board stacks are sized by the kernel; the core only needs an idea of their
   extent for the sanitizer's bookkeeping. */
static constexpr size_t kBoardStackSpan = 64 * 1024;

struct SimContext {
  sem_t baton;
  pthread_t thread{};
  bool ownThread = false;           /* false for the main context */
  std::atomic<bool> running{false}; /* holds the baton and runs board code */
  std::atomic<bool> exitRequest{false};
  bool started = false;      /* has entered board code */
  bool parkedInTask = false; /* parked on its board stack (not in a handler) */
  ucontext_t base{};         /* the thread function on its host stack */
  ucontext_t board{};        /* initial board-code context */
  ucontext_t hostCall{};
  ucontext_t hostCallReturn{};
  SimEntry entry = nullptr;
  void *arg = nullptr;
  char *boardTop = nullptr;
  char *altStack = nullptr;
  uintptr_t interruptedSp = 0;
  const void *hostStackBottom = nullptr;
  size_t hostStackSize = 0;
  void (*hostFn)(void *) = nullptr;
  void *hostArg = nullptr;
  /* Host stack of SimCpu_RunOnHostStack: interruptible host library work of
     board code, off the board's stack. */
  char *hostStack = nullptr;
  ucontext_t hostRun{};
  ucontext_t hostRunReturn{};
  void (*runFn)(void *) = nullptr;
  void *runArg = nullptr;
  std::atomic<bool> onHostStack{false};
  bool inHostCall = false; /* running on the host call's stack */
  uintptr_t boardSp = 0;   /* the board stack pointer while on the host stack */
};

namespace {

struct Line {
  std::atomic<SimIsr> isr{nullptr};
  std::atomic<unsigned> level{15};
  std::atomic<uint32_t> count{0};
};

struct Core {
  Line lines[SIM_IRQ_COUNT];
  std::atomic<uint32_t> pending{0};
  std::atomic<uint32_t> primask{0};
  std::atomic<uint32_t> basepri{0};
  std::atomic<int> inHandler{0};
  std::atomic<int> activeLevel{-1};
  std::atomic<SimContext *> holder{nullptr};
  SimContext *mainCtx = nullptr;
  SimContext *next = nullptr; /* set by a handler: context to continue with */
  std::mutex signalLock;      /* device side: holder read + signal */
  /* SysTick */
  std::atomic<int> tickMode{SIM_SYSTICK_HOST_TIME};
  std::atomic<bool> tickRunning{false};
  std::atomic<uint32_t> tickPeriodUs{10000};
  std::atomic<uint32_t> tickGeneration{0};
  std::mutex tickLock;
  std::thread tickThread;
  std::atomic<int> faultRequest{0}; /* SIM_FAULT_*: taken at the next interrupt boundary */
};

Core &core() {
  /* Never destroyed: host threads (ticks, devices, parked contexts) may
     still use it while the process exits. */
  static Core *c = new Core();
  return *c;
}

thread_local SimContext *tlsSelf = nullptr;

/* Async-signal-safe: also used inside the interrupt signal's handler. */
void writeErr(const char *s) { (void)!write(2, s, std::strlen(s)); }

[[noreturn]] void stop(const char *what, const char *call, int err) {
  writeErr("sim_cpu: ");
  writeErr(call);
  writeErr(what);
  if (err != 0) {
    const char *desc = strerrordesc_np(err);
    writeErr(": ");
    writeErr(desc != nullptr ? desc : "unknown error");
    char num[16];
    const int n = std::snprintf(num, sizeof num, " (errno %d)", err);
    if (n > 0)
      (void)!write(2, num, static_cast<size_t>(n));
  }
  writeErr("\n");
  std::abort();
}

/* A call that returns 0, or -1 with errno set. */
void check(int rc, const char *call) {
  if (rc != 0)
    stop(" failed", call, errno);
}

/* A pthread call: 0, or the error number. */
void checkPt(int rc, const char *call) {
  if (rc != 0)
    stop(" failed", call, rc);
}

/* A call of the core's interface where it makes no sense. */
[[noreturn]] void misuse(const char *call, const char *why) {
  writeErr("sim_cpu: ");
  writeErr(call);
  writeErr(": ");
  writeErr(why);
  writeErr("\n");
  std::abort();
}

void semWait(sem_t *s) {
  while (sem_wait(s) != 0) {
    if (errno != EINTR)
      stop(" failed", "sem_wait", errno);
  }
}

void semPost(sem_t *s) { check(sem_post(s), "sem_post"); }

void semInit(sem_t *s) { check(sem_init(s, 0, 0), "sem_init"); }

void signalThread(pthread_t t) { checkPt(pthread_kill(t, SIM_CPU_IRQ_SIGNAL), "pthread_kill"); }

bool lineEnabled(unsigned irq, uint32_t primask, uint32_t basepri) {
  Core &c = core();
  if (c.lines[irq].isr.load() == nullptr || primask != 0)
    return false;
  const uint32_t lim = basepri >> 4;
  return lim == 0 || c.lines[irq].level.load() < lim;
}

/* Most urgent pending line enabled under the given masks, or -1. */
int nextLine(uint32_t primask, uint32_t basepri) {
  Core &c = core();
  const uint32_t p = c.pending.load();
  int best = -1;
  unsigned bestLevel = 16;
  for (unsigned i = 0; i < SIM_IRQ_COUNT; ++i) {
    if ((p & (1u << i)) == 0 || !lineEnabled(i, primask, basepri))
      continue;
    const unsigned lv = c.lines[i].level.load();
    if (lv < bestLevel) {
      best = static_cast<int>(i);
      bestLevel = lv;
    }
  }
  return best;
}

void installAltStack(SimContext *ctx) {
  if (ctx->altStack == nullptr)
    ctx->altStack = static_cast<char *>(std::malloc(kAltStackBytes));
  if (ctx->altStack == nullptr)
    stop(" failed", "malloc (alternate signal stack)", ENOMEM);
  stack_t ss{};
  ss.ss_sp = ctx->altStack;
  ss.ss_size = kAltStackBytes;
  ss.ss_flags = 0;
  check(sigaltstack(&ss, nullptr), "sigaltstack");
}

void setSignalBlocked(bool blocked) {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIM_CPU_IRQ_SIGNAL);
  checkPt(pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &s, nullptr), "pthread_sigmask");
}

void signalHandler(int, siginfo_t *, void *ucv);

void installHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = signalHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    check(sigaction(SIM_CPU_IRQ_SIGNAL, &sa, nullptr), "sigaction");
  });
}

/* The calling thread becomes the main context if no context exists yet. */
SimContext *self() {
  if (tlsSelf != nullptr)
    return tlsSelf;
  Core &c = core();
  installHandler();
  SimContext *expected = nullptr;
  if (c.mainCtx != nullptr)
    return nullptr;
  auto *m = new SimContext();
  semInit(&m->baton);
  m->thread = pthread_self();
  m->started = true;
  m->running = true;
  if (!c.holder.compare_exchange_strong(expected, m)) {
    check(sem_destroy(&m->baton), "sem_destroy");
    delete m;
    return nullptr;
  }
  c.mainCtx = m;
  tlsSelf = m;
  installAltStack(m);
  return m;
}

bool isRunningCpu(SimContext *s) {
  return s != nullptr && core().holder.load() == s && s->running.load();
}

/* Task-level code of the running context: take whatever is pending and
   enabled now, as the hardware would at the next instruction. */
void takePendingNow() {
  SimContext *s = tlsSelf;
  Core &c = core();
  if (!isRunningCpu(s) || c.inHandler.load() != 0)
    return;
  if (nextLine(c.primask.load(), c.basepri.load()) >= 0)
    signalThread(s->thread);
}

[[noreturn]] void exitContext(SimContext *s);

/* Gives the processor to `to` and waits until this context gets it back. */
void handOver(SimContext *s, SimContext *to) {
  Core &c = core();
  s->running = false;
  c.holder.store(to);
  semPost(&to->baton);
  semWait(&s->baton);
  if (s->exitRequest.load())
    exitContext(s);
  s->running = true;
}

/* The faulting instructions an injected fault returns into: a load from
   address 0, an undefined instruction, an unsigned division by zero. Naked
   functions, so a fault report names them with their source line. */
#if defined(__x86_64__) || defined(__i386__)
extern "C" __attribute__((naked, noinline, used)) void simcpu_fault_access(void) {
  __asm__("movl 0, %eax\n"
          "ud2\n");
}
extern "C" __attribute__((naked, noinline, used)) void simcpu_fault_undefined(void) {
  __asm__("ud2\n");
}
extern "C" __attribute__((naked, noinline, used)) void simcpu_fault_divide(void) {
  __asm__("xorl %ecx, %ecx\n"
          "divl %ecx\n"
          "ud2\n");
}
#else
extern "C" void simcpu_fault_access(void);
extern "C" void simcpu_fault_undefined(void);
extern "C" void simcpu_fault_divide(void);
#endif

/* Makes the interrupted code continue at a faulting instruction. */
void redirectToFault(void *ucv, int kind) {
  auto *uc = static_cast<ucontext_t *>(ucv);
  void (*to)(void) = kind == SIM_FAULT_UNDEFINED ? simcpu_fault_undefined
                     : kind == SIM_FAULT_DIVIDE  ? simcpu_fault_divide
                                                 : simcpu_fault_access;
#if defined(__x86_64__)
  uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(reinterpret_cast<uintptr_t>(to));
#elif defined(__i386__)
  uc->uc_mcontext.gregs[REG_EIP] = static_cast<greg_t>(reinterpret_cast<uintptr_t>(to));
#else
  (void)uc;
  (void)to;
#endif
}

uintptr_t spOf(void *ucv) {
  auto *uc = static_cast<ucontext_t *>(ucv);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
#else
  (void)uc;
  return 0;
#endif
}

void signalHandler(int, siginfo_t *, void *ucv) {
  SimContext *s = tlsSelf;
  Core &c = core();
  if (!isRunningCpu(s) || c.inHandler.load() != 0)
    return;
  const int savedErrno = errno;
  const uint32_t primask = c.primask.load();
  const uint32_t basepri = c.basepri.load();
  if (c.faultRequest.load() != 0 && primask == 0 && basepri == 0 && s->ownThread) {
    // Task code with interrupts enabled, not inside a host call (those mask
    // PRIMASK): it takes the fault as its next instruction.
    redirectToFault(ucv, c.faultRequest.exchange(0));
    errno = savedErrno;
    return;
  }
  if (nextLine(primask, basepri) < 0) {
    errno = savedErrno;
    return;
  }
  c.inHandler = 1;
  /* Interrupted on the host stack, the board's stack pointer is where the
     board code called the host work. */
  s->interruptedSp = s->onHostStack.load() ? s->boardSp : spOf(ucv);
  for (;;) {
    const int irq = nextLine(primask, basepri);
    if (irq < 0)
      break;
    c.pending.fetch_and(~(1u << irq));
    c.lines[irq].count.fetch_add(1);
    SimIsr isr = c.lines[irq].isr.load();
    c.activeLevel = static_cast<int>(c.lines[irq].level.load());
    if (isr != nullptr)
      isr();
    c.activeLevel = -1;
    SimContext *to = c.next;
    c.next = nullptr;
    if (to != nullptr && to != s) {
      handOver(s, to);
      c.inHandler = 1;
    }
  }
  c.primask = primask;
  c.basepri = basepri;
  c.inHandler = 0;
  errno = savedErrno;
}

/* First entry into board code of a context. */
void boardEntry() {
  SimContext *s = tlsSelf;
  FIBER_FINISH(nullptr, nullptr, nullptr);
  Core &c = core();
  c.inHandler = 0;
  c.primask = 0;
  c.basepri = 0;
  takePendingNow();
  s->entry(s->arg);
  /* An entry function must not return: park for good. */
  SimCpu_StopContexts();
}

void *threadMain(void *p) {
  auto *s = static_cast<SimContext *>(p);
  tlsSelf = s;
  installAltStack(s);
  pthread_attr_t attr;
  checkPt(pthread_getattr_np(pthread_self(), &attr), "pthread_getattr_np");
  void *addr = nullptr;
  size_t size = 0;
  checkPt(pthread_attr_getstack(&attr, &addr, &size), "pthread_attr_getstack");
  s->hostStackBottom = addr;
  s->hostStackSize = size;
  checkPt(pthread_attr_destroy(&attr), "pthread_attr_destroy");
  setSignalBlocked(false);
  semWait(&s->baton);
  if (!s->exitRequest.load()) {
    s->running = true;
    s->started = true;
    check(getcontext(&s->board), "getcontext");
    s->board.uc_stack.ss_sp = s->boardTop - kBoardStackSpan;
    s->board.uc_stack.ss_size = kBoardStackSpan;
    s->board.uc_link = nullptr;
    makecontext(&s->board, boardEntry, 0);
    void *fake = nullptr;
    FIBER_START(&fake, s->boardTop - kBoardStackSpan, kBoardStackSpan);
    check(swapcontext(&s->base, &s->board), "swapcontext");
    /* Back here only through exitContext. */
    FIBER_FINISH(fake, nullptr, nullptr);
  }
  stack_t ss{};
  ss.ss_flags = SS_DISABLE;
  check(sigaltstack(&ss, nullptr), "sigaltstack");
  return nullptr;
}

[[noreturn]] void exitContext(SimContext *s) {
  FIBER_START(nullptr, s->hostStackBottom, s->hostStackSize);
  setcontext(&s->base);
  stop(" failed", "setcontext", errno);
}

void hostCallEntry() {
  SimContext *s = tlsSelf;
  FIBER_FINISH(nullptr, nullptr, nullptr);
  s->hostFn(s->hostArg);
  void *fake = nullptr;
  FIBER_START(&fake, s->boardTop - kBoardStackSpan, kBoardStackSpan);
  setcontext(&s->hostCallReturn);
  stop(" failed", "setcontext", errno);
}

void hostRunEntry() {
  SimContext *s = tlsSelf;
  FIBER_FINISH(nullptr, nullptr, nullptr);
  s->runFn(s->runArg);
  void *fake = nullptr;
  FIBER_START(&fake, s->boardTop - kBoardStackSpan, kBoardStackSpan);
  setcontext(&s->hostRunReturn);
  stop(" failed", "setcontext", errno);
}

void tickLoop(uint32_t generation) {
  Core &c = core();
  timespec next{};
  check(clock_gettime(CLOCK_MONOTONIC, &next), "clock_gettime");
  while (c.tickGeneration.load() == generation) {
    const uint64_t ns = static_cast<uint64_t>(c.tickPeriodUs.load()) * 1000u;
    next.tv_nsec += static_cast<long>(ns % 1000000000u);
    next.tv_sec += static_cast<time_t>(ns / 1000000000u);
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      next.tv_sec += 1;
    }
    /* Sleep in short steps so that a stop is noticed quickly. */
    for (;;) {
      timespec now{};
      check(clock_gettime(CLOCK_MONOTONIC, &now), "clock_gettime");
      if (c.tickGeneration.load() != generation)
        return;
      if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec >= next.tv_nsec))
        break;
      timespec step{0, 2000000};
      const int64_t left = (next.tv_sec - now.tv_sec) * 1000000000LL + (next.tv_nsec - now.tv_nsec);
      if (left < step.tv_nsec)
        step.tv_nsec = static_cast<long>(left);
      if (nanosleep(&step, nullptr) != 0 && errno != EINTR)
        stop(" failed", "nanosleep", errno);
    }
    /* Missed periods collapse into one pending tick, as on the board. */
    timespec now{};
    check(clock_gettime(CLOCK_MONOTONIC, &now), "clock_gettime");
    const int64_t late = (now.tv_sec - next.tv_sec) * 1000000000LL + (now.tv_nsec - next.tv_nsec);
    if (late > static_cast<int64_t>(ns))
      next = now;
    if (c.tickMode.load() == SIM_SYSTICK_HOST_TIME)
      SimCpu_Pend(SIM_IRQ_SYSTICK);
  }
}

} // namespace

extern "C" {

void SimCpu_SetIsr(unsigned irq, unsigned level, SimIsr isr) {
  if (irq >= SIM_IRQ_COUNT)
    return;
  (void)self();
  Core &c = core();
  c.lines[irq].level = level & 15u;
  c.lines[irq].isr = isr;
  takePendingNow();
}

void SimCpu_Pend(unsigned irq) {
  if (irq >= SIM_IRQ_COUNT)
    return;
  Core &c = core();
  c.pending.fetch_or(1u << irq);
  SimContext *s = tlsSelf;
  if (s != nullptr && c.holder.load() == s) {
    /* The running context itself (task code or a handler). */
    takePendingNow();
    return;
  }
  std::lock_guard<std::mutex> g(c.signalLock);
  SimContext *h = c.holder.load();
  if (h != nullptr)
    signalThread(h->thread);
}

void SimCpu_InjectFault(int kind) {
  if (kind != SIM_FAULT_ACCESS && kind != SIM_FAULT_UNDEFINED && kind != SIM_FAULT_DIVIDE)
    misuse("SimCpu_InjectFault", "no such fault");
  Core &c = core();
  c.faultRequest = kind;
  std::lock_guard<std::mutex> g(c.signalLock);
  SimContext *h = c.holder.load();
  if (h != nullptr)
    signalThread(h->thread);
}

int SimCpu_IsBoardThread(void) { return tlsSelf != nullptr ? 1 : 0; }

uint32_t SimCpu_GetPRIMASK(void) {
  (void)self();
  return core().primask.load();
}

void SimCpu_SetPRIMASK(uint32_t v) {
  (void)self();
  core().primask = v & 1u;
  if ((v & 1u) == 0)
    takePendingNow();
}

uint32_t SimCpu_GetBASEPRI(void) {
  (void)self();
  return core().basepri.load();
}

void SimCpu_SetBASEPRI(uint32_t v) {
  (void)self();
  Core &c = core();
  const uint32_t old = c.basepri.load();
  c.basepri = v & 0xF0u;
  if (c.basepri.load() == 0 || (old != 0 && c.basepri.load() > old))
    takePendingNow();
}

int SimCpu_InHandler(void) { return core().inHandler.load(); }

void SimCpu_WaitForInterrupt(void) {
  SimContext *s = self();
  Core &c = core();
  if (s == nullptr)
    s = tlsSelf;
  if (!isRunningCpu(s) || c.inHandler.load() != 0)
    return;
  /* Board stacks are small: the kernel's 8-byte signal sets instead of the
     C library's 128-byte ones. */
  const uint64_t block = 1ULL << (SIM_CPU_IRQ_SIGNAL - 1);
  uint64_t old = 0;
  if (syscall(SYS_rt_sigprocmask, SIG_BLOCK, &block, &old, sizeof old) != 0)
    stop(" failed", "rt_sigprocmask", errno);
  bool anyPending = false;
  const uint32_t p = c.pending.load();
  for (unsigned i = 0; i < SIM_IRQ_COUNT; ++i)
    if ((p & (1u << i)) != 0 && c.lines[i].isr.load() != nullptr)
      anyPending = true;
  if (!anyPending && c.tickMode.load() == SIM_SYSTICK_ON_IDLE && c.tickRunning.load()) {
    /* Simulated time: nothing to do until the next tick, so it comes now. */
    c.pending.fetch_or(1u << SIM_IRQ_SYSTICK);
    anyPending = true;
  }
  if (!anyPending) {
    /* Sleeps with the signal unblocked; a signal that came meanwhile was
       held blocked and is delivered here. */
    const uint64_t wait = old & ~block;
    if (syscall(SYS_rt_sigsuspend, &wait, sizeof wait) != -1 || errno != EINTR)
      stop(" failed", "rt_sigsuspend", errno);
  }
  if (syscall(SYS_rt_sigprocmask, SIG_SETMASK, &old, nullptr, sizeof old) != 0)
    stop(" failed", "rt_sigprocmask", errno);
  if (anyPending)
    takePendingNow();
}

void SimCpu_SetSysTickMode(int mode) { core().tickMode = mode; }
int SimCpu_GetSysTickMode(void) { return core().tickMode.load(); }

void SimCpu_StartSysTick(uint32_t period_us) {
  Core &c = core();
  std::lock_guard<std::mutex> g(c.tickLock);
  c.tickPeriodUs = period_us == 0 ? 1 : period_us;
  const uint32_t gen = c.tickGeneration.fetch_add(1) + 1;
  if (c.tickThread.joinable())
    c.tickThread.join();
  c.tickRunning = true;
  setSignalBlocked(true);
  c.tickThread = std::thread(tickLoop, gen);
  setSignalBlocked(false);
}

void SimCpu_StopSysTick(void) {
  Core &c = core();
  std::lock_guard<std::mutex> g(c.tickLock);
  c.tickGeneration.fetch_add(1);
  c.tickRunning = false;
  if (c.tickThread.joinable() && c.tickThread.get_id() != std::this_thread::get_id())
    c.tickThread.join();
}

int SimCpu_SysTickRunning(void) { return core().tickRunning.load() ? 1 : 0; }

void SimCpu_ClearPending(unsigned irq) {
  if (irq < SIM_IRQ_COUNT)
    core().pending.fetch_and(~(1u << irq));
}

int SimCpu_ActiveLevel(void) { return core().activeLevel.load(); }

uint32_t SimCpu_IsrCount(unsigned irq) {
  return irq < SIM_IRQ_COUNT ? core().lines[irq].count.load() : 0;
}

SimContext *SimCpu_CreateContext(void *stack_top, SimEntry entry, void *arg) {
  (void)self();
  if (stack_top == nullptr || entry == nullptr)
    misuse("SimCpu_CreateContext", "no stack or no entry function");
  auto *s = new SimContext();
  semInit(&s->baton);
  s->ownThread = true;
  s->entry = entry;
  s->arg = arg;
  s->boardTop = static_cast<char *>(stack_top);
  s->hostStack = static_cast<char *>(std::malloc(kHostStackBytes));
  if (s->hostStack == nullptr) {
    check(sem_destroy(&s->baton), "sem_destroy");
    delete s;
    return nullptr;
  }
  pthread_attr_t attr;
  checkPt(pthread_attr_init(&attr), "pthread_attr_init");
  checkPt(pthread_attr_setstacksize(&attr, kThreadStackBytes), "pthread_attr_setstacksize");
  // The new thread starts with every asynchronous signal blocked (it unblocks
  // the interrupt signal itself once its alternate stack is in place), but
  // never the fault signals: a fault in task code must reach the fault
  // capture, not kill the process.
  sigset_t mask, old;
  sigfillset(&mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP})
    sigdelset(&mask, sig);
  checkPt(pthread_sigmask(SIG_BLOCK, &mask, &old), "pthread_sigmask");
  const int rc = pthread_create(&s->thread, &attr, threadMain, s);
  checkPt(pthread_sigmask(SIG_SETMASK, &old, nullptr), "pthread_sigmask");
  checkPt(pthread_attr_destroy(&attr), "pthread_attr_destroy");
  if (rc != 0) {
    // Out of threads: the kernel reports the task as not created.
    check(sem_destroy(&s->baton), "sem_destroy");
    std::free(s->hostStack);
    delete s;
    return nullptr;
  }
  return s;
}

void SimCpu_DestroyContext(SimContext *ctx) {
  if (ctx == nullptr)
    return;
  if (!ctx->ownThread || ctx == tlsSelf)
    misuse("SimCpu_DestroyContext", "the main context or the calling context");
  Core &c = core();
  {
    /* No device may signal a thread that is about to end. */
    std::lock_guard<std::mutex> g(c.signalLock);
    if (c.holder.load() == ctx)
      c.holder.store(c.mainCtx);
  }
  ctx->exitRequest = true;
  semPost(&ctx->baton);
  checkPt(pthread_join(ctx->thread, nullptr), "pthread_join");
  check(sem_destroy(&ctx->baton), "sem_destroy");
  std::free(ctx->altStack);
  std::free(ctx->hostStack);
  delete ctx;
}

SimContext *SimCpu_CurrentContext(void) {
  (void)self();
  return core().holder.load();
}

void SimCpu_SetNextContext(SimContext *ctx) {
  if (core().inHandler.load() == 0)
    misuse("SimCpu_SetNextContext", "called outside an interrupt handler");
  core().next = ctx;
}

uintptr_t SimCpu_InterruptedStackPointer(void) {
  SimContext *s = tlsSelf;
  return s != nullptr ? s->interruptedSp : 0;
}

void SimCpu_RunContexts(SimContext *first) {
  SimContext *m = self();
  Core &c = core();
  if (m == nullptr || m != c.mainCtx || first == nullptr)
    misuse("SimCpu_RunContexts", "not the main context, or no context to run");
  c.next = nullptr;
  handOver(m, first);
  c.inHandler = 0;
}

void SimCpu_StopContexts(void) {
  SimContext *s = tlsSelf;
  Core &c = core();
  if (s == nullptr || s == c.mainCtx)
    return;
  s->parkedInTask = true;
  s->running = false;
  c.holder.store(c.mainCtx);
  semPost(&c.mainCtx->baton);
  for (;;) {
    semWait(&s->baton);
    if (s->exitRequest.load())
      exitContext(s);
  }
}

void SimCpu_HostCall(void (*fn)(void *), void *arg) {
  SimContext *s = tlsSelf;
  Core &c = core();
  const uint32_t pm = c.primask.load();
  c.primask = 1;
  if (s == nullptr || !s->ownThread || c.inHandler.load() != 0 || s->inHostCall) {
    fn(arg); /* already on a host stack */
  } else {
    s->inHostCall = true;
    s->hostFn = fn;
    s->hostArg = arg;
    check(getcontext(&s->hostCall), "getcontext");
    s->hostCall.uc_stack.ss_sp = s->altStack;
    s->hostCall.uc_stack.ss_size = kAltStackBytes / 2;
    s->hostCall.uc_link = nullptr;
    makecontext(&s->hostCall, hostCallEntry, 0);
    void *fake = nullptr;
    FIBER_START(&fake, s->altStack, kAltStackBytes / 2);
    check(swapcontext(&s->hostCallReturn, &s->hostCall), "swapcontext");
    FIBER_FINISH(fake, nullptr, nullptr);
    s->inHostCall = false;
  }
  c.primask = pm;
  if (pm == 0)
    takePendingNow();
}

void SimCpu_RunOnHostStack(void (*fn)(void *), void *arg) {
  SimContext *s = tlsSelf;
  if (s == nullptr || !s->ownThread || s->hostStack == nullptr || core().inHandler.load() != 0 ||
      s->onHostStack.load()) {
    fn(arg); /* already on a host stack */
    return;
  }
  s->runFn = fn;
  s->runArg = arg;
  s->boardSp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  check(getcontext(&s->hostRun), "getcontext");
  s->hostRun.uc_stack.ss_sp = s->hostStack;
  s->hostRun.uc_stack.ss_size = kHostStackBytes;
  s->hostRun.uc_link = nullptr;
  makecontext(&s->hostRun, hostRunEntry, 0);
  void *fake = nullptr;
  s->onHostStack = true;
  FIBER_START(&fake, s->hostStack, kHostStackBytes);
  check(swapcontext(&s->hostRunReturn, &s->hostRun), "swapcontext");
  FIBER_FINISH(fake, nullptr, nullptr);
  s->onHostStack = false;
}

} // extern "C"
