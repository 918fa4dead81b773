// The telnet protocol: a pure byte filter (TelnetFilter), and the filter on the caller's line
// that speaks it over another line (TelnetOver).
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

// Telnet spoken over another line (tests give it a socket pair).
std::unique_ptr<SerialDevice> TelnetOver(std::unique_ptr<SerialDevice> line);

}  // namespace platform
