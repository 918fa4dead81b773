#include "comms/shell.h"

#include <string>

#include "comms/console.h"
#include "comms/screencopy.h"
#include "platform/process.h"
#include "platform/screen.h"

namespace comms {

namespace {

// The local screen as it was before the shell; apart from chat's copy, so a shell inside chat
// brings the chat screen back.
std::uint8_t ShellScreenCopy[SCREEN_COPY_BYTES];

constexpr const char* BACK_HINT = "Type EXIT to return to the door.....";

}  // namespace

void DosShell() {
  const int x = platform::ScreenWhereX(), y = platform::ScreenWhereY();
  const int fg = ConForeground(), bg = ConBackground();
  SaveScreenArea(1, 1, 80, 25, ShellScreenCopy);

  // The door is out of the picture while the sysop is in the shell: the caller's terminal as
  // it was, and no mouse reports piling up.
  ConCallerModesPause();
  ConSetColor(14, 0);
  ConWriteLn(Text());
  ConWriteLn("Your sysop has dropped to DOS.....");
  // The caller is told before the shell starts, however long the sysop stays in it.
  ConFlush();

  // The local screen as the sysop left it for the shell; the terminal itself is handed to the
  // shell, which gets the same hint on it.
  platform::ScreenSetAttr(7);
  platform::ScreenClearWindow();
  platform::ScreenWrite(BACK_HINT);
  platform::ScreenWrite("\r\n");
  platform::RunProgram(platform::EnvironmentValue("COMSPEC"), std::string(BACK_HINT) + "\r\n");

  RestoreScreenArea(1, 1, 80, 25, ShellScreenCopy);
  ConCallerModesResume();
  platform::ScreenGotoXY(x, y);
  PutBackFromCopy(ShellScreenCopy, x, y, fg, bg);
}

}  // namespace comms
