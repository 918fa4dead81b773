// The layout file shared by glimbar and glimset: 11 header lines, then a 5-line record per button
// whose fifth line is a 47-column data line.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/text.h"

namespace common {

inline constexpr int MAX_BUTTONS = 33;   // buttons a layout file holds
inline constexpr int BUTTON_SLOTS = 88;  // button slots both programs keep in memory
inline constexpr int LAYOUT_HEADER_LINES = 11;
inline constexpr int TITLE_WIDTH = 79;
// What either program reads of a layout file: 176 lines of at most 257 bytes make 45 KB, so a
// real file is far below this, and an endless or huge one is read no further.
inline constexpr std::size_t LAYOUT_READ_MAX = 256 * 1024;

struct LayoutSettings {
  Text MnuPath;         // kept as read, blanks included
  Text BackgroundFile;  // every blank removed on reading
  Text DataPath;        // every blank removed on reading
  std::int16_t DefaultButton = 0;
  Text BottomFile;    // every blank removed on reading; empty = none
  Text MouseFlag;     // 0 or 1 character; "Y" = mouse on
  Text FallbackMenu;  // kept as read
};

// A button as the file holds it. Positions and colours stay text (two characters) so the editor
// writes back what it read; the door converts them by the whole-number rule when it uses them.
struct Button {
  Text Title;     // at most 79, tildes already turned into blanks
  Text MenuName;  // columns 1-10, trailing blanks kept
  Text X, Y;      // two characters each
  std::int16_t Down = 0, Right = 0, Up = 0, Left = 0;
  Text CommandKey;  // columns 27-36, blanks kept
  Text NormalFg, NormalBg, HighFg, HighBg;
  Text PauseFlag;  // column 47; "Y" = pause entry
};

struct LayoutFile {
  LayoutSettings Settings;
  // Slot n is Buttons[n - 1]; slots no record filled stay empty.
  std::array<Button, BUTTON_SLOTS> Buttons{};
  int ButtonCount = 0;  // records read (at least 1, at most 33)
};

// Reads every setting and up to 33 records. Never fails: missing lines and fields are empty / 0.
// Slots above out.ButtonCount must be empty when it is called, as every user of the record keeps
// them; they are left untouched.
void ParseLayout(const std::string& bytes, LayoutFile& out);

// Writes the header and buttons 1..ButtonCount (at most BUTTON_SLOTS) with CR LF line ends and
// every data-line field at its exact width.
std::string FormatLayout(const LayoutFile& layout);

// The 47-column data line of one button (46 when PauseFlag is empty).
std::string FormatDataLine(const Button& b);

}  // namespace common
