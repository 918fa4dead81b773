#include "editor/edpreview.h"

#include <cstdio>
#include <cstring>

#include "platform/capture.h"
#include "platform/screen.h"
#include "platform/screenhtml.h"

namespace editor {

int PreviewMain(const std::string& layoutPath) {
  const std::string door = platform::ProgramBeside("glimbar");
  std::string cells;
  int rc = platform::RunCapture({door, "--paint", "--", layoutPath, "1"}, cells);
  if (rc < 0) {
    std::fprintf(stderr, "glimset: --preview runs glimbar to paint the menu, and %s cannot be started\n",
                 door.c_str());
    return 1;
  }
  if (rc != 0) return rc;
  if (cells.size() != platform::SCREEN_BYTES) {
    std::fprintf(stderr, "glimset: %s --paint gave %zu bytes, not a screen of %d\n", door.c_str(),
                 cells.size(), platform::SCREEN_BYTES);
    return 1;
  }
  platform::Screen screen{};
  std::memcpy(screen.Cells, cells.data(), platform::SCREEN_BYTES);
  std::string html = platform::ScreenHtml(screen, "glimbar menu " + layoutPath);
  if (std::fwrite(html.data(), 1, html.size(), stdout) != html.size() || std::fflush(stdout) != 0) return 101;
  return 0;
}

}  // namespace editor
