#include "Shell.h"

#include "FAT1.h"
#include "FRTOS1.h"
#include "FreeRTOS.h"
#include "LED2.h"
#include "task.h"

namespace {

constexpr configSTACK_DEPTH_TYPE kShellStackWords = 550; // 2200 bytes
constexpr UBaseType_t kShellPriority = tskIDLE_PRIORITY + 1;
constexpr TickType_t kPassTicks = 5; // the console is served every 50 ms

FATFS fileSystemObject; // the one FAT volume; the library keeps a pointer to it while mounted

} // namespace

extern "C" {

/* Every line goes to each group in this order, so "help" and "status" print
   the shell's section first. */
const CLS1_ParseCommandCallback CmdParserTable[] = {
    CLS1_ParseCommand,
    FRTOS1_ParseCommand,
    FAT1_ParseCommand,
    NULL,
};

void ShellTask(void *pvParameters) {
  (void)pvParameters;
  bool cardMounted = FALSE;
  uint8_t buf[CLS1_CONFIG_DEFAULT_SHELL_BUFFER_SIZE];
  buf[0] = '\0';
  (void)CLS1_ParseWithCommandTable(reinterpret_cast<const uint8_t *>(CLS1_CMD_HELP),
                                   CLS1_GetStdio(), CmdParserTable);
  (void)FAT1_Init();
  for (;;) {
    // A card change is noticed between commands: register or withdraw the volume.
    (void)FAT1_CheckCardPresence(&cardMounted, NULL, &fileSystemObject, CLS1_GetStdio());
    (void)CLS1_ReadAndParseWithCommandTable(buf, sizeof(buf), CLS1_GetStdio(), CmdParserTable);
    vTaskDelay(kPassTicks);
    LED2_Neg();
  }
}

void SHELL_Init(void) {
  if (xTaskCreate(ShellTask, "Shell", kShellStackWords, NULL, kShellPriority, NULL) != pdPASS) {
    for (;;) {
      // Kernel heap too small: nothing can be reported before the kernel runs.
    }
  }
}

} // extern "C"
