// Asking terminfo about a terminal type. <term.h> defines macros with everyday names (lines,
// columns, bell ...), so it is kept out of every other file.
#include "platform/terminfo_probe.h"

#include <curses.h>
#include <term.h>

#include <cstring>

namespace platform::detail {

namespace {

// Families of terminal types and the descriptions, in order, that draw them closely enough: the
// terminals that call themselves after xterm (or are known to follow it) speak its sequences.
struct Family {
  const char* Prefixes[12];
  const char* Types[4];
};

constexpr Family FAMILIES[] = {
    {{"xterm", "kitty", "alacritty", "foot", "wezterm", "ghostty", "konsole", "gnome", "vte", "iterm",
      "contour", "mintty"},
     {"xterm-256color", "xterm", nullptr}},
    {{"tmux", "screen"}, {"tmux-256color", "screen-256color", "screen", nullptr}},
    {{"rxvt"}, {"rxvt-unicode-256color", "rxvt", "xterm-256color", nullptr}},
    {{"putty"}, {"putty-256color", "putty", "xterm-256color", nullptr}},
    {{"linux"}, {"linux", nullptr}},
    {{"vt2", "vt3", "vt4", "vt5"}, {"vt220", "vt100", nullptr}},
    {{"vt1"}, {"vt100", nullptr}},
};

bool StartsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

bool CurrentTerminalAddressable() {
  // A type that cannot address the cursor (dumb) cannot show a screen.
  const char* cup = tigetstr(const_cast<char*>("cup"));
  return cup != nullptr && cup != reinterpret_cast<char*>(-1);
}

bool TerminalTypeUsable(const char* type, int fd) {
  int status = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(type, fd, &status) != OK) return false;
  // Only the answer is wanted; the terminal itself is set up by newterm().
  bool addressable = CurrentTerminalAddressable();
  TERMINAL* probe = set_curterm(previous);
  del_curterm(probe);
  return addressable;
}

TerminalTypeChoice ChooseTerminalType(const char* term, int fd) {
  if (!term || !*term)
    return {"", "the sysop's screen cannot be shown: TERM is not set (set it, e.g. TERM=xterm-256color)"};
  if (TerminalTypeUsable(term, fd)) return {term, ""};
  for (const Family& f : FAMILIES) {
    bool member = false;
    for (const char* p : f.Prefixes) member = member || (p && StartsWith(term, p));
    if (!member) continue;
    for (const char* t : f.Types) {
      if (!t) break;
      if (std::strcmp(t, term) != 0 && TerminalTypeUsable(t, fd))
        return {t, std::string("TERM=") + term +
                       " has no terminal description here; the screen is drawn as " + t};
    }
  }
  return {"", std::string("the sysop's screen cannot be shown: TERM=") + term +
                  " has no terminal description here that can move the cursor, and no close one does"};
}

}  // namespace platform::detail
