// glimset --preview LAYOUT: the menu as a caller first sees it, as an HTML page on stdout. The
// picture is painted by the door itself (glimbar --paint, beside glimset or on PATH), so it is the
// door's own painting, and glimset still carries none of the door's code.
#pragma once

#include <string>

namespace editor {

// Returns the exit code: 0; glimbar's when it could not paint the layout (it has said why on
// stderr); 1 when glimbar cannot be run or gives no screen.
int PreviewMain(const std::string& layoutPath);

}  // namespace editor
