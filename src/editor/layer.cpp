/*
 * Returns the editor's shared state to its defaults.
 */
#include "editor/layer.h"

#include "editor/edstate.h"

namespace editor {

// Empties FileName too, so set it again before LoadLayout.
void LayerReset() { EditorReset(); }

}  // namespace editor
