/* RTOS component FRTOS1: start-up glue and the kernel's assertion stop. */
#include "FRTOS1.h"

#include "Cpu.h"
#include "TickTimer.h"

// Prepares the chip for the kernel, stops it on a failed kernel assertion, and answers the shell's
// RTOS commands. FRTOS1_Init runs from the start-up code before the scheduler, and configASSERT
// leads to FRTOS1_vOnAssertFailed. FRTOS1_ParseCommand matches the command text and hands the
// shell's channel to a printer. The task list collects handles first, then queries the kernel per
// task and sends each row cell by cell, so the rows are not one common snapshot.
static_assert(configCPU_CLOCK_HZ == CPU_CORE_CLK_HZ,
              "kernel and CPU component disagree on the core clock");

extern "C" {

// Interrupts are masked before the tick timer is stopped, so no tick can arrive in between. They
// are still masked on return.
void FRTOS1_Init(void) {
  /* Nothing may interrupt the remaining initialisations and task creation. */
  __disable_irq();
  vPortStopTickTimer();
}

// The mask covers priority levels 5 to 15 (configMAX_SYSCALL_INTERRUPT_PRIORITY is 0x50); more
// urgent interrupts keep running during the loop.
void FRTOS1_vOnAssertFailed(const char *file, int line) {
  (void)file;
  (void)line;
  /* Stop here with the kernel's interrupts held off; file and line stay in
     the arguments for a debugger. */
  taskDISABLE_INTERRUPTS();
  for (;;) {
  }
}

} // extern "C"

/* --- FRTOS1 shell command group --- */
/* Help, status and the task list of the RTOS, on the channel the shell passes in. */
#include "FreeRTOS.h"
#include "task.h"
#include "CLS1.h"
#include "UTIL1.h"

using util1::Bytes;
using util1::CmdMatches;

