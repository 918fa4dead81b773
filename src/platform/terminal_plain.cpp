// The plain local output (start-up errors, the door's diagnostics, run-time errors): on the screen
// model, and on stderr where it can still be read after the program has ended.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/terminal_state.h"

namespace platform {

using detail::term;
using detail::WriteAll;

void TerminalWriteRaw(std::string_view bytes) {
  if (!term.Active || !term.Suspended || bytes.empty()) return;
  // The sysop's terminal, which is not standard output when it was named (--console).
  fflush(term.OutFile ? term.OutFile : stdout);
  WriteAll(term.OutFd, PlainTextToUtf8(bytes, false));
}

void PlainWrite(std::string_view bytes) {
  for (char c : bytes) ScreenWriteByte(static_cast<std::uint8_t>(c));
  StderrWrite(bytes);
}

void StderrWrite(std::string_view bytes) {
  // The caller never gets the sysop's messages; they stay on the screen model (and the sysop's
  // terminal when one is named).
  if (term.StderrIsCallers) return;
  if (term.Active && term.InFile) {
    // The sysop's terminal is not stderr: stderr gets the bytes now, in its own form.
    WriteAll(STDERR_FILENO, isatty(STDERR_FILENO) ? PlainTextToUtf8(bytes, true) : std::string(bytes));
  } else if (!isatty(STDERR_FILENO)) {
    WriteAll(STDERR_FILENO, bytes);
  } else if (term.Active) {
    // The bells have sounded through the screen already.
    term.Deferred += PlainTextToUtf8(bytes, false);
  } else {
    WriteAll(STDERR_FILENO, PlainTextToUtf8(bytes, true));
  }
}

void PlainWriteLn(std::string_view bytes) {
  std::string line(bytes);
  line += "\r\n";
  PlainWrite(line);
}

void StderrWriteLn(std::string_view bytes) {
  std::string line(bytes);
  line += "\r\n";
  StderrWrite(line);
}

}  // namespace platform
