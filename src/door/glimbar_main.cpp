// glimbar: the light-bar menu door.
#include <cstdio>

#include "common/errors.h"
#include "comms/charset.h"
#include "comms/startup.h"
#include "door/doormain.h"
#include "door/firstscreen.h"
#include "door/mouse.h"
#include "door/renegade.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"

namespace {

const char USAGE_START[] =
    "Usage: glimbar [OPTIONS] CONFIG LAYOUT NODE\n"
    "The light-bar menu door for a Renegade BBS.\n"
    "\n"
    "  CONFIG  the door's five-line configuration file (BBS type, drop file directory, two\n"
    "          lines of free text, locked port speed)\n"
    "  LAYOUT  the layout file that glimset edits; /L instead logs on locally at the console\n"
    "  NODE    the node number\n"
    "\n"
    "  CONFIG's BBS type DOOR32 reads DOOR32.SYS, whose line 2 is the caller's line as an inherited\n"
    "  descriptor (a socket or a terminal); telnet is spoken on it for comm type 2, not for 1.\n"
    "\n"
    "Options (before the parameters):\n";

const char USAGE_END[] =
    "\n"
    "Exit codes: 0 a normal end (a choice handed over, or the call ended), 1 MULTNODE.DAT missing,\n"
    "64 bad command line, 65 a configuration or drop file that cannot be used, 66 one that is\n"
    "missing, 69 the caller's line cannot be used, 2-103 a DOS error number after a run-time error\n"
    "(203 memory exhausted, 217 an internal fault),\n"
    "128 + N after signal N.\n";

// The sysop's view goes to the door's own terminal, or to the one named; never to a terminal that
// is the caller's line.
std::string OpenConsole(bool callerOnStdio) {
  const std::string& named = comms::DoorOptions.Console;
  if (!named.empty()) {
    std::string error;
    return platform::TerminalOpenOn(named, &error) ? std::string() : error;
  }
  // Without a usable terminal type the door runs headless; the sysop is told why in one line.
  if (!callerOnStdio && !platform::TerminalOpen() && !platform::TerminalProblem().empty())
    platform::PlainWriteLn("glimbar: " + platform::TerminalProblem());
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  comms::SetCommandLine(argc, argv);
  // Asked for before anything else starts, so they never touch the terminal or the BBS's files.
  if (comms::DoorOptions.Help) {
    std::fputs(USAGE_START, stdout);
    std::fputs(comms::DoorOptionsUsage().c_str(), stdout);
    std::fputs(USAGE_END, stdout);
    return 0;
  }
  if (comms::DoorOptions.Version) {
    std::fputs("glimbar " GLIM_VERSION "\n", stdout);
    return 0;
  }
  // A layout the door does not know is a command line it does not understand; start-up says so.
  if (door::RenegadeLayoutOption(comms::DoorOptions.Renegade) < door::RENEGADE_LAYOUT_AUTO &&
      comms::DoorOptions.Error.empty())
    comms::DoorOptions.Error = "--renegade " + comms::DoorOptions.Renegade;
  // A write past a file-size limit (the painted screen's too) fails as a full disk would.
  platform::FilesInstall();
  platform::StderrFollowLocale();
  if (comms::DoorOptions.Paint && comms::DoorOptions.Error.empty()) return door::FirstScreenMain();
  platform::SignalsInstall();
  platform::ScreenReset();
  int code = 0;
  // Every end, orderly or not, comes back here, so the shutdown and the terminal's restore run
  // exactly once on every path.
  try {
    // The terminal opens once start-up knows where the caller is.
    comms::DoorStartup(OpenConsole);
    // Before the first paint; what the caller's terminal answers goes into the call's line, which
    // the door writes once it knows how it learns of node messages.
    comms::CharsetChoose();
    door::MouseReset();
    door::DoorMain();
  } catch (const common::ProgramExit& e) {
    code = e.Code;
  } catch (const common::RunTimeError& e) {
    platform::PlainWriteLn(common::RunTimeErrorLine(e));
    platform::LogWrite(common::RunTimeErrorLine(e));
    code = e.Code;
  } catch (...) {
    // The memory running out (or any fault without an answer of its own) is a run-time error
    // like an I/O error: one line, its number as the exit code, and the same orderly shutdown.
    common::RunTimeError e = common::RunTimeErrorOfCurrentException();
    platform::PlainWriteLn(common::RunTimeErrorLine(e));
    platform::LogWrite(common::RunTimeErrorLine(e));
    code = e.Code;
  }
  comms::DoorShutdown();
  platform::TerminalClose();
  return code;
}
