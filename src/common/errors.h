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
  std::string Path;   // the file concerned, for the message
  std::string Cause;  // what the system refused and why, when the file is there ("" when missing)
};

[[noreturn]] void ThrowRunTimeError(int code, std::string path, std::string cause = {});

// Run-time errors that are no I/O error: the memory ran out, and any other failure the program
// has no answer of its own for. Neither may end a program uncaught, with the terminal left raw.
inline constexpr int HEAP_OVERFLOW = 203;
inline constexpr int UNHANDLED_EXCEPTION = 217;

// The exception now being handled as a run-time error; only to be called inside a catch block.
RunTimeError RunTimeErrorOfCurrentException();

// "Runtime error <n>: <reason> (<path>)", the line written on the local console, followed by
// ": <cause>" when there is one.
std::string RunTimeErrorLine(const RunTimeError& e);

}  // namespace common
