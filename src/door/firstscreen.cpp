#include "door/firstscreen.h"

#include <cstdio>
#include <string>

#include "common/errors.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "door/buttons.h"
#include "door/doormain.h"
#include "door/renegade.h"
#include "platform/devices.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace door {

void PaintCallerScreen(const std::string& layout, const std::string& node, platform::Screen& caller) {
  // A local call as a local logon leaves it (60 minutes, level 0, no port), the clock started now
  // and the screen split as start-up splits it. No terminal, no drop file, no Renegade file.
  DoorState.NoCallerRecord = true;
  platform::ScreenReset();
  comms::StartCallClock();
  platform::ScreenSetWindow(1, 1, platform::SCREEN_COLS, 23);
  ReadLayout(Text(layout), Text(node));
  PaintFirstScreen();
  // Rows 24-25 of the local screen are the sysop's status line; the caller's are blank.
  caller = platform::LocalScreen;
  for (int i = 23 * platform::SCREEN_COLS * 2; i < platform::SCREEN_BYTES; i += 2) {
    caller.Cells[i] = ' ';
    caller.Cells[i + 1] = 7;
  }
}

int FirstScreenMain() {
  const std::string layout = comms::ParamStr(1).str();
  const std::string node = comms::ParamCount() >= 2 ? comms::ParamStr(2).str() : "1";
  if (layout.empty()) {
    std::fputs("glimbar: --paint needs the layout file (glimbar --paint MAIN.DAT [NODE])\n", stderr);
    return comms::EXIT_USAGE;
  }
  platform::Screen caller;
  try {
    PaintCallerScreen(layout, node, caller);
  } catch (...) {
    // As on a call: a file that cannot be read, or the memory running out, is one run-time error
    // line and its number as the exit code, never an abort.
    common::RunTimeError e = common::RunTimeErrorOfCurrentException();
    platform::PlainWriteLn(common::RunTimeErrorLine(e));
    return e.Code;
  }
  if (std::fwrite(caller.Cells, 1, platform::SCREEN_BYTES, stdout) != platform::SCREEN_BYTES ||
      std::fflush(stdout) != 0)
    return platform::DOS_DISK_WRITE_FAULT;
  return 0;
}

}  // namespace door
