// Asking terminfo about a terminal type. <term.h> defines macros with everyday names (lines,
// columns, bell ...), so it is kept out of every other file.
#include "platform/terminfo_probe.h"

#include <curses.h>
#include <term.h>

namespace platform::detail {

bool TerminalTypeUsable(const char* type, int fd) {
  int status = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(type, fd, &status) != OK) return false;
  // Only the answer is wanted; the terminal itself is set up by newterm().
  TERMINAL* probe = set_curterm(previous);
  del_curterm(probe);
  return true;
}

}  // namespace platform::detail
