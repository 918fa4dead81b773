/*
 * Carries failures as RunTimeError and renders one as a single console line. ThrowRunTimeError
 * raises one directly, while RunTimeErrorOfCurrentException turns whatever a catch block holds
 * into the same type, so RunTimeErrorLine can print either.
 */
#include "common/errors.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace common {

namespace {
const char* Reason(int code) {
  switch (code) {
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "file access denied";
    case 100:
      return "disk read error";
    case 101:
      return "disk write error";
    case 103:
      return "file not open";
    case HEAP_OVERFLOW:
      return "heap overflow error";
    case UNHANDLED_EXCEPTION:
      return "unhandled exception";
    default:
      return "I/O error";
  }
}
}  // namespace

// RunTimeError does not derive from std::exception, so a handler for that type alone lets it
// through.
void ThrowRunTimeError(int code, std::string path, std::string cause) {
  throw RunTimeError{code, std::move(path), std::move(cause)};
}

RunTimeError RunTimeErrorOfCurrentException() {
  // The bare throw raises the current exception again so that the handlers can sort it by type.
  // The two memory errors derive from std::exception and must be caught before it.
  try {
    throw;
  } catch (const RunTimeError& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return RunTimeError{HEAP_OVERFLOW, {}, {}};  // nothing more is allocated for the message
  } catch (const std::length_error&) {
    return RunTimeError{HEAP_OVERFLOW, {}, {}};  // a size no heap can give
  } catch (const std::exception& e) {
    // The exception's text travels in Path and so appears in brackets after the reason.
    return RunTimeError{UNHANDLED_EXCEPTION, e.what(), {}};
  } catch (...) {
    return RunTimeError{UNHANDLED_EXCEPTION, {}, {}};
  }
}

std::string RunTimeErrorLine(const RunTimeError& e) {
  std::string line = "Runtime error " + std::to_string(e.Code) + ": " + Reason(e.Code);
  if (!e.Path.empty()) line += " (" + e.Path + ")";
  if (!e.Cause.empty()) line += ": " + e.Cause;
  return line;
}

}  // namespace common
