// Start-up and the end of the door: the order of start-up, the shutdown that runs once, the
// signal exit, start-up errors, the call's line for the log.
#include "comms/startup.h"

#include <csignal>
#include <string>

#include "common/errors.h"
#include "common/strings.h"
#include "comms/charset.h"
#include "comms/console.h"
#include "comms/port.h"
#include "comms/startup_internal.h"
#include "comms/statusline.h"
#include "comms/wait.h"
#include "platform/codepage.h"
#include "platform/log.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"

namespace comms {

using common::DecimalText;
using namespace startup_detail;

CallerInfoRecord CallerInfo;
DoorOptionsRecord DoorOptions;
StartTimeRecord StartTime;
LineInfoRecord LineInfo;

namespace {

struct EndingRecord {
  bool ShutdownDone = false;      // DoorShutdown has run: it runs once, whatever called it
  bool ClosedAtOnceSaid = false;  // the call that ended at once has been told so in the log
};
EndingRecord Ending;
// The program's end, from the start of the shutdown to the sysop's terminal restored: the budget
// of the caller's line once it is ending.
constexpr int SHUTDOWN_MS = 5000;

void WriteCallLine();

// The log is opened before anything can go wrong, so that every start-up error reaches it. A log
// that cannot be opened is said on the console and costs the caller nothing.
void OpenLog() {
  if (DoorOptions.Log.empty()) return;
  std::string error;
  if (!platform::LogOpen(DoorOptions.Log, &error))
    StartupError("\xfe ERROR: Unable to open the log file '" + Text(DoorOptions.Log) + "': " + Text(error) +
                 "!");
}

// The code pages there are rows for, as a list for a message: "437, 850 or 866".
Text CodePageList() {
  std::string list;
  auto pages = platform::CodePages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) list += i + 1 == pages.size() ? " or " : ", ";
    list += std::to_string(pages[i].Number);
  }
  return Text(list);
}

}  // namespace

// CallerInfo filled, port open and set, clock started, screen split; or the program ends.
void DoorStartup(ConsoleOpenerFn openConsole) {
  WaitInstall();
  // With the caller on standard input/output, a standard error that is the same terminal or socket
  // (a BBS host's pty, inetd) is the caller's line: from the first message on, none goes there.
  if (DoorOptions.Stdio) {
    platform::PlainOutputAvoid(0);
    platform::PlainOutputAvoid(1);
  }
  OpenLog();
  if (!DoorOptions.Error.empty())
    StartupFail("\xfe ERROR: Unknown option '" + Text(DoorOptions.Error) + "'!", EXIT_USAGE);
  if (DoorOptions.Raw && DoorOptions.Telnet)
    StartupFail("\xfe ERROR: --raw and --telnet cannot both be given!", EXIT_USAGE);
  if (!DoorOptions.Connect.empty() && DoorOptions.Stdio)
    StartupFail("\xfe ERROR: --connect and --stdio cannot both be given: the caller is on one line!",
                EXIT_USAGE);
  if (!CharsetOptionKnown(DoorOptions.Charset))
    StartupFail(
        "\xfe ERROR: Unknown character set '" + Text(DoorOptions.Charset) + "' (bytes, cp437, utf8 or auto)!",
        EXIT_USAGE);
  const platform::CodePage* page =
      DoorOptions.CodePage.empty() ? &platform::CodePage437() : platform::CodePageNamed(DoorOptions.CodePage);
  if (!page)
    StartupFail(
        "\xfe ERROR: Unknown code page '" + Text(DoorOptions.CodePage) + "' (" + CodePageList() + ")!",
        EXIT_USAGE);
  platform::SetCodePage(*page);
  // From here every end of the program runs DoorShutdown: ExitDoor and the fatal errors unwind to
  // main, which calls it once.
  ReadDoorConfig(openConsole);

  const Text& name = CallerInfo.UserName;
  std::size_t space = name.find(" ");
  CallerInfo.FirstName = space == std::string_view::npos ? name : name.substr(0, space);

  if (ParamCount() >= 2) {
    // The range is checked on the number as read, so 65541 cannot pass as IRQ 5.
    std::int32_t irq = common::WholeNumber(ParamStr(2));
    if (irq < 0 || irq > 15) StartupFail("\xfe ERROR: Invalid Nonstandard IRQ!", EXIT_USAGE);
    CallerInfo.NonstandardIrq = static_cast<std::int16_t>(irq);
  }

  bool handed = AdoptHandedLine();

  // A speed without a usable port would have the door talk to a port it never opened and watch
  // a carrier that is not there; such a call cannot be served, so it ends here, saying why.
  if (CallerInfo.BaudRate != 0 && (CallerInfo.ComPort < 1 || CallerInfo.ComPort > 4)) {
    StartupFail("\xfe ERROR: Remote call at " + DecimalText(CallerInfo.BaudRate) +
                    " bps, but the drop file gives no usable serial port (COM" +
                    DecimalText(CallerInfo.ComPort) + ")!",
                EXIT_BAD_DATA);
  }

  if (CallerInfo.BaudRate == 0)
    LineInfo.Kind = "local";
  else if (!handed) {
    LineInfo.Kind = "serial COM" + DecimalText(CallerInfo.ComPort);
    LineInfo.IsComPort = !DoorOptions.Telnet;
  }
  if (!handed) TelnetOnComPort();
  PortOpen(CallerInfo.ComPort);
  PortSetParams(CallerInfo.LockedSpeed != 0 ? CallerInfo.LockedSpeed : CallerInfo.BaudRate, 8, 0, 1);
  StartCallClock();

  platform::ScreenSetAttr(7);
  platform::ScreenSetWindow(1, 1, platform::SCREEN_COLS, platform::SCREEN_ROWS);
  platform::ScreenClearWindow();
  platform::ScreenSetWindow(1, 1, platform::SCREEN_COLS, 23);
  StatusLine(true);
}

