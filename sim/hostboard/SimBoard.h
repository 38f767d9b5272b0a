/* The simulator around the host board (host only): start-up from the command
   line, front ends, control interface, reset and quit. */
#ifndef SIMBOARD_H_
#define SIMBOARD_H_

namespace simboard {

/* Installs the handler of the control line, through which the control
   interface takes consistent snapshots on the simulated processor. */
void InstallControlVector();

} // namespace simboard

#endif /* SIMBOARD_H_ */
