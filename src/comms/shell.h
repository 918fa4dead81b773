// The sysop's shell (ALT+D): the command interpreter named by COMSPEC on the sysop's terminal,
// with the caller told to wait, and both screens and the working directory back afterwards.
#pragma once

namespace comms {

// Runs COMSPEC with no arguments and waits for it; when it is not set or cannot be run, comes
// back at once without a message. The caller's line stays open meanwhile and what the caller
// types is kept for the next wait.
void DosShell();

}  // namespace comms
