/* Start-up smoke image: data and bss set up, FPU usable, console output through
   AS1's interrupt-driven rings, exit code through semihosting. */
#include "AS1.h"
#include "Cpu.h"
#include "Semihost.h"

namespace {
int initialised = 42;
int zeroed;
volatile float scale = 1.5f;

void Send(const char *s) {
  for (; *s != '\0'; ++s) {
    while (AS1_SendChar(static_cast<uint8_t>(*s)) == ERR_TXFULL) {
    }
  }
}
} // namespace

int main(void) {
  __disable_irq();
  AS1_Init();
  __enable_irq();
  const float f = scale * 4.0f;
  Send(initialised == 42 && zeroed == 0 && f == 6.0f ? "smoke ok\r\n" : "smoke BAD\r\n");
  while (AS1_GetCharsInTxBuf() != 0) {
  }
  Cpu_SpinCycles(1000);
  semihost::Exit(0);
}