namespace {

// Sizes the handle array on the calling task's stack, so raising it costs the shell's task stack
// space.
constexpr unsigned SHELL_MAX_NOF_TASKS = 16;

/* Column widths of the task list; a row is 105 characters. */
constexpr uint8_t PAD_STAT_TASK_TCB = 4;
constexpr uint8_t PAD_STAT_TASK_STATIC = 7;
// Holds 0x, eight hex digits and one separating blank.
constexpr uint8_t PAD_STAT_TASK_HANDLE = 11;
constexpr uint8_t PAD_STAT_TASK_NAME = configMAX_TASK_NAME_LEN + 1;
constexpr uint8_t PAD_STAT_TASK_STATE = 9;
constexpr uint8_t PAD_STAT_TASK_PRIO = 8;
constexpr uint8_t PAD_STAT_TASK_STACK_BEG = 11;
constexpr uint8_t PAD_STAT_TASK_STACK_END = 11;
constexpr uint8_t PAD_STAT_TASK_STACK_SIZE = 8;
// An address of 10 characters, " (", five digits and " B)" make 20, plus one blank.
constexpr uint8_t PAD_STAT_TASK_STACK_TOP = 21;
constexpr uint8_t PAD_STAT_TASK_STACK_MARK = 8;

/* Builds one task-list cell: the text is cut or filled with blanks to its
   column width, then sent at once. */
class Cell {
public:
  Cell() { tmp_[0] = '\0'; }
  Cell &Str(const char *s) {
    // Qualified because the member Bytes hides util1::Bytes inside this class.
    UTIL1_strcat(tmp_, sizeof tmp_, util1::Bytes(s));
    return *this;
  }
  Cell &Num(uint32_t v) {
    UTIL1_strcatNum32u(tmp_, sizeof tmp_, v);
    return *this;
  }
  Cell &Hex(const void *p) {
    UTIL1_strcat(tmp_, sizeof tmp_, util1::Bytes("0x"));
    // Where pointers are wider than 32 bits, only the low half is shown.
    UTIL1_strcatNum32Hex(tmp_, sizeof tmp_, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
    return *this;
  }
  /* A byte count kept to 16 bits, right-aligned in 5 characters. */
  Cell &Bytes(uintptr_t n) {
    UTIL1_strcatNum16uFormatted(tmp_, sizeof tmp_, static_cast<uint16_t>(n), ' ', 5);
    return *this;
  }
  // The width must stay below 32 to leave room for the terminator; the widest column is 21. The
  // text is not cleared afterwards, so each cell is a fresh temporary.
  void Send(uint8_t width, CLS1_StdIO_OutErr_FctType out) {
    uint8_t buf[32];
    buf[0] = '\0';
    UTIL1_strcatPad(buf, sizeof buf, tmp_, ' ', width);
    CLS1_SendStr(buf, out);
  }

private:
  uint8_t tmp_[32];
};

const char *StateWord(eTaskState state) {
  switch (state) {
  case eRunning:
    return "Running";
  case eReady:
    return "Ready";
  case eBlocked:
    return "Blocked";
  case eSuspended:
    return "Suspended";
  case eDeleted:
    return "Deleted";
  case eInvalid:
    return "Invalid";
  }
  // Reached only by a value outside the enumerators above.
  return "UNKNOWN!";
}

// As integers, addresses subtract in bytes; subtracting the pointers would give words.
uintptr_t Addr(const StackType_t *p) { return reinterpret_cast<uintptr_t>(p); }

uint8_t PrintHelp(const CLS1_StdIOType *io) {
  CLS1_SendHelpStr(Bytes("FRTOS1"), Bytes("Group of FRTOS1 commands\r\n"), io->stdOut);
  CLS1_SendHelpStr(Bytes("  help|status"), Bytes("Print help or status information\r\n"),
                   io->stdOut);
  CLS1_SendHelpStr(Bytes("  tasklist"), Bytes("Print tasklist\r\n"), io->stdOut);
  return ERR_OK;
}

uint8_t PrintStatus(const CLS1_StdIOType *io) {
  CLS1_SendStatusStr(Bytes("FRTOS1"), Bytes("\r\n"), io->stdOut);
  CLS1_SendStatusStr(Bytes("  Version"), Bytes(tskKERNEL_VERSION_NUMBER), io->stdOut);
  CLS1_SendStr(Bytes("\r\n"), io->stdOut);
  CLS1_SendStatusStr(Bytes("  RTOS ticks"), Bytes(""), io->stdOut);
  // At a tick rate of 100 the line ends in "100 Hz, 10 ms".
  CLS1_SendNum32u(configTICK_RATE_HZ, io->stdOut);
  CLS1_SendStr(Bytes(" Hz, "), io->stdOut);
  CLS1_SendNum32u(portTICK_PERIOD_MS, io->stdOut);
  CLS1_SendStr(Bytes(" ms\r\n"), io->stdOut);
  CLS1_SendStatusStr(Bytes("  Free heap"), Bytes(""), io->stdOut);
  CLS1_SendNum32u(static_cast<uint32_t>(xPortGetFreeHeapSize()), io->stdOut);
  CLS1_SendStr(Bytes(" bytes\r\n"), io->stdOut);
  return ERR_OK;
}

void PrintTaskRow(TaskHandle_t handle, CLS1_StdIO_OutErr_FctType out) {
  TaskStatus_t status;
  // pdTRUE requests the stack high-water mark, which the kernel finds by scanning the stack;
  // eInvalid makes it determine the task's state itself.
  vTaskGetInfo(handle, &status, pdTRUE, eInvalid);
  // The stack grows downwards, so start receives the high address and end the low one.
  StackType_t *start = nullptr;
  StackType_t *end = nullptr;
  StackType_t *top = nullptr;
  uint8_t staticKind = 0;
  vTaskGetStackInfo(handle, &start, &end, &top, &staticKind);

  Cell().Num(status.xTaskNumber).Send(PAD_STAT_TASK_TCB, out);
  if (staticKind == 0) {
    Cell().Str("no (0)").Send(PAD_STAT_TASK_STATIC, out);
  } else {
    Cell().Str("yes(").Num(staticKind).Str(")").Send(PAD_STAT_TASK_STATIC, out);
  }
  Cell().Hex(handle).Send(PAD_STAT_TASK_HANDLE, out);
  Cell().Str(pcTaskGetName(handle)).Send(PAD_STAT_TASK_NAME, out);
  Cell().Str(StateWord(status.eCurrentState)).Send(PAD_STAT_TASK_STATE, out);
  // Base priority, then current; they differ while a mutex holder inherits a higher one, as in
  // "(1,2)".
  Cell()
      .Str("(")
      .Num(status.uxBasePriority)
      .Str(",")
      .Num(status.uxCurrentPriority)
      .Str(")")
      .Send(PAD_STAT_TASK_PRIO, out);
  Cell().Hex(start).Send(PAD_STAT_TASK_STACK_BEG, out);
  // Example for the size cell: 800 bytes from 0x20001000 have their last word at 0x2000131C,
  // rounded down to 0x20001318; 0x318 + 8 = 800.
  Cell().Hex(end).Send(PAD_STAT_TASK_STACK_END, out);
  /* The high end is the last usable word, rounded down to 8 bytes: + 8 gives
     the stack's size for a stack area that is 8-byte aligned. */
  Cell().Bytes(Addr(start) - Addr(end) + 8).Str(" B").Send(PAD_STAT_TASK_STACK_SIZE, out);
  // Bytes in use, with + 4 counting the word at the high end too. The pointer is the one saved at
  // the last switch-out, so it is out of date for the task running this command.
  Cell()
      .Hex(top)
      .Str(" (")
      .Bytes(Addr(start) - Addr(top) + 4)
      .Str(" B)")
      .Send(PAD_STAT_TASK_STACK_TOP, out);
  // The mark is the smallest free stack so far, in words; 50 words print as 200 B.
  Cell()
      .Bytes(static_cast<uintptr_t>(status.usStackHighWaterMark) * sizeof(StackType_t))
      .Str(" B")
      .Send(PAD_STAT_TASK_STACK_MARK, out);
  CLS1_SendStr(Bytes("\r\n"), out);
}

uint8_t PrintTaskList(const CLS1_StdIOType *io) {
  CLS1_StdIO_OutErr_FctType out = io->stdOut;
  CLS1_SendStr(Bytes("Info: Enable configGENERATE_RUN_TIME_STATS for runtime statistics.\r\n"),
               out);
  // The headings must keep the order and widths of PrintTaskRow, or the columns shift.
  Cell().Str("TCB").Send(PAD_STAT_TASK_TCB, out);
  Cell().Str("Static").Send(PAD_STAT_TASK_STATIC, out);
  Cell().Str("Handle").Send(PAD_STAT_TASK_HANDLE, out);
  Cell().Str("Name").Send(PAD_STAT_TASK_NAME, out);
  Cell().Str("State").Send(PAD_STAT_TASK_STATE, out);
  Cell().Str("Prio").Send(PAD_STAT_TASK_PRIO, out);
  Cell().Str("Stack Beg").Send(PAD_STAT_TASK_STACK_BEG, out);
  Cell().Str("Stack End").Send(PAD_STAT_TASK_STACK_END, out);
  Cell().Str("Size").Send(PAD_STAT_TASK_STACK_SIZE, out);
  Cell().Str("Stack Top").Send(PAD_STAT_TASK_STACK_TOP, out);
  Cell().Str("Unused").Send(PAD_STAT_TASK_STACK_MARK, out);
  CLS1_SendStr(Bytes("\r\n"), out);

  // Only a warning: the list still follows, with at most 16 rows.
  if (uxTaskGetNumberOfTasks() > SHELL_MAX_NOF_TASKS) {
    CLS1_SendStr(Bytes("WARNING: more tasks than Shell maximum number of tasks.\r\n"), io->stdErr);
  }
  // Cleared so that a slot left unfilled reads as null and is skipped below.
  TaskHandle_t handles[SHELL_MAX_NOF_TASKS] = {};
  UBaseType_t nofTasks = xGetTaskHandles(handles, SHELL_MAX_NOF_TASKS);
  /* The count includes tasks that did not fit into the array. */
  if (nofTasks > SHELL_MAX_NOF_TASKS) {
    // With 20 tasks the loop would otherwise read four handles past the array.
    nofTasks = SHELL_MAX_NOF_TASKS;
  }
  for (UBaseType_t i = 0; i < nofTasks; i++) {
    if (handles[i] != nullptr) {
      PrintTaskRow(handles[i], out);
    }
  }
  return ERR_OK;
}

} // namespace

// Sets *handled only on a match.
extern "C" uint8_t FRTOS1_ParseCommand(const unsigned char *cmd, bool *handled,
                                       const CLS1_StdIOType *io) {
  if (CmdMatches(cmd, CLS1_CMD_HELP) || CmdMatches(cmd, "FRTOS1 help")) {
    *handled = TRUE;
    return PrintHelp(io);
  }
  if (CmdMatches(cmd, CLS1_CMD_STATUS) || CmdMatches(cmd, "FRTOS1 status")) {
    *handled = TRUE;
    return PrintStatus(io);
  }
  if (CmdMatches(cmd, "FRTOS1 tasklist")) {
    *handled = TRUE;
    return PrintTaskList(io);
  }
  // An unknown command also returns ERR_OK; the caller can tell it only by *handled being left as
  // it was.
  return ERR_OK;
}
