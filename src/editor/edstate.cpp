#include "editor/edstate.h"

#include "common/errors.h"
#include "editor/edconsole.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace editor {

// Set up when the program is built, not at its start: constructing it would write all 88 slots
// (227 KB, every page of it) before main, where a start touches only the buttons the file fills.
// clang 14 cannot evaluate libstdc++ 12's std::string constructor at compile time, so its builds
// (the fuzz targets) construct the state at the start, as before.
#if defined(__clang__)
EditorState Editor;
#else
constinit EditorState Editor;
#endif

void EditorReset() { Editor = EditorState{}; }

void LayoutFromBytes(const std::string& bytes) { common::ParseLayout(bytes, Editor.Layout); }

// Every number the editor holds fits the file: a neighbour outside 0-99 (only a hand-edited file
// can give a negative one) is written as 00, the door's "not set", so the data line never shifts.
std::string LayoutBytes() { return common::FormatLayout(Editor.Layout); }

void LoadLayout() {
  std::string bytes;
  int rc = platform::FileReadAll(Editor.FileName, bytes, nullptr, common::LAYOUT_READ_MAX);
  if (rc != 0) common::ThrowRunTimeError(rc, Editor.FileName, platform::LastFileRefusalText());
  LayoutFromBytes(bytes);
}

void CheckSaveable() {
  const std::string why = platform::FileWriteRefusalText(Editor.FileName, platform::LinkAtPath::WriteTarget);
  Editor.SaveNote = why.empty() ? std::string() : "Cannot be saved as this user: " + why;
}

void SaveLayout() {
  EdWriteLn();
  EdTextColor(10);
  EdWriteLn("SAVING " + Editor.FileName);
  if (platform::TerminalActive()) platform::TerminalFlush();
  // The layout is the sysop's own file: a link to it (one layout shared by several doors) is
  // kept and the layout written where it points.
  int rc = platform::FileWriteAtomic(Editor.FileName, LayoutBytes(), platform::LinkAtPath::WriteTarget);
  if (rc != 0) common::ThrowRunTimeError(rc, Editor.FileName, platform::LastFileRefusalText());
}

}  // namespace editor
