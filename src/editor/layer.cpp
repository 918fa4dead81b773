/*
 * Resets the editor's state by passing the call to EditorReset.
 */
#include "editor/layer.h"

#include "editor/edlayout.h"

namespace editor {

void LayerReset() { EditorReset(); }

}  // namespace editor
