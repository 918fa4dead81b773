// The baseline for glimset's first paint: about the least an ncursesw program does to put a whole
// 80 x 25 screen of text in colour, with box-drawing glyphs, on the terminal, and then wait for a
// key. Linked as glimset is, so the two differ only in what they do before and while painting.
#include <curses.h>

#include <clocale>
#include <cwchar>

int main() {
  std::setlocale(LC_ALL, "");
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (!screen) return 1;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  start_color();
  for (short pair = 1; pair <= 8; ++pair)
    init_pair(pair, static_cast<short>(pair % 8), static_cast<short>(pair - 1));
  for (int y = 0; y < 25; ++y) {
    attrset(COLOR_PAIR(y % 8 + 1) | (y % 2 ? A_BOLD : 0));
    for (int x = 0; x < 80; ++x) {
      wchar_t ch[2] = {y == 0 || y == 24   ? L'\u2550'
                       : x == 0 || x == 79 ? L'\u2551'
                                           : L'A' + (x + y) % 26,
                       0};
      cchar_t cell;
      setcchar(&cell, ch, 0, 0, nullptr);
      mvadd_wch(y, x, &cell);  // the bottom right cell returns ERR but is drawn
    }
  }
  move(19, 77);
  refresh();
  getch();
  endwin();
  delscreen(screen);
  return 0;
}
