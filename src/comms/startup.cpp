#include "comms/startup.h"

#include <csignal>

#include "common/dostext.h"
#include "common/errors.h"
#include "common/strings.h"
#include "comms/charset.h"
#include "comms/console.h"
#include "comms/dropfiles.h"
#include "comms/keys.h"
#include "comms/port.h"
#include "comms/statusline.h"
#include "platform/files.h"
#include "platform/line.h"
#include "platform/log.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"

namespace comms {

using common::DecimalText;
using common::UpperCase;

CallerInfoRecord CallerInfo;
DoorOptionsRecord DoorOptions;
std::string (*ConsoleOpener)(bool callerOnStdio) = nullptr;
platform::TimeOfDay StartTime;
long long StartClockMs = 0;
Text LineKind;
bool LineIsComPort = false;

namespace {

std::vector<std::string> Params;
bool ShutdownDone = false;

constexpr char BACKSPACE = 8, ENTER = 13, DEL = 127;

// The name typed at the local console, with echo on the plain output. A keyboard that can never
// give the name ends the start-up instead of waiting for ever.
Text ReadLocalName() {
  Text name;
  for (;;) {
    int key = LocalWaitKey();
    if (key < 0) {
      platform::PlainWrite("\r\n");
      StartupFail("\xfe ERROR: No local keyboard input, cannot read the name for the local logon!",
                  EXIT_NO_LINE);
    }
    if (key == 0) {  // an extended key: its scan code follows and means nothing here
      LocalWaitKey();
      continue;
    }
    if (key == ENTER) {
      platform::PlainWrite("\r\n");
      return name;
    }
    if (key == BACKSPACE || key == DEL) {
      if (!name.empty()) {
        name.pop_back();
        platform::PlainWrite("\b \b");
      }
      continue;
    }
    if (key < 0x20 || name.size() >= common::TEXT_MAX) continue;
    char c = static_cast<char>(key);
    name.push_back(c);
    platform::PlainWrite(std::string_view(&c, 1));
  }
}

void LocalLogon() {
  platform::PlainWriteLn("\xfe Local Logon");
  do {
    platform::PlainWrite("\xfe Please enter your name: ");
    CallerInfo.UserName = ReadLocalName();
  } while (CallerInfo.UserName.empty());
}

struct BbsTypeEntry {
  const char* Key;
  void (*Reader)();
};

constexpr BbsTypeEntry BBS_TYPES[] = {
    {"GAP", ReadDoorSys},    {"PCB", ReadPcboardSys},   {"SF", ReadSfdoorsDat}, {"RBBS", ReadDorinfoDef},
    {"WC", ReadCallinfoBbs}, {"TRIBBS", ReadTribbsSys}, {"WWIV", ReadChainTxt}, {"DOOR32", ReadDoor32Sys},
};

// True when the caller's line is (or includes) standard input/output.
bool CallerOnStdio() { return DoorOptions.Stdio || CallerInfo.LineHandle == 0 || CallerInfo.LineHandle == 1; }

void OpenConsole() {
  if (!ConsoleOpener) return;
  std::string error = ConsoleOpener(CallerOnStdio());
  if (!error.empty()) StartupFail("\xfe ERROR: Unable to use the console " + Text(error) + "!", EXIT_USAGE);
}

// The connection --connect makes becomes the port: raw unless --telnet says otherwise, since a
// host that connects its doors this way relays its callers' bytes as they are.
void ConnectLine() {
  std::string error;
  bool malformed = false;
  std::unique_ptr<platform::SerialDevice> line =
      platform::LineConnect(DoorOptions.Connect, DoorOptions.Telnet, &error, &malformed);
  if (!line)
    StartupFail("\xfe ERROR: Unable to connect to " + Text(DoorOptions.Connect) + ": " + Text(error) + "!",
                malformed ? EXIT_USAGE : EXIT_NO_LINE);
  PortUseDevice(std::move(line));
  LineKind = Text(DoorOptions.Telnet ? "telnet" : "socket") + " connected to " + Text(DoorOptions.Connect);
}

// A line the BBS handed over (standard input/output, or the DOOR32.SYS descriptor) or the one
// --connect makes becomes the port. A handed line is checked before use: it must be open and be
// a terminal or a socket.
bool AdoptHandedLine() {
  int in = -1, out = -1;
  // On a socket telnet is the default, as inetd and a telnet BBS hand one over; --raw is for the
  // hosts that relay other callers (SSH, websockets) over a socket as a plain byte stream.
  bool telnet = DoorOptions.Telnet;
  Text what;
  if (!DoorOptions.Connect.empty()) {
    ConnectLine();
  } else if (DoorOptions.Stdio) {
    in = 0;
    out = 1;
    telnet = telnet || (!DoorOptions.Raw && platform::DescriptorIsSocket(0));
    what = "standard input/output";
  } else if (CallerInfo.LineHandle >= 0) {
    in = out = CallerInfo.LineHandle;
    if (in <= 1) {
      in = 0;
      out = 1;
    }
    telnet = telnet || (!DoorOptions.Raw && CallerInfo.LineTelnet);
    what = "the DOOR32.SYS line";
  } else {
    return false;
  }
  if (in >= 0) {
    std::string error;
    std::unique_ptr<platform::SerialDevice> line = platform::LineAdopt(in, out, telnet, &error);
    if (!line)
      StartupFail("\xfe ERROR: Unable to use " + what + " as the caller's line: " + Text(error) + "!",
                  EXIT_NO_LINE);
    // Whatever the door says to the sysop must never reach the caller.
    platform::PlainOutputAvoid(in);
    platform::PlainOutputAvoid(out);
    PortUseDevice(std::move(line));
    LineKind = Text(telnet ? "telnet on " : platform::DescriptorIsSocket(in) ? "socket on " : "terminal on ") + what;
  }
  // The call is remote whatever the drop file says; a speed of 0 would keep every byte off the line.
  if (CallerInfo.BaudRate <= 0) CallerInfo.BaudRate = HANDED_LINE_BPS;
  if (CallerInfo.ComPort < 1 || CallerInfo.ComPort > 4) CallerInfo.ComPort = 1;
  return true;
}

// --telnet on a COM port the door opens itself (a pty that a TCP bridge such as socat feeds).
// A device that cannot be opened is left to PortOpen, which says so.
void TelnetOnComPort() {
  if (!DoorOptions.Telnet || CallerInfo.BaudRate == 0 || CallerInfo.ComPort < 1 || CallerInfo.ComPort > 4)
    return;
  std::string error;
  std::unique_ptr<platform::SerialDevice> device = platform::SerialOpen(CallerInfo.ComPort, &error);
  if (!device) return;
  PortUseDevice(platform::TelnetOver(std::move(device)));
  LineKind = "telnet on COM" + DecimalText(CallerInfo.ComPort);
}

// The log is opened before anything can go wrong, so that every start-up error reaches it. A log
// that cannot be opened is said on the console and costs the caller nothing.
void OpenLog() {
  if (DoorOptions.Log.empty()) return;
  std::string error;
  if (!platform::LogOpen(DoorOptions.Log, &error))
    StartupError("\xfe ERROR: Unable to open the log file '" + Text(DoorOptions.Log) + "': " + Text(error) + "!");
}

}  // namespace

// The program's own arguments, without its name.
void SetCommandLine(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  SetCommandLine(args);
}

// Only words that begin with "--" are options, and only before the first parameter: "/L" and an
// IRQ such as "-1" stay parameters, as the BBS passes them.
void SetCommandLine(const std::vector<std::string>& args) {
  DoorOptions = DoorOptionsRecord{};
  Params.clear();
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.compare(0, 2, "--") != 0) break;
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--help") {
      DoorOptions.Help = true;
    } else if (a == "--version") {
      DoorOptions.Version = true;
    } else if (a == "--stdio") {
      DoorOptions.Stdio = true;
    } else if (a == "--telnet") {
      DoorOptions.Telnet = true;
    } else if (a == "--raw") {
      DoorOptions.Raw = true;
    } else if (a.compare(0, 10, "--connect=") == 0 && a.size() > 10) {
      DoorOptions.Connect = a.substr(10);
    } else if (a == "--connect" && i + 1 < args.size()) {
      DoorOptions.Connect = args[++i];
    } else if (a.compare(0, 10, "--console=") == 0 && a.size() > 10) {
      DoorOptions.Console = a.substr(10);
    } else if (a == "--console" && i + 1 < args.size()) {
      DoorOptions.Console = args[++i];
    } else if (a.compare(0, 10, "--charset=") == 0 && a.size() > 10) {
      DoorOptions.Charset = a.substr(10);
    } else if (a == "--charset" && i + 1 < args.size()) {
      DoorOptions.Charset = args[++i];
    } else if (a.compare(0, 6, "--log=") == 0 && a.size() > 6) {
      DoorOptions.Log = a.substr(6);
    } else if (a == "--log" && i + 1 < args.size()) {
      DoorOptions.Log = args[++i];
    } else if (a == "--paint") {
      DoorOptions.Paint = true;
    } else if (DoorOptions.Error.empty()) {
      DoorOptions.Error = a;
    }
  }
  Params.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
}

