/*
 * Copies a parsed layout into a LayoutRecord, converting positions to numbers and building menu
 * paths, and picks the text shown for a highlighted title.
 */
#include "common/buttontable.h"

#include "common/strings.h"

namespace common {

void DeriveLayout(const LayoutFile& parsed, const Text& node, LayoutRecord& out) {
  // Taken before ButtonCount is overwritten: going from 5 buttons to 3, the loop still reaches 5,
  // and slots 4 and 5 are only emptied.
  const int used = out.ButtonCount > parsed.ButtonCount ? out.ButtonCount : parsed.ButtonCount;
  out.Settings = parsed.Settings;
  out.ButtonCount = parsed.ButtonCount;
  out.DoitPath = parsed.Settings.MnuPath + "\\DOIT" + node + ".MNU";
  for (int n = 1; n <= used && n <= BUTTON_SLOTS; ++n) {
    ButtonSlot& slot = out.Buttons[n - 1];
    slot = ButtonSlot{};
    if (n > parsed.ButtonCount) continue;
    const Button& b = parsed.Buttons[n - 1];
    slot.Title = b.Title;
    slot.MenuName = b.MenuName;
    slot.X = Low16(WholeNumber(b.X.view()));
    slot.Y = Low16(WholeNumber(b.Y.view()));
    slot.Down = b.Down;
    slot.Right = b.Right;
    slot.Up = b.Up;
    slot.Left = b.Left;
    slot.CommandKey = StripChar(b.CommandKey, ' ');
    slot.NormalFg = b.NormalFg;
    slot.NormalBg = b.NormalBg;
    slot.HighFg = b.HighFg;
    slot.HighBg = b.HighBg;
    slot.PauseFlag = b.PauseFlag;
    // Stripping the joined path also drops the blanks that pad a short MenuName, so "MAIN      "
    // ends in \MAIN.MNU.
    slot.MnuFile = StripChar(parsed.Settings.MnuPath + "\\" + b.MenuName + ".MNU", ' ');
  }
}

Text HighlightText(const Text& title) {
  if (title.find("LATE NIGHT") != std::string_view::npos) return "  Registered Adult's  Only  ";
  return title;
}

}  // namespace common
