// The caller's line when it is not a COM port the door opens itself: descriptors the program
// inherited (standard input and output, or the handle a BBS names in DOOR32.SYS), a terminal or a
// socket, and the telnet protocol spoken on top of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/devices.h"

namespace platform {

// The telnet protocol as a pure byte filter: what the caller sent in, the caller's data out;
// the door's bytes in, the bytes for the wire out. Nothing here touches a descriptor.
class TelnetFilter {
 public:
  TelnetFilter();
  ~TelnetFilter();
  TelnetFilter(const TelnetFilter&) = delete;
  TelnetFilter& operator=(const TelnetFilter&) = delete;

  // The door's requests at the start of a call: it echoes itself and wants character mode
  // (IAC WILL ECHO, IAC WILL SGA), and sends 8-bit data (IAC WILL BINARY).
  void Start();
  // Bytes from the wire. The caller's data is appended to data: no byte of a command, an option
  // negotiation or a subnegotiation (however long) ever reaches it, a compression the client
  // starts is never followed, and CR NUL, CR LF and a lone LF each become one CR (ENTER).
  void Receive(const std::uint8_t* bytes, std::size_t n, std::string& data);
  // The door's bytes for the wire (0xFF doubled), appended to wire.
  void Send(const std::uint8_t* bytes, std::size_t n, std::string& wire);
  // Protocol replies and requests waiting to go out; taken by the caller.
  std::string TakeControl();
  // What the client said about itself (for a log; the door paints 80 x 25 whatever it says):
  // its terminal type, empty until told, and its window size, 0 x 0 until told.
  std::string TerminalType() const;
  int Columns() const;
  int Rows() const;
  // True once the client has said it will not give its terminal type.
  bool TerminalTypeRefused() const;

  struct State;

 private:
  std::unique_ptr<State> s_;
};

// True when fd is an open socket.
bool DescriptorIsSocket(int fd);

// The caller's line on descriptors this program inherited: read from inFd, write to outFd (the
// same descriptor, or standard input and output). Each must be open, inherited (close-on-exec
// clear) and a terminal or a socket; otherwise null and *error says which and why. A terminal is
// set raw as a COM port is and its modes are put back at Close; a socket is used as it is. Telnet
// is spoken on top when telnet is true. The descriptors are closed at Close unless they are 0, 1
// or 2.
std::unique_ptr<SerialDevice> LineAdopt(int inFd, int outFd, bool telnet, std::string* error);

// The caller's line on a TCP connection the door makes to a host that listens for it (a BBS
// that runs its doors that way). hostPort is "HOST:PORT": HOST an IPv4 address, an IPv6 address
// in brackets or "localhost"; names are not looked up. Null and *error (the reason, as a sentence
// part) when it is malformed, nothing listens, or the host does not answer or closes the
// connection at once; *malformed then says whether hostPort itself was the fault. Telnet is
// spoken on top when telnet is true.
std::unique_ptr<SerialDevice> LineConnect(const std::string& hostPort, bool telnet, std::string* error,
                                          bool* malformed = nullptr);

// Telnet spoken over another line (tests give it a socket pair).
std::unique_ptr<SerialDevice> TelnetOver(std::unique_ptr<SerialDevice> line);

}  // namespace platform
