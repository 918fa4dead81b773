// How a program ends early: both unwind to main, which runs the shutdown once and returns the code.
#pragma once

#include <string>

namespace common {

// An orderly end with an exit code (ExitDoor, the editor's quit).
struct ProgramExit {
  int Code = 0;
};

// A fatal I/O error on a file the program needs: a one-line run-time error naming the DOS error
// number, which is also the exit code.
struct RunTimeError {
  int Code = 0;
  std::string Path;  // the file concerned, for the message
};

[[noreturn]] void ThrowRunTimeError(int code, std::string path);

// "Runtime error <n>: <reason> (<path>)", the line written on the local console.
std::string RunTimeErrorLine(const RunTimeError& e);

}  // namespace common
