/* The simulated core: a fault in task code is the process's to handle (it
   must not kill the process behind the fault capture's back), and a call of
   the core's interface that makes no sense stops at once, naming the call. */
#include <csignal>
#include <cstdint>
#include <cstring>

#include <unistd.h>

#include <gtest/gtest.h>

#include "SimCpu.h"

namespace {

alignas(16) uint8_t taskStack[8192];

volatile uint32_t *volatile invalid = reinterpret_cast<volatile uint32_t *>(0x10);

void OnFault(int sig, siginfo_t *info, void *) {
  const bool atAddress = info->si_addr == reinterpret_cast<void *>(0x10);
  const char *msg = sig == SIGSEGV && atAddress ? "fault taken in the task\n" : "wrong fault\n";
  (void)!write(2, msg, std::strlen(msg));
  _exit(sig == SIGSEGV && atAddress ? 3 : 4);
}

void FaultingTask(void *) { (void)*invalid; }

void RunFaultingTask() {
  struct sigaction sa {};
  sa.sa_sigaction = OnFault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
  SimContext *task = SimCpu_CreateContext(taskStack + sizeof taskStack, FaultingTask, nullptr);
  SimCpu_RunContexts(task);
}

TEST(SimCpuDeathTest, FaultInTaskCodeReachesTheFaultHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunFaultingTask(), ::testing::ExitedWithCode(3), "fault taken in the task");
}

void Nothing(void *) {}

TEST(SimCpuDeathTest, MisuseStopsNamingTheCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *name;
    void (*call)();
    const char *message;
  } cases[] = {
      {"next context outside a handler", [] { SimCpu_SetNextContext(nullptr); },
       "sim_cpu: SimCpu_SetNextContext: called outside an interrupt handler"},
      {"run without a context", [] { SimCpu_RunContexts(nullptr); },
       "sim_cpu: SimCpu_RunContexts: "},
      {"destroy the main context",
       [] {
         (void)SimCpu_GetPRIMASK(); // this thread becomes the main context
         SimCpu_DestroyContext(SimCpu_CurrentContext());
       },
       "sim_cpu: SimCpu_DestroyContext: "},
      {"context without a stack", [] { (void)SimCpu_CreateContext(nullptr, Nothing, nullptr); },
       "sim_cpu: SimCpu_CreateContext: "},
      {"unknown fault", [] { SimCpu_InjectFault(99); }, "sim_cpu: SimCpu_InjectFault: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.call(), c.message);
  }
}

} // namespace
