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

const char USAGE[] =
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
    "Options (before the parameters):\n"
    "  --stdio          the caller is on standard input and output: a terminal the BBS made, or a\n"
    "                   socket from inetd or a systemd socket unit (then telnet is spoken,\n"
    "                   unless --raw)\n"
    "  --connect HOST:PORT  connect to a host that listens for the door (HOST an IPv4 address,\n"
    "                   [IPv6] or localhost) and take the connection as the caller's line (raw)\n"
    "  --telnet         speak telnet on the caller's line (when it is no socket, or --connect's)\n"
    "  --raw            speak no telnet on a socket: a plain byte stream, as from a host that\n"
    "                   relays SSH or websocket callers over a socket pair\n"
    "  --console TTY    show the sysop's view on terminal TTY (with --stdio it is off otherwise)\n"
    "  --charset SET    the caller's character set: cp437 (bytes as they are), utf8 (each byte as\n"
    "                   the character a CP437 BBS terminal draws, typed characters back to CP437)\n"
    "                   or auto (the default on telnet and handed-over lines: a BBS terminal type\n"
    "                   keeps cp437, else the terminal is asked where one UTF-8 character put the\n"
    "                   cursor); cp437 is the default on a COM port\n"
    "  --renegade LAYOUT  the layout of Renegade's USERS.DAT and MULTNODE.DAT, for a board whose\n"
    "                   files do not tell it: before-04-05-96, y2ka2 (04-05-96 to Y2Ka2), 1.10, or\n"
    "                   1.19 to 1.40 (any of them, e.g. 1.25); auto (the default) finds it from\n"
    "                   RENEGADE.DAT or the files' sizes. Files that do not fit are not written\n"
    "  --log FILE       append the call's line (node, line, terminal, character set) and every\n"
    "                   start-up or run-time error to FILE, each with the date and time\n"
    "  --help           show this text and end\n"
    "  --version        show the version and end\n"
    "  --paint LAYOUT [NODE]  paint the menu's first screen without a call and write it on\n"
    "                   stdout as 4000 bytes of PC video memory (what glimset --preview shows)\n"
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
    std::fputs(USAGE, stdout);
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
