// glimbar: the light-bar menu door.
#include <exception>
#include <string>

#include "common/errors.h"
#include "comms/startup.h"
#include "door/doormain.h"
#include "door/mouse.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"

int main(int argc, char** argv) {
  platform::SignalsInstall();
  platform::ScreenReset();
  platform::TerminalOpen();
  comms::SetCommandLine(argc, argv);
  int code = 0;
  // Every end, orderly or not, comes back here, so the shutdown and the terminal's restore run
  // exactly once on every path.
  try {
    comms::DoorStartup();
    door::MouseReset();
    door::DoorMain();
  } catch (const common::ProgramExit& e) {
    code = e.Code;
  } catch (const common::RunTimeError& e) {
    platform::PlainWriteLn(common::RunTimeErrorLine(e));
    code = e.Code;
  } catch (const std::exception& e) {
    platform::PlainWriteLn(std::string("glimbar: internal error: ") + e.what());
    code = 1;
  }
  comms::DoorShutdown();
  platform::TerminalClose();
  return code;
}
