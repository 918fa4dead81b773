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
};

extern CallerInfoRecord CallerInfo;
extern std::int16_t MultitaskerKind;
extern std::uint16_t VideoSegment;
extern platform::TimeOfDay StartTime;

// The program's parameters (argv[1..]); ParamStr(i) is 1-based, empty past the end.
void SetCommandLine(int argc, char** argv);
void SetCommandLine(const std::vector<std::string>& params);
int ParamCount();
Text ParamStr(int i);

// Runs once before the door's main program; fills CallerInfo, opens the port, starts the clock,
// splits the local screen. Ends the program through ExitDoor on every start-up error.
void DoorStartup();
void ReadDoorConfig();
// Throws common::ProgramExit{code}; main runs DoorShutdown and returns the code.
[[noreturn]] void ExitDoor(int code);
// Colour reset, port closed, status rows blanked. Runs at most once per run, whatever calls it.
void DoorShutdown();
// A termination signal that arrived ends the program here: SIGHUP as a lost line (exit code 0),
// SIGTERM and SIGINT with 128 + the signal number. Every wait calls it.
void ExitIfSignalled();
// Two bells, the message, CR LF, on the local console only (plain output).
void StartupError(const Text& message);

// Back to the state of a fresh process (tests).
void StartupReset();

}  // namespace comms
