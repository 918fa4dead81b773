// The door's view of the layout file: the settings, the 88-slot button table with the values the
// door derives from each record, and the name of the one-shot menu it hands to Renegade.
#pragma once

#include <cstdint>
#include <string>

#include "common/buttontable.h"
#include "common/layoutfile.h"
#include "common/text.h"

namespace door {

using common::Text;

inline constexpr int BUTTON_SLOTS = common::BUTTON_SLOTS;

// The button table and the settings as the door derives them from the file (common/buttontable.h,
// shared with glimset's check so both read a layout the same way).
using common::ButtonSlot;
using common::LayoutRecord;

extern LayoutRecord Layout;

// The node number text the layout was read for, used unchanged in names and on screen.
Text NodeText();

// Fills Layout from the layout file at path (a DOS path), for the node given; a file that cannot
// be read ends the program with a run-time error naming it.
void ReadLayout(const Text& path, const Text& node);
// Fills Layout from the bytes of a layout file, for the node given.
void LoadLayout(const std::string& bytes, const Text& node);

// Button n's slot. Never indexes outside the table: a number outside 1..88 gives an empty slot.
const ButtonSlot& Slot(int n);
// A button number taken from the layout made safe to use as the highlight: below 1 gives 1, as
// an unset neighbour (00) means, and so does a number beyond the 88 slots.
std::int16_t UsableButton(int n);

void LayoutReset();

}  // namespace door
