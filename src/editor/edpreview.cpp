/*
 * Has glimbar paint the layout, captures the screen cells it outputs and turns them into an HTML
 * page on stdout. Nothing goes to stdout until glimbar's exit code and the size of its output have
 * been checked, so a failed paint leaves no partial page.
 */
#include "editor/edpreview.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/capture.h"
#include "platform/screen.h"
#include "platform/screenhtml.h"

namespace editor {

int PreviewMain(const std::string& layoutPath) {
  const std::string door = platform::ProgramBeside("glimbar");
  std::string cells;
  int startError = 0;
  int rc = platform::RunCapture({door, "--paint", "--", layoutPath, "1"}, cells, &startError);
  if (rc < 0) {
    // A glimbar that is there but may not be run says why; a missing one needs no reason.
    std::string why =
        startError != 0 && startError != ENOENT ? std::string(": ") + std::strerror(startError) : "";
    std::fprintf(stderr, "glimset: --preview runs glimbar to paint the menu, and %s cannot be started%s\n",
                 door.c_str(), why.c_str());
    return 1;
  }
  if (rc != 0) return rc;
  // The copy below takes exactly SCREEN_BYTES, so with a shorter output it would read past the
  // end.
  if (cells.size() != platform::SCREEN_BYTES) {
    std::fprintf(stderr, "glimset: %s --paint gave %zu bytes, not a screen of %d\n", door.c_str(),
                 cells.size(), platform::SCREEN_BYTES);
    return 1;
  }
  platform::Screen screen{};
  std::memcpy(screen.Cells, cells.data(), platform::SCREEN_BYTES);
  std::string html = platform::ScreenHtml(screen, "glimbar menu " + layoutPath);
  // fwrite may only fill the stdio buffer, so a full disk can first show at the flush.
  if (std::fwrite(html.data(), 1, html.size(), stdout) != html.size() || std::fflush(stdout) != 0) return 101;
  return 0;
}

}  // namespace editor