// How many parameters the program has.
int ParamCount() { return static_cast<int>(Params.size()); }

// Parameter i (from 1), cut to 255 bytes; empty when there is none.
Text ParamStr(int i) {
  if (i < 1 || i > ParamCount()) return Text();
  return Text(Params[static_cast<std::size_t>(i - 1)]);
}

// CallerInfo filled, port open and set, clock started, screen split; or the program ends.
void DoorStartup() {
  OpenLog();
  if (!DoorOptions.Error.empty())
    StartupFail("\xfe ERROR: Unknown option '" + Text(DoorOptions.Error) + "'!", EXIT_USAGE);
  if (DoorOptions.Raw && DoorOptions.Telnet)
    StartupFail("\xfe ERROR: --raw and --telnet cannot both be given!", EXIT_USAGE);
  if (!DoorOptions.Connect.empty() && DoorOptions.Stdio)
    StartupFail("\xfe ERROR: --connect and --stdio cannot both be given: the caller is on one line!",
                EXIT_USAGE);
  if (!CharsetOptionKnown(DoorOptions.Charset))
    StartupFail("\xfe ERROR: Unknown character set '" + Text(DoorOptions.Charset) + "' (cp437, utf8 or auto)!",
                EXIT_USAGE);
  // From here every end of the program runs DoorShutdown: ExitDoor and the fatal errors unwind to
  // main, which calls it once.
  ReadDoorConfig();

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
    LineKind = "local";
  else if (!handed) {
    LineKind = "serial COM" + DecimalText(CallerInfo.ComPort);
    LineIsComPort = !DoorOptions.Telnet;
  }
  if (!handed) TelnetOnComPort();
  PortOpen(CallerInfo.ComPort);
  PortSetParams(CallerInfo.LockedSpeed != 0 ? CallerInfo.LockedSpeed : CallerInfo.BaudRate, 8, 0, 1);
  StartCallClock();

  platform::LocalScreen.CurrentAttr = 7;
  platform::ScreenSetWindow(1, 1, platform::SCREEN_COLS, platform::SCREEN_ROWS);
  platform::ScreenClearWindow();
  platform::ScreenSetWindow(1, 1, platform::SCREEN_COLS, 23);
  StatusLine(true);
}

