// The plain local output (start-up errors, the door's diagnostics, run-time errors): on the screen
// model, and on stderr where it can still be read after the program has ended.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/log.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/terminal_state.h"

namespace platform {

using detail::Term;
using detail::WriteAll;

namespace {

// 1 UTF-8, 0 code page 437; -1 while the locale has not been looked at: a terminal then gets the
// glyphs and anything else the bytes as they are.
int StderrUtf8 = -1;

// The sysop's character type as the environment names it (LC_ALL, then LC_CTYPE, then LANG, as
// setlocale would take them): UTF-8 when the name's code set (after the ".") says so. The name
// is read rather than the locale loaded: loading it reads and maps the locale's files at every
// start (a tenth of a millisecond, a tenth of the door's start), and a locale that is named but
// not installed here still says what the sysop's terminal speaks.
bool LocaleIsUtf8() {
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = getenv(var);
    if (name && *name) break;
  }
  if (!name || !*name) return false;
  std::string_view codeset(name);
  const std::size_t dot = codeset.find('.');
  if (dot == std::string_view::npos) return false;
  codeset.remove_prefix(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  auto is = [&](std::string_view want) {
    return codeset.size() == want.size() && strncasecmp(codeset.data(), want.data(), want.size()) == 0;
  };
  return is("UTF-8") || is("utf8");
}

// The plain output's bytes in standard error's form. A terminal rings the bells unless the screen
// has rung them already; a file or a journal gets no bells in UTF-8 (they would make the line
// binary there), and in code page 437 the bytes exactly as they are.
std::string StderrForm(std::string_view bytes, bool tty, bool bellsRung) {
  bool utf8 = StderrUtf8 < 0 ? tty : StderrUtf8 == 1;
  if (utf8) return PlainTextToUtf8(bytes, tty && !bellsRung);
  std::string out;
  for (char c : bytes)
    if (c != '\x07' || !bellsRung) out += c;
  return out;
}

}  // namespace

void StderrFollowLocale() { StderrUtf8 = LocaleIsUtf8() ? 1 : 0; }

void StderrFormReset() { StderrUtf8 = -1; }

void TerminalWriteRaw(std::string_view bytes) {
  if (!Term().Active || !Term().Suspended || bytes.empty()) return;
  // The sysop's terminal, which is not standard output when it was named (--console).
  fflush(Term().OutFile ? Term().OutFile : stdout);
  WriteAll(Term().OutFd, PlainTextToUtf8(bytes, false));
}

void PlainWrite(std::string_view bytes) {
  for (char c : bytes) ScreenWriteByte(static_cast<std::uint8_t>(c));
  StderrWrite(bytes);
}

void StderrWrite(std::string_view bytes) {
  BeforeMessage();
  // The caller never gets the sysop's messages; they stay on the screen model (and the sysop's
  // terminal when one is named).
  if (Term().StderrIsCallers) return;
  const bool tty = isatty(STDERR_FILENO) != 0;
  if (Term().Active && !Term().InFile && tty) {
    // stderr is the sysop's terminal: the text waits for it to be restored, and the bells have
    // sounded through the screen already.
    Term().Deferred += StderrForm(bytes, true, true);
  } else {
    // A named sysop's terminal is not stderr, which gets the bytes now, in its own form.
    WriteAll(STDERR_FILENO, StderrForm(bytes, tty, false));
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
