/* CLS1: the console channel, its character output helpers, line input and
   command dispatch through a table of parsers, and the shell's own help and
   status commands. */
#ifndef CLS1_H_
#define CLS1_H_

#include "PE_Types.h"
#include "PE_Error.h"

/* Configuration, fixed at build time. */
#define CLS1_CONFIG_PROMPT_STRING             "CMD> "
#define CLS1_CONFIG_PROJECT_NAME_STRING       "Orvanel"
#define CLS1_CONFIG_DEFAULT_SHELL_BUFFER_SIZE 48
#define CLS1_CONFIG_BLOCKING_SEND_ENABLED     1
#define CLS1_CONFIG_BLOCKING_SEND_TIMEOUT_MS                                                       \
  2 /* a refused character is offered twice, 1 ms apart */
#define CLS1_CONFIG_BLOCKING_SEND_TIMEOUT_WAIT_MS 1
#define CLS1_ECHO_ENABLED                         0
#define CLS1_HISTORY_ENABLED                      0
#define CLS1_MULTI_CMD_ENABLED                    0
#define CLS1_SILENT_PREFIX_CHAR                   '#'
#define CLS1_CMD_HELP                             "help"
#define CLS1_CMD_STATUS                           "status"
#define CLS1_DASH_LINE                            "--------------------------------------------------------------"
#define CLS1_HELP_TAB_POS                         26
#define CLS1_STATUS_TAB_POS                       13

typedef void (*CLS1_StdIO_In_FctType)(uint8_t *c);
typedef void (*CLS1_StdIO_OutErr_FctType)(uint8_t ch);
typedef bool (*CLS1_StdIO_KeyPressed_FctType)(void);

/* A console channel: read a character (0 when none), normal output, error
   output, and whether input is waiting. */
typedef struct {
  CLS1_StdIO_In_FctType stdIn;
  CLS1_StdIO_OutErr_FctType stdOut;
  CLS1_StdIO_OutErr_FctType stdErr;
  CLS1_StdIO_KeyPressed_FctType keyPressed;
} CLS1_StdIOType;
typedef const CLS1_StdIOType CLS1_ConstStdIOType;

/* A command parser: sets *handled for a command of its own and returns its result. */
typedef uint8_t (*CLS1_ParseCommandCallback)(const uint8_t *cmd, bool *handled,
                                             CLS1_ConstStdIOType *io);
typedef const CLS1_ParseCommandCallback CLS1_ConstParseCommandCallback;

#ifdef __cplusplus
extern "C" {
#endif

extern CLS1_ConstStdIOType CLS1_stdio;      /* the serial console */
extern CLS1_ConstStdIOType *CLS1_currStdIO; /* current channel, &CLS1_stdio */

/* Creates the console mutex; halts if the kernel cannot provide it. */
void CLS1_Init(void);
/* The current channel. */
CLS1_ConstStdIOType *CLS1_GetStdio(void);
/* Next received character into *c, or 0 when none is waiting; never blocks. */
void CLS1_ReadChar(uint8_t *c);
/* Sends ch on the serial line (blocking send). */
void CLS1_SendChar(uint8_t ch);
/* TRUE when a received character is waiting. */
bool CLS1_KeyPressed(void);
/* Sends ch through fct; a full output ring is retried once after 1 ms, then ch is dropped. */
void CLS1_SendCharFct(uint8_t ch, uint8_t (*fct)(uint8_t ch));

/* io(ch) unless io is null. */
void CLS1_SendCh(uint8_t ch, CLS1_StdIO_OutErr_FctType io);
/* Every character of str through io, unless io is null. */
void CLS1_SendStr(const uint8_t *str, CLS1_StdIO_OutErr_FctType io);
/* Decimal text of val through io. */
void CLS1_SendNum32s(int32_t val, CLS1_StdIO_OutErr_FctType io);
void CLS1_SendNum32u(uint32_t val, CLS1_StdIO_OutErr_FctType io);

/* Help line: strCmd in a 26-character column, "; ", strHelp. */
void CLS1_SendHelpStr(const uint8_t *strCmd, const uint8_t *strHelp, CLS1_StdIO_OutErr_FctType io);
/* Status line: strItem in a 13-character column, ": ", strStatus. */
void CLS1_SendStatusStr(const uint8_t *strItem, const uint8_t *strStatus,
                        CLS1_StdIO_OutErr_FctType io);

/* Takes the waiting characters into cmdBuf; dispatches a completed or full line.
   ERR_OK, ERR_OVERFLOW (full line), ERR_FAILED (null channel, empty line, failed command). */
uint8_t CLS1_ReadAndParseWithCommandTable(uint8_t *cmdBuf, size_t cmdBufSize,
                                          CLS1_ConstStdIOType *io,
                                          CLS1_ConstParseCommandCallback *parseCallback);
/* Dispatches one command text, reports failure, prints the prompt unless silent ('#'). */
uint8_t CLS1_ParseWithCommandTable(const uint8_t *cmd, CLS1_ConstStdIOType *io,
                                   CLS1_ConstParseCommandCallback *parseCallback);
/* Offers cmd to every parser of the table; ERR_FAILED if any of them fails. */
uint8_t CLS1_IterateTable(const uint8_t *cmd, bool *handled, CLS1_ConstStdIOType *io,
                          CLS1_ConstParseCommandCallback *parserTable);
/* Reads waiting characters (backspace/DEL delete) up to a line end or a full buffer;
   FALSE when nothing was waiting. bufSize is the room from buf, terminator included. */
bool CLS1_ReadLine(uint8_t *bufStart, uint8_t *buf, size_t bufSize, CLS1_ConstStdIOType *io);
/* History hook of the line reader; history is off, so always FALSE. */
bool CLS1_IsHistoryCharacter(uint8_t ch, uint8_t *cmdBuf, size_t cmdBufIdx, bool *isPrev);
/* The shell group's parser: "help", "status", "CLS1 help", "CLS1 status". */
uint8_t CLS1_ParseCommand(const uint8_t *cmd, bool *handled, CLS1_ConstStdIOType *io);
/* "\r\n" and the prompt on io->stdOut. */
void CLS1_PrintPrompt(CLS1_ConstStdIOType *io);
/* The shell group's status section; ERR_OK. */
uint8_t CLS1_PrintStatus(CLS1_ConstStdIOType *io);
/* The failure message for cmd on io->stdErr. */
void CLS1_PrintCommandFailed(const uint8_t *cmd, CLS1_ConstStdIOType *io);

#ifdef __cplusplus
}
#endif

#endif /* CLS1_H_ */