// Never returns: unwinds to main, which runs the shutdown and returns code.
void ExitDoor(int code) {
  // A host that takes the door's connection and lets it go at once gave no caller: that is a
  // connection that could not be used, not a caller who hung up. The door learns of it at its
  // first look at the line (the character-set probe's wait or the first key's): within this time,
  // and with no key from the caller in the ring since the port opened, nobody was there.
  constexpr long long CLOSED_AT_ONCE_MS = 2000;
  if (code == 0 && !Ending.ClosedAtOnceSaid && LineInfo.ConnectedAtMs >= 0 && CallerInfo.BaudRate != 0 &&
      ReceiveRing.WriteIndex == 0 &&
      platform::Clock().MonotonicMs() - LineInfo.ConnectedAtMs <= CLOSED_AT_ONCE_MS && PortLineLost()) {
    Ending.ClosedAtOnceSaid = true;  // said once, whatever ends the program next
    StartupFail(
        "\xfe ERROR: Unable to connect to " + Text(DoorOptions.Connect) + ": the host closed the connection!",
        EXIT_NO_LINE);
  }
  throw common::ProgramExit{code};
}

// Colour reset, port closed, rows 24-25 blank with the cursor there; once per run, never throws.
void DoorShutdown() {
  if (Ending.ShutdownDone) return;
  Ending.ShutdownDone = true;
  WriteCallLine();  // a call that ends before its terminal type is known still has its line
  // The shutdown is the last thing that runs; nothing in it may keep the program from ending,
  // and all of its output to the caller shares one short budget, which the sysop's terminal
  // keeps to as well.
  platform::TerminalEndWithin(SHUTDOWN_MS);
  PortBeginEnding();
  try {
    ConCallerModesOff();
    ConSetColor(7, 0);
  } catch (...) {
  }
  try {
    PortClose();  // sends what is still queued, the colour reset included, then lets the line go
  } catch (...) {
  }
  platform::ScreenSetAttr(7);
  platform::ScreenSetWindow(1, 24, platform::SCREEN_COLS, platform::SCREEN_ROWS);
  platform::ScreenClearWindow();
  try {
    ConFlush();
  } catch (...) {
  }
}

// Returns only when no termination signal is pending (or the shutdown has begun).
void ExitIfSignalled() {
  // Once the shutdown runs the program is ending anyway; its own flush must not be cut short.
  if (Ending.ShutdownDone) return;
  int sig = platform::SignalPending();
  if (sig == 0) return;
  if (sig == SIGHUP) throw common::ProgramExit{0};
  throw common::ProgramExit{128 + sig};
}

