// The door's view of the layout file: the settings, the 88-slot button table with the values the
// door derives from each record, and the name of the one-shot menu it hands to Renegade.
#pragma once

#include <cstdint>
#include <string>

#include "common/layout.h"
#include "common/text.h"

namespace door {

using common::Text;

inline constexpr int BUTTON_SLOTS = common::BUTTON_SLOTS;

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
  common::LayoutSettings Settings;
  ButtonSlot Buttons[BUTTON_SLOTS];  // button n is Buttons[n - 1]
  int ButtonCount = 0;               // records the file held (1..33)
  Text DoitPath;                     // MnuPath\DOIT<node>.MNU, MnuPath as read
};

extern LayoutRecord Layout;

// The node number text of the command line (parameter 3), used unchanged in names and on screen.
Text NodeText();

// Fills Layout from the file named by parameter 2; a file that cannot be read ends the program
// with a run-time error naming it.
void ReadLayout();
// Fills Layout from the bytes of a layout file, for the node given.
void LoadLayout(const std::string& bytes, const Text& node);

// Button n's slot. Never indexes outside the table: a number outside 1..88 gives an empty slot.
const ButtonSlot& Slot(int n);
// A button number taken from the layout made safe to use as the highlight: below 1 gives 1, as
// an unset neighbour (00) means, and so does a number beyond the 88 slots.
std::int16_t UsableButton(int n);

void LayoutReset();

}  // namespace door
