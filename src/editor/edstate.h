// The layout the editor holds while it runs, and its way in from and out to the layout file.
#pragma once

#include <string>

#include "common/layoutfile.h"

namespace editor {

struct EditorState {
  common::LayoutFile Layout;  // settings, the 88 slots and ButtonCount
  std::string FileName;       // the layout file as named on the command line
  int CurrentButton = 1;      // the button shown and edited
  // Why the layout cannot be saved, for the help screen's row 21: this user may not replace it,
  // or the last save failed ("" when there is nothing to say).
  std::string SaveNote;
};

extern EditorState Editor;

// Everything empty, numbers 0, CurrentButton 1 (tests call it between cases).
void EditorReset();

// Reads Editor.FileName whole into Editor.Layout. The file is never created: one that cannot be
// read ends the program with a RunTimeError carrying the DOS error number.
void LoadLayout();
// Notes in SaveNote when this user could not save Editor.FileName, so the sysop knows before the
// first edit rather than after the last.
void CheckSaveable();
// Writes the settings and buttons 1..ButtonCount to Editor.FileName through a temporary file in
// the same directory, so a failed save leaves the old file whole; the failure is a RunTimeError.
void SaveLayout();

// The loader's and saver's rules without the file: bytes to Editor.Layout and back.
void LayoutFromBytes(const std::string& bytes);
std::string LayoutBytes();

}  // namespace editor
