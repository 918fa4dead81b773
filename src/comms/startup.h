// Start-up, configuration and exit of the door communications layer; the record of the call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/devices.h"

namespace comms {

using common::Text;

struct CallerInfoRecord {
  Text UserName;
  Text FirstName;
  Text City;
  Text PhoneNumber;
  bool AnsiGraphics = true;
  std::int16_t SecurityLevel = 0;
  std::int32_t BaudRate = 0;  // 0 = local call
  std::int16_t TimeAllowed = 60;
  std::int32_t LockedSpeed = 0;
  Text DropPath;  // ends in "\" after start-up (except in a local logon)
  Text Alias;
  bool ErrorCorrected = false;
  std::uint16_t NodeNumber = 1;
  std::int16_t NonstandardIrq = 0;
  std::int16_t ComPort = 0;  // 1-4; anything else = no port
  // DOOR32.SYS: the descriptor of the caller's line the BBS handed over (-1 none), whether
  // telnet is spoken on it, and the caller's USERS.DAT record as read, when one was given.
  std::int32_t LineHandle = -1;
  bool LineTelnet = false;
  bool UserRecordGiven = false;
  std::int32_t UserRecord = 0;
};

// Exit codes of a call that could not begin (the BSD sysexits numbers, clear of the DOS error
// numbers of a run-time error and of 128 + a signal).
inline constexpr int EXIT_USAGE = 64;     // the command line is wrong
inline constexpr int EXIT_BAD_DATA = 65;  // the configuration or drop file says something unusable
inline constexpr int EXIT_NO_INPUT = 66;  // the configuration or drop file is missing or unopenable
inline constexpr int EXIT_NO_LINE = 69;   // the caller's line (or the local keyboard) cannot be used

// The options before the three parameters.
struct DoorOptionsRecord {
  bool Help = false;     // --help
  bool Version = false;  // --version
  bool Stdio = false;    // --stdio: the caller is on standard input and output
  bool Telnet = false;   // --telnet: telnet is spoken on the caller's line
  bool Raw = false;      // --raw: no telnet, not even on a socket
  std::string Connect;   // --connect HOST:PORT: the caller's line is a connection made to it
  std::string Console;   // --console TTY: the sysop's view on that terminal
  bool Paint = false;    // --paint: the first screen painted without a call (door/firstscreen.h)
  std::string Log;       // --log FILE: the call's line and every start-up error appended there
  std::string Charset;   // --charset bytes|cp437|utf8|auto; empty: the line's default
  std::string CodePage;  // --codepage N: the code page of the BBS's art and texts; empty: 437
  std::string Renegade;  // --renegade LAYOUT: the layout of Renegade's files; empty: found from them
  std::string Error;     // the first option that is not understood, for the message
};

// The speed a call on a handed-over line is shown with when the drop file gives none.
inline constexpr std::int32_t HANDED_LINE_BPS = 38400;

// The time of day the call began, and the call clock (CallClockMs) when it was taken: the call's
// minutes are counted on the clock that never steps.
struct StartTimeRecord : platform::TimeOfDay {
  long long ClockMs = 0;
};

// Opens the sysop's terminal; callerOnStdio says standard input/output are the caller's line.
// Returns an error text when a terminal was named and cannot be used. Null (tests): none opens.
using ConsoleOpenerFn = std::string (*)(bool callerOnStdio);

extern CallerInfoRecord CallerInfo;
extern DoorOptionsRecord DoorOptions;
extern StartTimeRecord StartTime;

// What is read of the configuration file: five short lines, so a real one is far below this.
inline constexpr std::size_t CONFIG_READ_MAX = 64 * 1024;

// The program's arguments (argv[1..]): the options that come first ("--" ends them) go into
// DoorOptions, the rest are the parameters; ParamStr(i) is 1-based, empty past the end.
void SetCommandLine(int argc, char** argv);
void SetCommandLine(const std::vector<std::string>& args);
int ParamCount();
Text ParamStr(int i);
// The options, each with its text, as the usage text lists them.
std::string DoorOptionsUsage();

// Runs once before the door's main program; fills CallerInfo, opens the port, starts the clock,
// splits the local screen. Ends the program through ExitDoor on every start-up error.
void DoorStartup(ConsoleOpenerFn openConsole = nullptr);
void ReadDoorConfig(ConsoleOpenerFn openConsole = nullptr);
// Throws common::ProgramExit{code}; main runs DoorShutdown and returns the code.
[[noreturn]] void ExitDoor(int code);
// Colour reset, port closed, status rows blanked. Runs at most once per run, whatever calls it.
void DoorShutdown();
// A termination signal that arrived ends the program here: SIGHUP as a lost line (exit code 0),
// SIGTERM and SIGINT with 128 + the signal number. Every wait calls it.
void ExitIfSignalled();
// Two bells, the message, CR LF, on the local console only (plain output).
void StartupError(const Text& message);
// StartupError, then ExitDoor(code).
[[noreturn]] void StartupFail(const Text& message, int code);

// What the caller's line is; set by DoorStartup.
struct LineInfoRecord {
  // For the call's line in the log: "local", "serial COM2", "telnet on standard input/output" ...
  Text Kind;
  // A COM port the door opened itself, without telnet: a modem caller, whose terminal is a BBS
  // terminal.
  bool IsComPort = false;
  // --connect: when the connection was made (the clock device's MonotonicMs), else -1.
  long long ConnectedAtMs = -1;
};
extern LineInfoRecord LineInfo;
// The call's one line for the sysop: node, line, what the client said of its terminal (as
// common::PeerText shows it, at most TERMINAL_TYPE_SHOWN bytes of it), and the character set
// spoken with it and why.
std::string CallLine();
// A terminal type names a terminal in at most 40 characters (RFC 1091); real ones ("ANSI",
// "xterm-256color", "SyncTERM") are far shorter, so more than this is no type worth a log line.
inline constexpr std::size_t TERMINAL_TYPE_SHOWN = 40;
// CallLine, and after it what the door adds (empty: nothing), on the local console (standard
// error) and in the log, once: at once, or, while a telnet client's terminal type may still come,
// when it has come, the client refused it or a second has passed since it was asked, and in any
// case before any other message of the door and at its shutdown.
void LogCall(std::string_view more = {});
// Writes the call's line held for the terminal type once the type is in or refused; the line's
// input handler calls it.
void LogCallWhenTypeKnown();

// Back to the state of a fresh process (tests).
void StartupReset();

}  // namespace comms
