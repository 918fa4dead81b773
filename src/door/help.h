// The key help screen behind "?".
#pragma once

#include <string>

namespace door {

// The help screen (rows 1-21, then the prompt on row 22) on both sides, then one key, thrown
// away. The screen's own colours and moves are sent whatever the caller's ANSI setting says.
void ShowKeyHelp();

// The fixed text of rows 1-21, one entry per row, as ShowKeyHelp sends it.
const std::string& KeyHelpRow(int row);

}  // namespace door