// The configuration file read and one drop file or the local logon done; or the program ends.
void ReadDoorConfig() {
  if (ParamCount() < 1)
    StartupFail("\xfe ERROR: Config file name not specified on command line!", EXIT_USAGE);
  Text configName = ParamStr(1);

  // Opening and reading are told apart as the messages do: a file that opens but cannot be read
  // is an error in the configuration file.
  std::string bytes;
  bool opened = false;
  if (configName.empty() ||
      platform::FileReadAll(configName, bytes, &opened, CONFIG_READ_MAX) != platform::DOS_OK) {
    // A file that is there but may not be read says so, not only "unable to open".
    std::string refused = configName.empty() ? std::string() : platform::LastFileRefusalText();
    StartupFail(opened             ? "\xfe Error in configuration file '" + configName + "'!"
                : refused.empty() ? "\xfe ERROR: Unable to open file '" + configName + "'!"
                                  : "\xfe ERROR: Unable to open file '" + configName + "': " + Text(refused) + "!",
                opened ? EXIT_BAD_DATA : EXIT_NO_INPUT);
  }

  // A configuration written on Linux ends its lines with LF alone.
  common::DosTextReader config(std::move(bytes), common::LineEnds::CrOrLf);
  Text bbsType = config.ReadLine();
  CallerInfo.DropPath = config.ReadLine();
  config.ReadLine();
  config.ReadLine();
  std::int32_t locked = 0;
  if (!config.ReadNumber(locked))
    StartupFail("\xfe Error in configuration file '" + configName + "'!", EXIT_BAD_DATA);
  CallerInfo.LockedSpeed = locked;

  if (ParamCount() >= 2 && UpperCase(ParamStr(2)) == "/L") {
    OpenConsole();
    LocalLogon();
    return;
  }

  if (CallerInfo.DropPath.empty() || CallerInfo.DropPath.back() != '\\') CallerInfo.DropPath += '\\';

  Text key = UpperCase(bbsType);
  const BbsTypeEntry* chosen = nullptr;
  for (const BbsTypeEntry& entry : BBS_TYPES) {
    if (key == entry.Key) {
      chosen = &entry;
      break;
    }
  }
  if (!chosen) StartupFail("\xfe Error in configuration--invalid BBS type '" + key + "'!", EXIT_BAD_DATA);
  chosen->Reader();
  OpenConsole();

  if (CallerInfo.LockedSpeed != 0)
    platform::PlainWriteLn(Text("\xfe Serial port locked at: ") + DecimalText(CallerInfo.LockedSpeed));
}

