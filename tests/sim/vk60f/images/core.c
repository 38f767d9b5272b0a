/* Test program of the virtual K60F's core. The test picks a case by writing
   `test_mode` before the first instruction; the program records what the
   core did in `log_buf` and ends by writing to the test port. Nothing is
   initialised by start-up code: the SRAM starts zeroed. */
#include <stdint.h>

#define REG(a)  (*(volatile uint32_t *)(a))
#define REG8(a) (*(volatile uint8_t *)(a))

#define PORT         0x40000000u   /* the test's device */
#define PORT_DONE    (PORT + 0x00) /* any write: the program has finished */
#define PORT_LINE    (PORT + 0x10) /* write irq | level << 8: drive an interrupt line */
#define PORT_REFUSED (PORT + 0x100)

#define ICSR       0xE000ED04u
#define AIRCR      0xE000ED0Cu
#define SHPR2      0xE000ED1Cu
#define SHPR3      0xE000ED20u
#define SHCSR      0xE000ED24u
#define CFSR       0xE000ED28u
#define HFSR       0xE000ED2Cu
#define BFAR       0xE000ED38u
#define NVIC_ISER0 0xE000E100u
#define NVIC_ISPR0 0xE000E200u
#define NVIC_IPR   0xE000E400u
#define SYST_CSR   0xE000E010u
#define SYST_RVR   0xE000E014u
#define SYST_CVR   0xE000E018u

volatile uint32_t test_mode;
volatile uint32_t log_buf[128];
volatile uint32_t log_n;
volatile uint32_t ticks;
volatile uint32_t nested;
volatile uint32_t resets;

static void Log(uint32_t v) { log_buf[log_n++ & 127u] = v; }
static void Done(void) {
  REG(PORT_DONE) = 1;
  for (;;) {
  }
}
static uint32_t Ipsr(void) {
  uint32_t v;
  __asm volatile("mrs %0, ipsr" : "=r"(v));
  return v;
}
static void SetBasepri(uint32_t v) { __asm volatile("msr basepri, %0" ::"r"(v) : "memory"); }
static void Pend(unsigned irq) { REG(NVIC_ISPR0) = 1u << irq; }

void frames_thread(void); /* frames.S */

/* Handlers log (their number << 24) | what they saw. */
void Irq0Handler(void) {
  Log(0x10000000u | Ipsr());
  if (test_mode == 3) {
    /* A higher priority preempts; the same one waits for this handler. */
    Pend(1);
    Log(0x10000001u);
    Pend(2);
    Log(0x10000002u);
  }
}
void Irq1Handler(void) {
  uint32_t lr;
  __asm volatile("mov %0, lr" : "=r"(lr));
  Log(0x11000000u | Ipsr());
  Log(lr);
}
void Irq2Handler(void) {
  Log(0x12000000u | Ipsr());
  if (test_mode == 7) {
    /* The line is held high: it pends again after each return until low. */
    if (++nested == 3)
      REG(PORT_LINE) = 2u;
  }
}
void SysTickHandler(void) { ++ticks; }
void PendSvHandler(void) { Log(0x0E000000u | Ipsr()); }

/* Fault handlers record the status registers and the stacked pc. */
static void FaultLog(uint32_t tag, const uint32_t *frame) {
  Log(tag);
  Log(REG(CFSR));
  Log(REG(HFSR));
  Log(REG(BFAR));
  Log(frame[6]);
}
void FaultEntry(uint32_t tag, const uint32_t *frame) {
  FaultLog(tag, frame);
  if (test_mode == 11 && tag == 0x03000000u) {
    __asm volatile("bkpt #0");
  }
  if (test_mode == 8 && tag == 0x03000000u) {
    /* A fault inside the hard-fault handler locks the core up. */
    (void)REG(0x50000000u);
  }
  Done();
}

