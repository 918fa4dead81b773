// The layout as the door uses it: the 88-slot button table with the values the door derives from
// each record (numbers converted, the menu file's path, the command key without blanks) and the
// name of the one-shot menu handed to Renegade. The door reads its layout this way, and glimset's
// check reads it the same way, so both see the same buttons.
#pragma once

#include <cstdint>

#include "common/layoutfile.h"
#include "common/text.h"

namespace common {

// One slot of the button table. A slot the layout did not fill stays empty: no title, no files,
// position 0, 0, every number 0.
struct ButtonSlot {
  Text Title;     // tildes already turned into blanks
  Text MenuName;  // the 10 columns as read
  std::int16_t X = 0, Y = 0;
  std::int16_t Down = 0, Right = 0, Up = 0, Left = 0;
  Text CommandKey;                          // every blank removed
  Text NormalFg, NormalBg, HighFg, HighBg;  // converted by the whole-number rule when painted
  Text PauseFlag;                           // "Y" = pause entry
  Text MnuFile;                             // MnuPath\MenuName.MNU without any blank
};

struct LayoutRecord {
  LayoutSettings Settings;
  ButtonSlot Buttons[BUTTON_SLOTS];  // button n is Buttons[n - 1]
  int ButtonCount = 0;               // records the file held (1..33)
  Text DoitPath;                     // MnuPath\DOIT<node>.MNU, MnuPath as read
};

// out filled from a parsed layout file, for the node given. Slots above both out's old count and
// the new one must be empty already, as every user of the record keeps them; they are left
// untouched, which keeps the start of a call free of page faults for the 88-slot table.
void DeriveLayout(const LayoutFile& parsed, const Text& node, LayoutRecord& out);

// The text the highlight shows for a title: a late-night entry shows who it is for instead.
Text HighlightText(const Text& title);

}  // namespace common
