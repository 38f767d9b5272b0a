/* CLS1: console channel over the serial driver, line input and dispatch. */
#include "CLS1.h"

#include "AS1.h"
#include "CS1.h"
#include "UTIL1.h"
#include "WAIT1.h"

#include "FreeRTOS.h"
#include "semphr.h"
#include "task.h"

using util1::Bytes;
using util1::CmdMatches;

namespace {

/* Serialises single character operations among tasks. Recursive, so a task
   that holds it (a caller printing under its own lock) may take it again. */
SemaphoreHandle_t ShellSem = nullptr;

/* Holds ShellSem for one character operation. Before CLS1_Init (or if it never
   ran) there is no mutex and nothing else runs, so the operation goes unlocked
   rather than handing the kernel a null handle. */
class ConsoleLock {
public:
  ConsoleLock() : sem_(ShellSem) {
    if (sem_ != nullptr) {
      (void)xSemaphoreTakeRecursive(sem_, portMAX_DELAY);
    }
  }
  ~ConsoleLock() {
    if (sem_ != nullptr) {
      (void)xSemaphoreGiveRecursive(sem_);
    }
  }
  ConsoleLock(const ConsoleLock &) = delete;
  ConsoleLock &operator=(const ConsoleLock &) = delete;

private:
  SemaphoreHandle_t sem_;
};

bool IsLineEnd(uint8_t ch) { return ch == '\r' || ch == '\n'; }

/* The line buffer whose line was cut because it filled the buffer: the rest
   of that line, up to and including its line end, is read and dropped, so the
   tail of an overlong line never runs as a command of its own. Emptying the
   buffer clears only its first byte, so the cut line's other bytes stay in it;
   their checksum tells that buffer from another one at the same address (a
   caller's new buffer on the stack). */
struct CutLine {
  const uint8_t *buf;
  size_t size;
  uint32_t sum;
};
CutLine Cut = {nullptr, 0, 0};

uint32_t CutLineSum(const uint8_t *buf, size_t size) {
  uint32_t h = 2166136261u; /* FNV-1a over every byte behind the first */
  for (size_t i = 1; i < size; i++) {
    h = (h ^ buf[i]) * 16777619u;
  }
  return h;
}

bool IsCutLine(const uint8_t *buf, size_t size) {
  return Cut.buf == buf && Cut.size == size && buf[0] == '\0' && CutLineSum(buf, size) == Cut.sum;
}

/* Reads and drops waiting characters up to and including a line end; true
   once the line end has come. */
bool DropRestOfLine(CLS1_ConstStdIOType *io) {
  if (io->stdIn == nullptr || (io->keyPressed != nullptr && !io->keyPressed())) {
    return FALSE;
  }
  for (;;) {
    uint8_t ch = '\0';
    io->stdIn(&ch);
    if (ch == '\0') {
      return FALSE; /* nothing more waiting: the line goes on in a later call */
    }
    if (IsLineEnd(ch)) {
      return TRUE;
    }
  }
}

size_t StrLen(const uint8_t *s) {
  size_t n = 0;
  while (s[n] != '\0') {
    n++;
  }
  return n;
}

void SendSeparatedStrings(const uint8_t *strA, const uint8_t *strB, uint8_t tabChar, uint8_t tabPos,
                          CLS1_StdIO_OutErr_FctType io) {
  if (strA != nullptr) {
    while (*strA != '\0' && tabPos > 0) {
      CLS1_SendCh(*strA++, io);
      tabPos--;
    }
  }
  while (tabPos > 0) {
    CLS1_SendCh(' ', io);
    tabPos--;
  }
  CLS1_SendCh(tabChar, io);
  CLS1_SendCh(' ', io);
  if (strB != nullptr) {
    CLS1_SendStr(strB, io);
  }
}

void PrintHelp(CLS1_ConstStdIOType *io) {
  CLS1_SendStr(Bytes("\r\n"), io->stdOut);
  CLS1_SendStr(Bytes(CLS1_DASH_LINE), io->stdOut);
  CLS1_SendStr(Bytes("\r\n"), io->stdOut);
  CLS1_SendStr(Bytes(CLS1_CONFIG_PROJECT_NAME_STRING), io->stdOut);
  CLS1_SendStr(Bytes("\r\n"), io->stdOut);
  CLS1_SendStr(Bytes(CLS1_DASH_LINE), io->stdOut);
  CLS1_SendStr(Bytes("\r\n"), io->stdOut);
  CLS1_SendHelpStr(Bytes("CLS1"), Bytes("Group of CLS1 commands\r\n"), io->stdOut);
  CLS1_SendHelpStr(Bytes("  help|status"), Bytes("Print help or status information\r\n"),
                   io->stdOut);
}

} // namespace

