// Running a child program with the terminal handed over to it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when program names a regular file we may execute.
bool ProgramRunnable(const std::string& program);

// fork + execv of program with no arguments (no shell string is built), in a process group of
// its own and in the foreground of the sysop's terminal, with the terminal suspended meanwhile
// (banner is written on it first), every descriptor above stderr closed across exec, and the
// working directory saved and restored. Returns its exit status, or -1 when it could not be
// started (then the terminal is never suspended). A working directory that cannot be entered
// again afterwards (removed meanwhile) is a run-time error (common::RunTimeError).
int RunProgram(const std::string& program, std::string_view banner = {});

// The value of an environment variable, empty when it is not set.
std::string EnvironmentValue(const char* name);

}  // namespace platform
