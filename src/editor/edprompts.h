// The one-line prompts on rows 22 and 23 that change the fields of the current button.
#pragma once

namespace editor {

// For a prompt key of the command loop (T C 5 X Y H P K M 1 2 3 4, upper case): asks for the
// field, stores the answer into button Editor.CurrentButton and clears the prompt rows; true.
// Any other key: nothing happens, false.
bool EditButtonField(int key);

// Rows 22 and 23 blanked in blue.
void ClearPromptLines();

}  // namespace editor
