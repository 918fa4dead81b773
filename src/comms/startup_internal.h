// What the startup_*.cpp share and nothing else uses.
#pragma once

#include "comms/startup.h"

namespace comms::startup_detail {

// startup_line.cpp: the caller's line a BBS handed over or --connect made, as the port's device
// (false when there is none); --telnet on a COM port; the sysop's terminal opened.
bool AdoptHandedLine();
void TelnetOnComPort();
void OpenConsole(ConsoleOpenerFn openConsole);

// startup_cmdline.cpp: no parameters, as in a fresh process.
void ParamsReset();

}  // namespace comms::startup_detail