// Two bells, the message and CR LF on the plain local output only; and the message in the log.
void StartupError(const Text& message) {
  // One write: doors of other nodes may share the same standard error.
  platform::PlainWrite("\x07\x07" + message.str() + "\r\n");
  platform::LogWrite(message.view());
}

// Not cut to a Text: the line's own parts are bounded, and a long peer text is cut where it
// says so rather than taking the character set and the rest of the line with it.
std::string CallLine() {
  std::string line = "\xfe Call on node " + ParamStr(3).str() + ": " + LineInfo.Kind.str();
  platform::PeerTerminal peer = PortPeer();
  if (!peer.Type.empty()) line += ", terminal " + common::PeerText(peer.Type, TERMINAL_TYPE_SHOWN);
  if (peer.Columns > 0 || peer.Rows > 0)
    line += ", window " + DecimalText(peer.Columns).str() + "x" + DecimalText(peer.Rows).str();
  line += ", charset " + CharsetDescription().str();
  return line;
}

namespace {

// The call's line waits for a terminal type that is on its way, never for long: the sysop reads it
// to know who called, and it is the first line of the call whatever comes next.
struct CallLineWaitRecord {
  bool Pending = false;
  std::string More;
  int Deadline = 0;  // the wait's deadline that writes it without the type
};
CallLineWaitRecord CallLineWait;

// A client answers the request in one round trip; one that has not in this time never will.
constexpr int TYPE_WAIT_MS = 1000;

bool TypeMayStillCome() {
  platform::PeerTerminal peer = PortPeer();
  return peer.TypeAsked && !peer.TypeRefused && peer.Type.empty() && !PortHungUp();
}

void WriteCallLine() {
  if (!CallLineWait.Pending) return;
  CallLineWait.Pending = false;
  if (CallLineWait.Deadline != 0) platform::WaitRemoveDeadline(CallLineWait.Deadline);
  CallLineWait.Deadline = 0;
  std::string line = CallLine();
  if (!CallLineWait.More.empty()) line += ", " + CallLineWait.More;
  // Standard error only: the sysop's screen is the caller's picture, and the menu is next.
  platform::StderrWriteLn(line);
  platform::LogWrite(line);
}

int OnTypeWaitOver(int, unsigned, void*) {
  CallLineWait.Deadline = 0;  // a deadline runs once
  WriteCallLine();
  return 0;
}

}  // namespace

void LogCall(std::string_view more) {
  CallLineWait.Pending = true;
  CallLineWait.More = std::string(more);
  platform::SetBeforeMessage(WriteCallLine);
  platform::PeerTerminal peer = PortPeer();
  if (!TypeMayStillCome()) return WriteCallLine();
  // The request leads the door's first write, which is the probe, or else the first paint, next.
  const long long now = platform::Clock().MonotonicMs();
  const long long due = (peer.TypeAskedAtMs >= 0 ? peer.TypeAskedAtMs : now) + TYPE_WAIT_MS;
  if (due > now) CallLineWait.Deadline = platform::WaitAddDeadline(due, OnTypeWaitOver, nullptr);
  if (CallLineWait.Deadline == 0) WriteCallLine();
}

void LogCallWhenTypeKnown() {
  if (CallLineWait.Pending && !TypeMayStillCome()) WriteCallLine();
}

// A start-up that cannot go on says why and ends with a code a BBS or a script can tell from a
// normal end.
void StartupFail(const Text& message, int code) {
  StartupError(message);
  ExitDoor(code);
}

// Every start-up state, the once-guard included, as in a fresh process.
void StartupReset() {
  CallerInfo = CallerInfoRecord{};
  StartTime = StartTimeRecord{};
  ParamsReset();
  DoorOptions = DoorOptionsRecord{};
  Ending = EndingRecord{};
  LineInfo = LineInfoRecord{};
  // The wait's own reset drops the deadline, the log's the hook.
  CallLineWait = CallLineWaitRecord{};
  platform::LogReset();
}

}  // namespace comms
