/* Run-time start-up of the Cortex-M4 boards: from reset to main. */
#include <stdint.h>

#include "CortexM4.h"
#include "CortexM4Startup.h"

extern "C" {
extern uint32_t __data_load, __data_start, __data_end;
extern uint32_t __bss_start, __bss_end;
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
int main(void);
void exit(int) __attribute__((noreturn));
}

namespace {

constexpr uintptr_t kCpacr = 0xE000ED88;

/* Runs before the floating-point unit is enabled: kept out of line and free
   of library calls so no FP instruction can sneak in. */
__attribute__((noinline)) void InitMemory() {
  for (volatile uint32_t *p = &__bss_start; p < &__bss_end; ++p)
    *p = 0;
  const volatile uint32_t *src = &__data_load;
  for (volatile uint32_t *p = &__data_start; p < &__data_end; ++p)
    *p = *src++;
}

} // namespace

extern "C" __attribute__((noinline, noreturn, used)) void __thumb_startup_c(void) {
  __init_hardware();
  InitMemory();
  /* Full access to the coprocessors CP10 and CP11 (the FPU). */
  *reinterpret_cast<volatile uint32_t *>(kCpacr) |= 0xFU << 20;
  __DSB();
  __ISB();
  for (void (**f)(void) = __init_array_start; f < __init_array_end; ++f)
    (*f)();
  exit(main());
}

extern "C" void __thumb_startup(void) {
  __asm volatile("ldr r0, =__StackTop \n"
                 "mov sp, r0          \n"
                 "b __thumb_startup_c \n");
}

/* After main returns (it should not): nothing is registered to run at exit
   (no static destructors, no atexit), so exit stops here. */
extern "C" __attribute__((noreturn)) void exit(int) {
  for (;;) {
  }
}

extern "C" __attribute__((noreturn)) void _exit(int status) { exit(status); }
