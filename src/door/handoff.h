// Handing the caller's choice to Renegade: a one-shot menu file (DoitMenu) whose entries all carry
// the key FIRSTCMD, which Renegade runs after the door has ended.
#pragma once

#include <cstddef>
#include <string>

#include "common/menufile.h"
#include "common/text.h"

namespace door {

using common::Text;

using common::MENU_ENTRY_LINES;
using common::MENU_HEADER_LINES;
using common::MENU_LINE_WIDTH;
// What is read of a button's menu file: Renegade's menus hold at most a hundred or so entries of
// short lines (well under 200 KB even at 255 bytes a line); an endless file is read no further.
inline constexpr std::size_t MENU_FILE_READ_MAX = 1024 * 1024;

// The DoitMenu for a Renegade menu file's bytes: its 15 header lines, every entry whose key line
// is exactly commandKey with that line made "FIRSTCMD", the pause entry when asked for, and the
// entry that sends the caller on to fallbackMenu. CR LF line ends.
std::string BuildDoitMenu(const std::string& mnuBytes, const Text& commandKey, bool pauseEntry,
                          const Text& fallbackMenu);
// The fixed menus: the log-off menu and the sysop menu (29 lines each).
std::string BuildLogoffMenu();
std::string BuildSysopMenu(const Text& fallbackMenu);

// Writes DoitMenu for the highlighted button. The file is replaced whole or not at all; a menu
// file that cannot be read, or a DoitMenu that cannot be written, ends the program with a
// run-time error.
void WriteDoitMenu();
// Returns when the caller has at least 2 minutes; otherwise writes the log-off menu and ends the
// door with exit code 0.
void LogoffIfOutOfTime();
// Writes the sysop menu and ends the door with exit code 0.
[[noreturn]] void WriteSysopMenu();

}  // namespace door
