/* The simulated Cortex-M4 core of the host board (host only).
   One processor: exactly one context (a task, or an interrupt handler on the
   main stack) runs board code at a time. An interrupt controller with 16
   priority levels (0 most urgent), a PRIMASK that masks every level and a
   BASEPRI that masks levels numerically >= BASEPRI>>4 (the kernel uses 0x50).
   Device models in other host threads pend interrupts; a pending interrupt
   runs once, asynchronously to task code, as soon as the masks allow. */
#ifndef SIMCPU_H_
#define SIMCPU_H_

#include <stdint.h>
#include <signal.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt lines of the simulated board. */
enum {
  SIM_IRQ_PENDSV = 0, /* context switch request, level 15 */
  SIM_IRQ_SYSTICK,    /* kernel tick, level 15 */
  SIM_IRQ_UART5,      /* AS1 receive/transmit, level 8 */
  SIM_IRQ_SDHC,       /* SD host controller, level 8 */
  SIM_IRQ_CONTROL,    /* simulator control requests that must run on the CPU */
  SIM_IRQ_COUNT
};

typedef void (*SimIsr)(void);

/* Installs the handler of line irq at priority level 0..15. */
void SimCpu_SetIsr(unsigned irq, unsigned level, SimIsr isr);
/* Marks line irq pending; callable from any host thread. */
void SimCpu_Pend(unsigned irq);

/* Core masks, as the MRS/MSR instructions see them. */
uint32_t SimCpu_GetPRIMASK(void);
void SimCpu_SetPRIMASK(uint32_t v);
uint32_t SimCpu_GetBASEPRI(void);
void SimCpu_SetBASEPRI(uint32_t v);
/* Nonzero while an interrupt handler runs (IPSR != 0). */
int SimCpu_InHandler(void);
/* WFI: the calling context sleeps until an interrupt is pending. */
void SimCpu_WaitForInterrupt(void);

/* Signal the simulated core uses to deliver interrupts to the host thread
   that currently runs board code (in gdb: handle SIGUSR1 nostop noprint). */
#define SIM_CPU_IRQ_SIGNAL SIGUSR1

/* --- SysTick: the core's tick timer ------------------------------------- */
enum {
  SIM_SYSTICK_HOST_TIME = 0, /* pends SIM_IRQ_SYSTICK every period of host time */
  SIM_SYSTICK_ON_IDLE,       /* simulated time: pends it when the CPU waits (WFI) */
  SIM_SYSTICK_MANUAL         /* only explicit SimCpu_Pend(SIM_IRQ_SYSTICK) */
};
/* Chooses how a running SysTick produces ticks (default: host time). */
void SimCpu_SetSysTickMode(int mode);
int SimCpu_GetSysTickMode(void);
/* Starts (or restarts) the tick timer with the given period in microseconds. */
void SimCpu_StartSysTick(uint32_t period_us);
/* Stops the tick timer; a tick already pending stays pending. */
void SimCpu_StopSysTick(void);
/* Nonzero while the tick timer runs. */
int SimCpu_SysTickRunning(void);
/* Withdraws a pending request of line irq. */
void SimCpu_ClearPending(unsigned irq);
/* Level of the interrupt handler running now, or -1 in thread mode. */
int SimCpu_ActiveLevel(void);
/* Number of interrupt handler invocations of line irq so far. */
uint32_t SimCpu_IsrCount(unsigned irq);

/* --- Processor contexts (used by the kernel's host port) ----------------
   A context is board code running on a stack in board memory. Each context
   is carried by a host thread of its own; exactly one context runs at a time.
   The thread that first uses the core is the main context (reset state:
   PRIMASK 0, BASEPRI 0). Interrupt handlers run on the running context's own
   host stack (the board's main stack), never on the board memory stack. */
typedef struct SimContext SimContext;
typedef void (*SimEntry)(void *arg);

/* Creates a context that runs entry(arg) on the stack whose highest usable
   byte lies just below stack_top, when it is first switched to. */
SimContext *SimCpu_CreateContext(void *stack_top, SimEntry entry, void *arg);
/* Ends a context that is not running and frees its host resources. */
void SimCpu_DestroyContext(SimContext *ctx);
/* The context running now (the main context before any switch). */
SimContext *SimCpu_CurrentContext(void);
/* Handler mode only: the context that continues when the handler returns. */
void SimCpu_SetNextContext(SimContext *ctx);
/* Handler mode only: stack pointer of the context the handler interrupted. */
uintptr_t SimCpu_InterruptedStackPointer(void);
/* Main context only: runs first (PRIMASK and BASEPRI cleared) and blocks until
   a context calls SimCpu_StopContexts; then the main context runs again. */
void SimCpu_RunContexts(SimContext *first);
/* From a context: parks it for good and resumes the main context. */
void SimCpu_StopContexts(void);
/* Runs fn(arg) on a host stack with interrupts masked: for host library
   calls that need more stack than board code has. */
void SimCpu_HostCall(void (*fn)(void *), void *arg);
/* Runs fn(arg) on the calling context's own host stack with interrupts taken
   as usual: for host library work of board code that must stay preemptible
   (the busy-wait), so it costs the board's stack nothing. An interrupt there
   sees the board stack pointer of the call. */
void SimCpu_RunOnHostStack(void (*fn)(void *), void *arg);

/* --- Faults --------------------------------------------------------------
   A host signal that stands for a processor fault (SIGSEGV, SIGBUS, SIGILL,
   SIGFPE, SIGTRAP) in board code is the core's fault: every fault arrives
   forced to a hard fault, with the fault status registers set as the core
   would set them. Task threads take these signals; every other signal stays
   with the simulator's own threads. */

/* The System Control Block's fault registers in their address order (CFSR
   at 0xE000ED28 up to AFSR at 0xE000ED3C on the board). */
typedef struct {
  uint32_t CFSR;
  uint32_t HFSR;
  uint32_t DFSR;
  uint32_t MMFAR;
  uint32_t BFAR;
  uint32_t AFSR;
} SimCpuFaultRegs;
volatile SimCpuFaultRegs *SimCpu_FaultRegs(void);
/* Sets the fault registers to what the core records for the host signal sig
   with si_code code at fault address addr. */
void SimCpu_SetFaultFromSignal(int sig, int code, uint32_t addr);
/* From a fault signal's handler (siginfo_t *, ucontext_t *): sets the fault
   registers and maps the host registers into the core's eight-word
   exception frame (r0-r3, r12, lr, pc, xPSR). */
void SimCpu_CaptureFault(int sig, const void *siginfo, const void *ucontext, uint32_t frame[8]);
/* Nonzero on a host thread that carries board code (a context). */
int SimCpu_IsBoardThread(void);

enum {
  SIM_FAULT_ACCESS = 1, /* a read of address 0 */
  SIM_FAULT_UNDEFINED,  /* an undefined instruction */
  SIM_FAULT_DIVIDE      /* an integer division by zero */
};
/* The board code running now (task code, not a handler) executes a faulting
   instruction at its next interrupt boundary, where its interrupts are
   enabled; callable from any host thread. */
void SimCpu_InjectFault(int kind);

#ifdef __cplusplus
}
#endif

#endif /* SIMCPU_H_ */
