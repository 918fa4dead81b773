#include "common/errors.h"

namespace common {

namespace {
const char* Reason(int code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "file access denied";
    case 100: return "disk read error";
    case 101: return "disk write error";
    case 103: return "file not open";
    default: return "I/O error";
  }
}
}  // namespace

void ThrowRunTimeError(int code, std::string path) { throw RunTimeError{code, std::move(path)}; }

std::string RunTimeErrorLine(const RunTimeError& e) {
  std::string line = "Runtime error " + std::to_string(e.Code) + ": " + Reason(e.Code);
  if (!e.Path.empty()) line += " (" + e.Path + ")";
  return line;
}

}  // namespace common
