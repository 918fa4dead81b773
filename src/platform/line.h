// The caller's line when it is not a COM port the door opens itself: descriptors the program
// inherited (standard input and output, or the handle a BBS names in DOOR32.SYS), a terminal or a
// socket, or a connection the door makes; telnet (platform/telnet.h) may be spoken on top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/devices.h"

namespace platform {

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

}  // namespace platform
