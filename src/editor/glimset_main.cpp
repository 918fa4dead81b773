// glimset: the layout editor of the glimbar light-bar menu door.
#include "common/errors.h"
#include "editor/edloop.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // The editor itself gives the terminal back on every fault; this catches what --check and
  // --preview meet (the memory running out), so no run ends on an uncaught exception.
  try {
    return editor::GlimsetMain(argc, argv);
  } catch (...) {
    common::RunTimeError e = common::RunTimeErrorOfCurrentException();
    platform::PlainWriteLn(common::RunTimeErrorLine(e));
    return e.Code;
  }
}
