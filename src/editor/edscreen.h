// The editor's main screen: the fixed help panel and the field panel of one button.
#pragma once

namespace editor {

// Clears the screen to blue and draws the command list and the field labels on rows 1-20; the
// cursor ends at column 1 of row 21.
void ShowHelpScreen();
// Draws the values of button n (1..88; any other n draws nothing) into the panel drawn by
// ShowHelpScreen; the colours are left at light green on blue.
void ShowButton(int n);

}  // namespace editor
