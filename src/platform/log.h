// The sysop's log file (--log FILE): one time-stamped line per message, appended, so that a door
// started by a front end whose standard error is the caller's line still says how each call went.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Opens (creates) the file for appending; false, and *error saying why, when it cannot.
bool LogOpen(const std::string& path, std::string* error);
// One line: the local time, the program and its process id, then the message (code page 437,
// written in its Unicode form; bells and line ends left out). Nothing when no log is open.
void LogWrite(std::string_view message);
// Closes the file and drops the hook below (tests).
void LogReset();

// Runs `before` ahead of every message to standard error or the log from now on (nullptr: none),
// so that a line held back until it is complete still comes before whatever follows it. `before`
// may write messages itself; it is not run again while it runs.
void SetBeforeMessage(void (*before)());
// What the writers of messages call first.
void BeforeMessage();

}  // namespace platform