void Main(void) {
  switch (test_mode) {
  case 1: /* exception frames: see frames.S */
    frames_thread();
    break;
  case 2: { /* BASEPRI: at 0x50, level 0x60 waits and level 0x40 is taken */
    REG8(NVIC_IPR + 0) = 0x60;
    REG8(NVIC_IPR + 1) = 0x40;
    REG(NVIC_ISER0) = 3u;
    SetBasepri(0x50);
    Pend(0);
    Log(0xA0);
    Pend(1);
    Log(0xA1);
    SetBasepri(0);
    Log(0xA2);
    break;
  }
  case 3: /* preemption by group priority only */
    REG8(NVIC_IPR + 0) = 0x80;
    REG8(NVIC_IPR + 1) = 0x40;
    REG8(NVIC_IPR + 2) = 0x80;
    REG(NVIC_ISER0) = 7u;
    Pend(0);
    Log(0xA3);
    break;
  case 4: { /* SysTick: 10 periods of 1000 clocks while sleeping */
    REG(SYST_RVR) = 999;
    REG(SYST_CVR) = 0;
    REG(SYST_CSR) = 7;
    while (ticks < 10)
      __asm volatile("wfi");
    REG(SYST_CSR) = 0;
    Log(ticks);
    break;
  }
  case 5:  /* a bus fault with the bus-fault handler disabled: hard fault */
  case 11: /* the same, the hard-fault handler ending at a breakpoint */
    (void)REG(0x50000000u);
    Log(0xBAD);
    break;
  case 6: /* a register the device refuses, bus fault handler enabled */
    REG(SHCSR) = 7u << 16;
    REG(PORT_REFUSED) = 0x1234;
    Log(0xBAD);
    break;
  case 7: /* a level-sensitive line */
    REG(NVIC_ISER0) = 4u;
    REG(PORT_LINE) = 2u | (1u << 8);
    Log(0xA7);
    Log(nested);
    break;
  case 8:                            /* fault in the hard-fault handler */
    __asm volatile(".short 0xde00"); /* udf: usage fault, escalated */
    break;
  case 9: /* PendSV: taken right after the write that pends it */
    REG8(SHPR3 + 2) = 0xF0;
    REG(ICSR) = 1u << 28;
    Log(0xA9);
    break;
  case 12: /* a system reset request; without the key the write is ignored */
    Log(0xC0 + resets);
    if (resets++ == 0) {
      REG(AIRCR) = 0x00000004u;
      Log(0xC2);
      REG(AIRCR) = 0x05FA0004u;
      Log(0xBAD);
    }
    break;
  case 13: /* a word across the boundary of the two SRAM blocks */
    REG(SHCSR) = 7u << 16;
    (void)REG(0x1FFFFFFEu);
    Log(0xBAD);
    break;
  case 10: { /* a write to the flash */
    REG(SHCSR) = 7u << 16;
    REG(0x1000u) = 1;
    Log(0xBAD);
    break;
  }
  }
  Done();
}

extern uint32_t main_stack_top;
void reset_entry(void) { Main(); }

__attribute__((naked)) void HardFaultEntry(void) {
  __asm volatile("tst lr, #4\n ite eq\n mrseq r1, msp\n mrsne r1, psp\n"
                 "ldr r0, =0x03000000\n b FaultEntry\n");
}
__attribute__((naked)) void BusFaultEntry(void) {
  __asm volatile("tst lr, #4\n ite eq\n mrseq r1, msp\n mrsne r1, psp\n"
                 "ldr r0, =0x05000000\n b FaultEntry\n");
}
__attribute__((naked)) void UsageFaultEntry(void) {
  __asm volatile("tst lr, #4\n ite eq\n mrseq r1, msp\n mrsne r1, psp\n"
                 "ldr r0, =0x06000000\n b FaultEntry\n");
}
void SvcEntry(void); /* frames.S */
void DefaultEntry(void) {
  Log(0xDEAD0000u | Ipsr());
  Done();
}

__attribute__((section(".vectors"), used)) void (*const vectors[16 + 106])(void) = {
    (void (*)(void)) & main_stack_top,
    reset_entry,
    DefaultEntry,
    HardFaultEntry,
    DefaultEntry,
    BusFaultEntry,
    UsageFaultEntry,
    0,
    0,
    0,
    0,
    SvcEntry,
    DefaultEntry,
    0,
    PendSvHandler,
    SysTickHandler,
    Irq0Handler,
    Irq1Handler,
    Irq2Handler,
};

/* Unsecured, mass erase allowed. */
__attribute__((section(".cfm"), used)) const uint8_t cfm[16] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0xFF, 0xFF, 0xFF};
