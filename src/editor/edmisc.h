// The screen of the layout's general settings (the file's header).
#pragma once

namespace editor {

// Lists the seven settings and replaces the chosen ones until Q; then draws the help screen again
// and returns.
void EditMiscData();

}  // namespace editor