// Never returns: unwinds to main, which runs the shutdown and returns code.
void ExitDoor(int code) { throw common::ProgramExit{code}; }

// Colour reset, port closed, rows 24-25 blank with the cursor there; once per run, never throws.
void DoorShutdown() {
  if (ShutdownDone) return;
  ShutdownDone = true;
  // The shutdown is the last thing that runs; nothing in it may keep the program from ending,
  // and all of its output to the caller shares one short budget.
  PortBeginEnding();
  try {
    ConSetColor(7, 0);
  } catch (...) {
  }
  try {
    PortClose();  // sends what is still queued, the colour reset included, then lets the line go
  } catch (...) {
  }
  platform::LocalScreen.CurrentAttr = 7;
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
  if (ShutdownDone) return;
  int sig = platform::SignalPending();
  if (sig == 0) return;
  if (sig == SIGHUP) throw common::ProgramExit{0};
  throw common::ProgramExit{128 + sig};
}

// Two bells, the message and CR LF on the plain local output only; and the message in the log.
void StartupError(const Text& message) {
  platform::PlainWrite("\x07\x07");
  platform::PlainWrite(message);
  platform::PlainWrite("\r\n");
  platform::LogWrite(message.view());
}

Text CallLine() {
  Text line = "\xfe Call on node " + ParamStr(3) + ": " + LineKind;
  platform::PeerTerminal peer = PortPeer();
  if (!peer.Type.empty()) line += ", terminal " + Text(peer.Type);
  if (peer.Columns > 0 || peer.Rows > 0)
    line += ", window " + DecimalText(peer.Columns) + "x" + DecimalText(peer.Rows);
  line += ", charset " + CharsetDescription();
  return line;
}

void LogCall() {
  Text line = CallLine();
  // Standard error only: the sysop's screen is the caller's picture, and the menu is next.
  platform::StderrWriteLn(line.view());
  platform::LogWrite(line.view());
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
  StartTime = platform::TimeOfDay{};
  StartClockMs = 0;
  Params.clear();
  DoorOptions = DoorOptionsRecord{};
  ShutdownDone = false;
  LineKind = Text();
  LineIsComPort = false;
  platform::LogReset();
}

}  // namespace comms
