// The caller's line when it is not a COM port the door opens as it is: a line the BBS handed
// over, a connection --connect makes, telnet over a COM port; and the sysop's terminal.
#include <memory>
#include <string>

#include "common/strings.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/startup_internal.h"
#include "platform/line.h"
#include "platform/telnet.h"
#include "platform/terminal.h"

namespace comms {

using common::DecimalText;

namespace {

// True when the caller's line is (or includes) standard input/output.
bool CallerOnStdio() { return DoorOptions.Stdio || CallerInfo.LineHandle == 0 || CallerInfo.LineHandle == 1; }

// The connection --connect makes becomes the port: raw unless --telnet says otherwise, since a
// host that connects its doors this way relays its callers' bytes as they are.
void ConnectLine() {
  std::string error;
  bool malformed = false;
  std::unique_ptr<platform::SerialDevice> line =
      platform::LineConnect(DoorOptions.Connect, DoorOptions.Telnet, &error, &malformed);
  // A termination signal while it waited ends the door as a signal does anywhere else.
  if (!line) ExitIfSignalled();
  if (!line)
    StartupFail("\xfe ERROR: Unable to connect to " + Text(DoorOptions.Connect) + ": " + Text(error) + "!",
                malformed ? EXIT_USAGE : EXIT_NO_LINE);
  PortUseDevice(std::move(line));
  LineInfo.ConnectedAtMs = platform::Clock().MonotonicMs();
  LineInfo.Kind =
      Text(DoorOptions.Telnet ? "telnet" : "socket") + " connected to " + Text(DoorOptions.Connect);
}

}  // namespace

namespace startup_detail {

void OpenConsole(ConsoleOpenerFn openConsole) {
  if (!openConsole) return;
  std::string error = openConsole(CallerOnStdio());
  if (!error.empty()) StartupFail("\xfe ERROR: Unable to use the console " + Text(error) + "!", EXIT_USAGE);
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
    // Whatever the door says to the sysop must never reach the caller, also why the line is unusable.
    platform::PlainOutputAvoid(in);
    platform::PlainOutputAvoid(out);
    std::string error;
    std::unique_ptr<platform::SerialDevice> line = platform::LineAdopt(in, out, telnet, &error);
    if (!line)
      StartupFail("\xfe ERROR: Unable to use " + what + " as the caller's line: " + Text(error) + "!",
                  EXIT_NO_LINE);
    PortUseDevice(std::move(line));
    LineInfo.Kind = Text(telnet                             ? "telnet on "
                         : platform::DescriptorIsSocket(in) ? "socket on "
                                                            : "terminal on ") +
                    what;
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
  LineInfo.Kind = "telnet on COM" + DecimalText(CallerInfo.ComPort);
}

}  // namespace startup_detail

}  // namespace comms
