// Running a sibling program for its output (glimset asks glimbar to paint its menu).
#pragma once

#include <string>
#include <vector>

namespace platform {

// The program called name in the directory this program was started from, when there is one that
// can be run; else name itself, for a PATH search. The two programs are installed side by side.
std::string ProgramBeside(const std::string& name);

// fork + exec of args[0] (searched on PATH when it names no directory) with args, no shell string
// built, its standard output collected into out; stdin and stderr are this program's. Returns its
// exit status (128 + the signal when one ended it), or -1 when it could not be started (then
// *startError, when given, is exec's errno, or 0 when something else failed).
int RunCapture(const std::vector<std::string>& args, std::string& out, int* startError = nullptr);

}  // namespace platform