extern "C" {

CLS1_ConstStdIOType CLS1_stdio = {CLS1_ReadChar, CLS1_SendChar, CLS1_SendChar, CLS1_KeyPressed};
CLS1_ConstStdIOType *CLS1_currStdIO = &CLS1_stdio;

void CLS1_Init(void) {
  /* Before the scheduler runs, mask interrupts around the creation as the
     other start-up steps do; afterwards the kernel protects itself. */
  const bool beforeStart = xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED;
  CS1_CriticalVariable();
  if (beforeStart) {
    CS1_EnterCritical();
  }
  ShellSem = xSemaphoreCreateRecursiveMutex();
  if (beforeStart) {
    CS1_ExitCritical();
  }
  if (ShellSem == nullptr) {
    for (;;) {
      /* start-up cannot go on without the console mutex */
    }
  }
}

CLS1_ConstStdIOType *CLS1_GetStdio(void) { return CLS1_currStdIO; }

void CLS1_ReadChar(uint8_t *c) {
  ConsoleLock lock;
  /* ERR_COMMON (an earlier overrun) still delivers a valid character. */
  if (AS1_RecvChar(c) == ERR_RXEMPTY) {
    *c = '\0';
  }
}

void CLS1_SendChar(uint8_t ch) { CLS1_SendCharFct(ch, AS1_SendChar); }

bool CLS1_KeyPressed(void) {
  ConsoleLock lock;
  return AS1_GetCharsInRxBuf() != 0U;
}

void CLS1_SendCharFct(uint8_t ch, uint8_t (*fct)(uint8_t ch)) {
  ConsoleLock lock;
  /* A full ring drains at about 3.8 characters per millisecond, so the second
     attempt finds room unless the transmitter has stopped; then the character
     is dropped instead of hanging the shell. */
  for (int attempt = 0; attempt < 2; attempt++) {
    if (fct(ch) != ERR_TXFULL) {
      return;
    }
    WAIT1_Waitms(CLS1_CONFIG_BLOCKING_SEND_TIMEOUT_WAIT_MS);
  }
}

void CLS1_SendCh(uint8_t ch, CLS1_StdIO_OutErr_FctType io) {
  if (io != nullptr) {
    io(ch);
  }
}

void CLS1_SendStr(const uint8_t *str, CLS1_StdIO_OutErr_FctType io) {
  if (io == nullptr || str == nullptr) {
    return;
  }
  while (*str != '\0') {
    io(*str++);
  }
}

void CLS1_SendNum32s(int32_t val, CLS1_StdIO_OutErr_FctType io) {
  uint8_t buf[12];
  UTIL1_Num32sToStr(buf, sizeof buf, val);
  CLS1_SendStr(buf, io);
}

void CLS1_SendNum32u(uint32_t val, CLS1_StdIO_OutErr_FctType io) {
  uint8_t buf[11];
  UTIL1_Num32uToStr(buf, sizeof buf, val);
  CLS1_SendStr(buf, io);
}

void CLS1_SendHelpStr(const uint8_t *strCmd, const uint8_t *strHelp, CLS1_StdIO_OutErr_FctType io) {
  SendSeparatedStrings(strCmd, strHelp, ';', CLS1_HELP_TAB_POS, io);
}

void CLS1_SendStatusStr(const uint8_t *strItem, const uint8_t *strStatus,
                        CLS1_StdIO_OutErr_FctType io) {
  SendSeparatedStrings(strItem, strStatus, ':', CLS1_STATUS_TAB_POS, io);
}

bool CLS1_IsHistoryCharacter(uint8_t ch, uint8_t *cmdBuf, size_t cmdBufIdx, bool *isPrev) {
  (void)ch;
  (void)cmdBuf;
  (void)cmdBufIdx;
  *isPrev = FALSE;
  return FALSE;
}

bool CLS1_ReadLine(uint8_t *bufStart, uint8_t *buf, size_t bufSize, CLS1_ConstStdIOType *io) {
  if (io == nullptr || io->stdIn == nullptr || bufSize == 0) {
    return FALSE;
  }
  if (io->keyPressed != nullptr && !io->keyPressed()) {
    return FALSE;
  }
  /* Room for one more character and the terminator is checked before each
     read, so no call can write past the buffer whatever bufSize it starts with. */
  while (bufSize > 1) {
    uint8_t ch = '\0';
    io->stdIn(&ch);
    if (ch == '\0') {
      break; /* nothing more waiting */
    }
    if (ch == '\b' || ch == 0x7F) {
      if (buf > bufStart) {
        buf--;
        *buf = '\0';
        bufSize++;
      }
      continue;
    }
    bool isPrev;
    if (CLS1_IsHistoryCharacter(ch, bufStart, static_cast<size_t>(buf - bufStart), &isPrev)) {
      continue;
    }
    *buf++ = ch;
    bufSize--;
    if (IsLineEnd(ch)) {
      break; /* what follows stays waiting for the next call */
    }
  }
  *buf = '\0';
  return TRUE;
}

uint8_t CLS1_ReadAndParseWithCommandTable(uint8_t *cmdBuf, size_t cmdBufSize,
                                          CLS1_ConstStdIOType *io,
                                          CLS1_ConstParseCommandCallback *parseCallback) {
  if (io == nullptr || cmdBuf == nullptr || cmdBufSize < 2) {
    return ERR_FAILED;
  }
  size_t len = 0;
  while (len < cmdBufSize - 1 && cmdBuf[len] != '\0') {
    len++;
  }
  cmdBuf[len] = '\0'; /* a buffer without terminator is cut, never overrun */
  if (Cut.buf == cmdBuf) {
    if (IsCutLine(cmdBuf, cmdBufSize) && !DropRestOfLine(io)) {
      return ERR_OK;
    }
    Cut.buf = nullptr; /* what follows the line end is a new line */
  }
  if (!CLS1_ReadLine(cmdBuf, cmdBuf + len, cmdBufSize - len, io)) {
    return ERR_OK;
  }
  len = StrLen(cmdBuf);
  if (len == 0) {
    return ERR_FAILED; /* everything deleted, or a 0 byte */
  }
  if (len == 1 && IsLineEnd(cmdBuf[0])) {
    /* The second half of a CR/LF pair, or Enter on an empty line: no output. */
    cmdBuf[0] = '\0';
  }
  if (len >= cmdBufSize - 1) {
    /* Full buffer: run it as it is. Unless it ends with the line end, the
       rest of the line is dropped when it comes. */
    const bool lineEnded = IsLineEnd(cmdBuf[len - 1]);
    (void)CLS1_ParseWithCommandTable(cmdBuf, io, parseCallback);
    cmdBuf[0] = '\0';
    Cut = {lineEnded ? nullptr : cmdBuf, cmdBufSize, CutLineSum(cmdBuf, cmdBufSize)};
    return ERR_OVERFLOW;
  }
  if (IsLineEnd(cmdBuf[len - 1])) {
    cmdBuf[len - 1] = '\0';
    const uint8_t res = CLS1_ParseWithCommandTable(cmdBuf, io, parseCallback);
    cmdBuf[0] = '\0';
    return res;
  }
  return ERR_OK; /* line not complete yet */
}

uint8_t CLS1_ParseWithCommandTable(const uint8_t *cmd, CLS1_ConstStdIOType *io,
                                   CLS1_ConstParseCommandCallback *parseCallback) {
  if (io == nullptr) {
    return ERR_FAILED;
  }
  if (cmd == nullptr || *cmd == '\0') {
    return ERR_OK;
  }
  const bool silent = (*cmd == CLS1_SILENT_PREFIX_CHAR);
  if (silent) {
    cmd++;
  }
  bool handled = FALSE;
  uint8_t res = CLS1_IterateTable(cmd, &handled, io, parseCallback);
  if (!handled || res != ERR_OK) {
    CLS1_PrintCommandFailed(cmd, io);
    res = ERR_FAILED;
  }
  if (!silent) {
    CLS1_PrintPrompt(io);
  }
  return res;
}

uint8_t CLS1_IterateTable(const uint8_t *cmd, bool *handled, CLS1_ConstStdIOType *io,
                          CLS1_ConstParseCommandCallback *parserTable) {
  if (parserTable == nullptr || io == nullptr) {
    return ERR_FAILED;
  }
  uint8_t res = ERR_OK;
  /* Every parser sees every command: "help" and "status" are answered by all. */
  for (; *parserTable != nullptr; parserTable++) {
    if ((*parserTable)(cmd, handled, io) != ERR_OK) {
      res = ERR_FAILED;
    }
  }
  return res;
}

uint8_t CLS1_ParseCommand(const uint8_t *cmd, bool *handled, CLS1_ConstStdIOType *io) {
  if (CmdMatches(cmd, CLS1_CMD_HELP) || CmdMatches(cmd, "CLS1 help")) {
    PrintHelp(io);
    *handled = TRUE;
    return ERR_OK;
  }
  if (CmdMatches(cmd, CLS1_CMD_STATUS) || CmdMatches(cmd, "CLS1 status")) {
    *handled = TRUE;
    return CLS1_PrintStatus(io);
  }
  return ERR_OK;
}

void CLS1_PrintPrompt(CLS1_ConstStdIOType *io) {
  CLS1_SendStr(Bytes("\r\n"), io->stdOut);
  CLS1_SendStr(Bytes(CLS1_CONFIG_PROMPT_STRING), io->stdOut);
}

uint8_t CLS1_PrintStatus(CLS1_ConstStdIOType *io) {
  CLS1_SendStatusStr(Bytes("CLS1"), Bytes("\r\n"), io->stdOut);
  CLS1_SendStatusStr(Bytes("  Build"), Bytes(__DATE__), io->stdOut);
  CLS1_SendStr(Bytes(" "), io->stdOut);
  CLS1_SendStr(Bytes(__TIME__), io->stdOut);
  CLS1_SendStr(Bytes("\r\n"), io->stdOut);
  return ERR_OK;
}

void CLS1_PrintCommandFailed(const uint8_t *cmd, CLS1_ConstStdIOType *io) {
  CLS1_SendStr(Bytes("*** Failed or unknown command: "), io->stdErr);
  CLS1_SendStr(cmd, io->stdErr);
  CLS1_SendStr(Bytes("\r\n"), io->stdErr);
  CLS1_SendStr(Bytes("*** Type "), io->stdErr);
  CLS1_SendStr(Bytes(CLS1_CMD_HELP), io->stdErr);
  CLS1_SendStr(Bytes(" to get a list of available commands\r\n"), io->stdErr);
}

} // extern "C"
