/* The shell task: the console conversation and the command-parser table. */
#ifndef SHELL_H_
#define SHELL_H_

#include "CLS1.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parsers of the command groups in the order every line is offered to them,
   ended by a null entry. */
extern const CLS1_ParseCommandCallback CmdParserTable[];

/* Creates the shell task; stops in an endless loop if the kernel heap is too small. */
void SHELL_Init(void);
/* Shell task: prints the help once, then every 5 ticks runs the typed lines. */
void ShellTask(void *pvParameters);

#ifdef __cplusplus
}
#endif

#endif /* SHELL_H_ */
