// Running a child program with the terminal handed over to it.
#pragma once

#include <string>

namespace platform {

// fork + execv of program with no arguments (no shell string is built), waiting for it with the
// terminal suspended, and the working directory saved and restored. Returns its exit status, or
// -1 when it could not be started. A working directory that cannot be entered again afterwards
// (removed meanwhile) is a run-time error (common::RunTimeError).
int RunProgram(const std::string& program);

}  // namespace platform
